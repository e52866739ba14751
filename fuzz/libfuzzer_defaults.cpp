// In the fuzz build every target starts with these options; one given on
// the command line (or in ASAN_OPTIONS) wins, since libFuzzer and
// AddressSanitizer take the last value of a name.
#include <vector>

// -entropic=0: libFuzzer's entropic schedule (clang up to 17) looks every
// feature an input covers up in a list of all rare features, and until a
// feature has been seen 255 times every feature is rare. Our targets cover
// tens of thousands of features an input, so that search was most of each
// input's time. The plain schedule keeps no such list.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  static char kPlainSchedule[] = "-entropic=0";
  static std::vector<char*> s_args;
  s_args.assign(*argv, *argv + *argc);
  s_args.insert(s_args.begin() + (s_args.empty() ? 0 : 1), kPlainSchedule);
  s_args.push_back(nullptr);
  *argc = static_cast<int>(s_args.size() - 1);
  *argv = s_args.data();
  return 0;
}

// quarantine_size_mb=16: freed memory stays poisoned until 16 MB more has
// been freed, not 256 MB. An input here allocates well under 1 MB, so a use
// after free within an input (or the few before it) is still caught, while
// each allocation gets memory that is still in the cache instead of cold,
// fresh pages, which had tripled the time of an input that parses documents.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=16"; }

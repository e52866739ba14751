// Linked into the test programs that show windows: under AddressSanitizer,
// the leak check passes over what fontconfig (under Qt's font lookup) keeps
// for the life of the process.
#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
#endif

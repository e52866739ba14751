// Arbitrary bytes as a stream of values in CComVariant's stream form (which
// holds CComBSTR's text form and saved objects): every value is read until
// the first refusal, and what was read is written out again.
#include <cstdint>
#include <cstdlib>

#include "atl/atlcomcli.h"
#include "fuzz_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = qxfuzz::UseEmptyRegistry("qx_fuzz_registry");
  (void)ready;
  if (size > 0x200000) return 0;
  CComPtr<IStream> input, output;
  if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, &input)) || FAILED(CreateStreamOnHGlobal(nullptr, TRUE, &output)))
    return 0;
  input->Write(data, static_cast<ULONG>(size), nullptr);
  LARGE_INTEGER zero{};
  input->Seek(zero, STREAM_SEEK_SET, nullptr);
  for (size_t i = 0; i <= size; ++i) {  // every value takes at least two bytes
    CComVariant value;
    if (FAILED(value.ReadFromStream(input))) break;
    value.WriteToStream(output);
  }
  return 0;
}

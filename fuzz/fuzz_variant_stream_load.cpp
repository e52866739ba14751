// Arbitrary bytes as the toolkit's variant stream form: every value is
// loaded until the first refusal and saved again, and the same bytes are
// taken whole as a byte array.
#include <cstdint>
#include <cstdlib>

#include "fuzz_harness.h"
#include "qxFDT_Variant.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = qxfuzz::UseEmptyRegistry("qx_fuzz_toolkit_registry");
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
    if (FAILED(LoadVariantFromStream(input, &value))) break;
    SaveVariantToStream(output, value);
  }
  input->Seek(zero, STREAM_SEEK_SET, nullptr);
  for (size_t i = 0; i <= size; ++i) {
    CFdtVariant value;
    if (FAILED(value.ReadFromStream(input))) break;
    value.WriteToStream(output);
  }
  CComVariant bytes;
  StreamToVariantArray(input, &bytes);
  return 0;
}

// Arbitrary text as a PARAMETERS document imported into a DTM-like table:
// whatever the document holds, the table keeps its parameters and every
// value keeps its parameter's declared type.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "kernel/utf.h"
#include "support/param_owner_minimal.h"

namespace {

bool Prepare() {
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = Prepare();
  (void)ready;
  if (size > 0x40000) return 0;
  static qxminimal::MinimalOwnerPtr owner = [] {
    qxminimal::MinimalOwnerPtr p = qxminimal::MakeMinimalDtmOwner();
    if (!p) std::abort();
    qxminimal::DefineDtmLikeParameters(p);
    return p;
  }();
  std::wstring text = qx::Utf8ToWide(std::string_view(reinterpret_cast<const char*>(data), size));
  CComBSTR document(static_cast<int>(text.size()), text.data());
  owner->ImportParamValuesAsXML(document);
  LONG lCount = 0;
  owner->Count(&lCount);
  if (lCount != 6) std::abort();
  for (LONG i = 0; i < lCount; ++i) {
    ParInfo info;
    if (FAILED(owner->Item(i, &info)) || info.m_vValue.vt != info.m_vtType) std::abort();
  }
  return 0;
}

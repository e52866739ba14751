// Arbitrary text as the DTM's translation document: taken or refused (the
// previous document kept, one error reported), then every listed language
// selected and the parameter store translated from it. The store keeps its
// parameters, their ids and their value types, whatever the text held.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_harness.h"
#include "kernel/utf.h"
#include "support/translation_owner.h"

namespace {

using qxfuzz::Check;

const DWORD kIds[] = {1, 10, 11};

// A new owner for each input: the document it took, the language it chose
// and the names it translated would otherwise meet the next input. Making
// one costs a fraction of what an input does.
qxminimal::TranslatingOwnerPtr MakeOwner() {
  qxminimal::TranslatingOwnerPtr owner = qxminimal::MakeTranslatingOwner();
  if (!owner) std::abort();
  const LPCSTR entries[] = {"0;Off", "1;On", "2;Always", ""};
  owner->AddEntry(owner->Table(), 0, 1, -1, "Tag", 0, VT_BSTR, "", "", "", "tag", 1, PS_STANDARD, 2);
  owner->AddEntry(owner->Table(), 0, 10, -1, "Mode", 0, VT_UI4, 0.0, 2.0, 0.0, 0.0, 1, PS_STANDARD, 2, 0, nullptr,
                  0, nullptr, VALTYPE_ENUMERATION, entries);
  owner->AddEntry(owner->Table(), 0, 11, -1, "Bits", 0, VT_UI4, 0.0, 2.0, 0.0, 0.0, 1, PS_STANDARD, 2, 0, nullptr,
                  0, nullptr, VALTYPE_BITENUMERATION, entries);
  return owner;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0x40000) return 0;
  static bool s_ready = qxfuzz::UseEmptyRegistry("/tmp/qxfuzz-translation-XXXXXX");
  (void)s_ready;
  qxminimal::TranslatingOwnerPtr owner = MakeOwner();
  std::wstring text = qx::Utf8ToWide(std::string_view(reinterpret_cast<const char*>(data), size));
  VARIANT_BOOL vbTaken = VARIANT_FALSE;
  HRESULT hRes = owner->SetLanguageDocument(CComBSTR(static_cast<int>(text.size()), text.data()), &vbTaken);
  Check((hRes == S_OK) == (vbTaken == VARIANT_TRUE));
  Check(owner->m_vecErrors.size() == (vbTaken ? 0u : 1u));
  LONG lCount = 0;
  if (owner->GetSupportedLanguageCount(&lCount) == S_OK) {
    for (LONG i = 0; i < lCount && i < 8; ++i) {
      LONG lId = 0;
      if (owner->GetSupportedLanguageByIndex(i, &lId) != S_OK) continue;
      VARIANT_BOOL vbSelected = VARIANT_FALSE;
      owner->OnSetLanguage(lId, &vbSelected);
      owner->OnLanguageChanged(lId);
      CComBSTR bsText, bsAbout;
      VARIANT_BOOL vbFound = VARIANT_FALSE;
      owner->Translate(CComBSTR(L"localization/StringList/AboutFile"), &bsText, &vbFound);
      Check(owner->GetAboutFile(&bsAbout) == S_OK && bsAbout);
    }
  }
  LONG lParams = 0;
  Check(SUCCEEDED(owner->Table()->Count(&lParams)) && lParams == 3);
  for (DWORD id : kIds) {
    CComVariant vName;
    Check(owner->GetParameterAttribute(CComVariant(static_cast<unsigned>(id), VT_UI4), CComVariant(4, VT_I4),
                                       &vName) == S_OK &&
          vName.vt == VT_BSTR);
  }
  return 0;
}

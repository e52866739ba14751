/*
 * Connects the pages to the DTM's channel and reads their texts and edits. A channel is found by
 * querying the DTM for its channel collection and the first item for IFFH1Channel. Page texts fall
 * through several sources until one yields a string, and the number reader works on what the plain
 * text reader returns. No state is kept between calls.
 */
#include "qxFF_PageSupport.h"

#include <cwctype>
#include <vector>

#include "kernel/utf.h"
#include "ui/winuser.h"
#include "qxFDT_FdtInterfaces.h"
#include "qxFDT_Trace.h"

HRESULT qxFF_FindChannel(IUnknown* pDtm, IFFH1Channel** ppChannel) {
  QXFDT_CHECK(ppChannel != 0, E_POINTER);
  *ppChannel = nullptr;
  CComQIPtr<IDtmChannel> spDtmChannel(pDtm);
  QXFDT_CHECK(spDtmChannel, E_POINTER);
  CComPtr<IChannelCollection> spCollection;
  if (FAILED(spDtmChannel->GetChannels(&spCollection)) || !spCollection) return E_POINTER;
  CComPtr<IDispatch> spItem;
  if (FAILED(spCollection->get_Item(CComVariant(static_cast<int>(1), VT_I4), &spItem)) || !spItem) return E_POINTER;
  if (FAILED(spItem->QueryInterface(__uuidof(IFFH1Channel), reinterpret_cast<void**>(ppChannel))) || !*ppChannel)
    return E_POINTER;
  return S_OK;
}

std::wstring qxFF_LocalizedString(IqxFdtTranslation* pTranslation, UINT nId, const char* pszKey,
                                  const wchar_t* pszEnglish) {
  if (pTranslation) {
    const std::wstring byId = L"localization/UserMessages/Message[@resId=\"" + std::to_wstring(nId) + L"\"]";
    const std::wstring byKey =
        L"localization/UserMessages/Message[@resId=\"" + qx::Utf8ToWide(pszKey ? pszKey : "") + L"\"]";
    // A path that does not validate, or whose translation is empty, counts as missing, so the next
    // source is tried instead of showing a blank text.
    for (const std::wstring& path : {byId, byKey}) {
      VARIANT_BOOL vbExists = VARIANT_FALSE;
      if (FAILED(pTranslation->ValidatePath(CComBSTR(path.c_str()), &vbExists)) || !vbExists) continue;
      CComBSTR bsText;
      VARIANT_BOOL vbFound = VARIANT_FALSE;
      if (SUCCEEDED(pTranslation->Translate(CComBSTR(path.c_str()), &bsText, &vbFound)) && vbFound && bsText.Length())
        return std::wstring(bsText.m_str, bsText.Length());
    }
  }
  const wchar_t* pszResource = nullptr;
  const HINSTANCE hModule = ATL::_pAtlModule ? ATL::_pAtlModule->GetResourceInstance() : nullptr;
  // With a buffer size of 0, LoadStringW hands back a pointer into the resource itself. That text
  // need not end in a null, so the string is built from the returned length.
  const int cch = LoadStringW(hModule, nId, reinterpret_cast<LPWSTR>(&pszResource), 0);
  if (cch > 0 && pszResource) return std::wstring(pszResource, static_cast<size_t>(cch));
  return pszEnglish ? pszEnglish : L"";
}

bool qxFF_ReadByteField(HWND hDlg, int nEdit, BYTE* pbyValue) {
  const std::wstring text = qxFF_ItemText(hDlg, nEdit);
  unsigned value = 0;
  for (wchar_t c : text) {
    if (!std::iswdigit(c)) return false;
    // The range check follows every digit, so long input cannot overflow: "256" runs 2, 25, 256
    // and fails, while "007" reads 7. On failure *pbyValue stays untouched.
    value = value * 10 + static_cast<unsigned>(c - L'0');
    if (value > 255) return false;
  }
  *pbyValue = static_cast<BYTE>(value);
  return true;
}

std::wstring qxFF_ItemText(HWND hDlg, int nItem) {
  HWND hItem = hDlg ? GetDlgItem(hDlg, nItem) : nullptr;
  if (!hItem) return std::wstring();
  const int n = GetWindowTextLengthW(hItem);
  // One element more than the text for the terminator; the zero fill makes the result an empty
  // string if nothing is copied.
  std::vector<wchar_t> buffer(static_cast<size_t>(std::max(n, 0)) + 1, L'\0');
  GetWindowTextW(hItem, buffer.data(), static_cast<int>(buffer.size()));
  return buffer.data();
}

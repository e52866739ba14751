// A parameter-group display for the test control: it records what it is
// shown, marked and asked to select, answers reads with what it was shown,
// and counts its translations. A child window of the page hosts it under a
// dialog-item id, as a control host answers the page.
#pragma once

#include <map>
#include <vector>

#include "atl/atlbase.h"
#include "atl/atlcom.h"
#include "atl/atlhost.h"
#include "qxFDT_ControlInterfaces.h"
#include "qxFDT_Interfaces.h"

namespace qxparamtest {

class ATL_NO_VTABLE CFakeGroupDisplay : public ATL::CComObjectRootEx<ATL::CComSingleThreadModel>,
                                        public ATL::IDispatchImpl<IqxFDTParamGroupDisplay>,
                                        public ATL::IDispatchImpl<IqxFdtTranslationEvent> {
 public:
  BEGIN_COM_MAP(CFakeGroupDisplay)
  COM_INTERFACE_ENTRY(IqxFDTParamGroupDisplay)
  COM_INTERFACE_ENTRY(IqxFdtTranslationEvent)
  END_COM_MAP()

  std::map<DWORD, CComVariant> shown;
  std::map<DWORD, DWORD> statuses;
  std::vector<DWORD> selected;
  HRESULT result = S_OK;  // of every call that shows, marks, reads or selects
  VARIANT_BOOL selectSuccess = VARIANT_TRUE;
  int translations = 0;

  STDMETHOD(DisplayParameter)(DWORD dwParID, VARIANT vValue) override {
    if (SUCCEEDED(result)) shown[dwParID] = vValue;
    return result;
  }
  STDMETHOD(SetParameterStatus)(DWORD dwParID, DWORD dwStatus) override {
    if (SUCCEEDED(result)) statuses[dwParID] = dwStatus;
    return result;
  }
  STDMETHOD(ReadParameter)(DWORD dwParID, VARIANT* pvValue) override {
    if (FAILED(result)) return result;
    return VariantCopy(pvValue, &shown[dwParID]);
  }
  STDMETHOD(SelectParameter)(LONG, VARIANT vParID, VARIANT_BOOL* pvbSuccess) override {
    *pvbSuccess = VARIANT_FALSE;
    if (FAILED(result)) return result;
    CComVariant vId;
    vId.ChangeType(VT_UI4, &vParID);
    selected.push_back(vId.ulVal);
    *pvbSuccess = selectSuccess;
    return S_OK;
  }
  STDMETHOD(SetParameterHandler)(IUnknown*, VARIANT_BOOL* pvbSuccess) override {
    *pvbSuccess = VARIANT_TRUE;
    return S_OK;
  }
  STDMETHOD(SetEventSink)(IUnknown*, LONG, VARIANT_BOOL* pvbSuccess) override {
    *pvbSuccess = VARIANT_TRUE;
    return S_OK;
  }
  STDMETHOD(AddParameter)(DWORD, BSTR, BSTR, VARIANT_BOOL* pvbSuccess) override {
    *pvbSuccess = VARIANT_TRUE;
    return S_OK;
  }
  STDMETHOD(ReleaseParameterHandler)() override { return S_OK; }
  STDMETHOD(OnLanguageChanged)(LONG) override {
    ++translations;
    return S_OK;
  }
};

// A child window of the page with the id given that hosts the display.
inline HWND HostGroupDisplay(HWND hPage, int nCtrlID, IqxFDTParamGroupDisplay* pDisplay) {
  static const bool registered = [] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
      if (m == AtlAxGetControlMessage()) return GetWindowLongPtrW(h, GWLP_USERDATA);
      return DefWindowProcW(h, m, w, l);
    };
    wc.lpszClassName = L"QxParamGroupHost";
    return RegisterClassW(&wc) != 0;
  }();
  if (!registered) return nullptr;
  HWND hHost = CreateWindowExW(0, L"QxParamGroupHost", L"", WS_CHILD | WS_VISIBLE, 0, 0, 40, 20, hPage,
                               reinterpret_cast<HMENU>(static_cast<INT_PTR>(nCtrlID)), nullptr, nullptr);
  if (hHost)
    SetWindowLongPtrW(hHost, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(static_cast<IUnknown*>(pDisplay)));
  return hHost;
}

}  // namespace qxparamtest

// CqxFDT_ChannelTranslationImpl<T>: a channel's texts come from its DTM's
// translation document. The channel serves no translation of its own: asked
// for IqxFdtTranslation it hands out the DTM's (the DTM valid on the calling
// thread), and on a new language it renames its parameters from the
// document's channel entries.
//
// The owner class T supplies GetDtmByCurrentThread (its worker) and
// GetControllingUnknown, and answers IqxFdtParameterInfo.
#pragma once

#include "atl/atlcom.h"
#include "qxFDT_FdtInterfaces.h"
#include "qxFDT_Interfaces.h"
#include "qxFDT_Trace.h"
#include "qxFDT_Utilities.h"

// Parameter attributes a translation sets: the name and the description.
#ifndef QXFDT_PARATTR_NAME
#define QXFDT_PARATTR_NAME 4
#define QXFDT_PARATTR_DESCRIPTION 0x8000
#endif

template <class T>
class ATL_NO_VTABLE CqxFDT_ChannelTranslationImpl : public ATL::IDispatchImpl<IqxFdtTranslationEvent> {
 public:
  // The COM map's entry for IqxFdtTranslation: the DTM's translation.
  static HRESULT WINAPI GetTransPtrFunc(void* pv, REFIID riid, LPVOID* ppv, DWORD_PTR /*dw*/) {
    QXFDT_TRACE_METHOD(L"CqxFDT_ChannelTranslationImpl::GetTransPtrFunc");
    QXFDT_CHECK(0 != ppv, E_INVALIDARG);
    *ppv = nullptr;
    const IID& IID_IqxFdtTranslation = __uuidof(IqxFdtTranslation);
    QXFDT_CHECK(IID_IqxFdtTranslation == riid, E_NOINTERFACE);
    T* pT = static_cast<T*>(pv);
    QXFDT_CHECK(0 != pT, E_NOINTERFACE);
    CComPtr<IDtm> spDtm;
    HRESULT hRes = pT->GetDtmByCurrentThread(&spDtm);
    QXFDT_CHECK(((((HRESULT)(hRes)) >= 0)) && (spDtm), E_NOINTERFACE);
    hRes = spDtm->QueryInterface(__uuidof(IqxFdtTranslation), ppv);
    if (FAILED(hRes) || !*ppv) {
      *ppv = nullptr;
      return E_NOINTERFACE;
    }
    return S_OK;
  }

  // ---- IqxFdtTranslationEvent ----
  // The language itself is the DTM's: only the texts are taken again.
  STDMETHOD(OnLanguageChanged)(LONG /*lLanguageId*/) override {
    QXFDT_TRACE_METHOD(L"CqxFDT_ChannelTranslationImpl::OnLanguageChanged");
    IUnknown* pUnk = static_cast<T*>(this)->GetControllingUnknown();
    if (!pUnk) return S_OK;
    CComPtr<IqxFdtTranslation> spTranslation;
    CComPtr<IqxFdtParameterInfo> spInfo;
    pUnk->QueryInterface(__uuidof(IqxFdtTranslation), reinterpret_cast<void**>(&spTranslation));
    pUnk->QueryInterface(__uuidof(IqxFdtParameterInfo), reinterpret_cast<void**>(&spInfo));
    if (!spTranslation || !spInfo) return S_OK;
    CComVariant vCount;
    HRESULT hRes = spInfo->GetParameterCount(&vCount);
    if (SUCCEEDED(hRes)) hRes = vCount.ChangeType(VT_UI4);
    if (!QXFDT_ASSERT((((HRESULT)(hRes)) >= 0))) return S_OK;
    for (ULONG i = 0; i < vCount.ulVal; ++i) {
      hRes = Translation_UpdateParameter(spTranslation, spInfo, i);
      QXFDT_ASSERT((((HRESULT)(hRes)) >= 0));
    }
    return S_OK;
  }

  // The name and description of the parameter at that index, where the
  // document has them; an entry it lacks leaves the attribute as it is.
  HRESULT Translation_UpdateParameter(IqxFdtTranslation* pTranslation, IqxFdtParameterInfo* pInfo, ULONG ulIndex) {
    QXFDT_CHECK(0 != pTranslation && 0 != pInfo, E_POINTER);
    CComVariant vParID;
    HRESULT hRes = pInfo->GetParameterIdByIndex(CComVariant(ulIndex, VT_UI4), &vParID);
    if (FAILED(hRes)) return hRes;
    hRes = vParID.ChangeType(VT_UI4);
    if (FAILED(hRes)) return hRes;
    static const struct {
      LPCWSTR pszChild;
      LONG lAttribute;
    } kTexts[] = {{L"Name", QXFDT_PARATTR_NAME}, {L"Description", QXFDT_PARATTR_DESCRIPTION}};
    for (const auto& text : kTexts) {
      CComBSTR bsXPath;
      hRes = FormatFdtBSTR(&bsXPath, L"localization/ChannelList/Channel/ParameterList/Parameter[@parId=\"%d\"]/%s",
                           static_cast<int>(vParID.ulVal), text.pszChild);
      if (FAILED(hRes)) return hRes;
      CComBSTR bsText;
      VARIANT_BOOL vbFound = VARIANT_FALSE;
      if (FAILED(pTranslation->Translate(bsXPath, &bsText, &vbFound)) || vbFound == VARIANT_FALSE) continue;
      hRes = pInfo->PutParameterAttribute(vParID, CComVariant(text.lAttribute, VT_I4), CComVariant(bsText));
      if (FAILED(hRes)) return hRes;
    }
    return S_OK;
  }
};

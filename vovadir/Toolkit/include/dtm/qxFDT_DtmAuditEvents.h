// The DTM's two senders of audit-trail entries: a changed variable (the
// parameter store reports every change of a value) and a function event
// (the function container's start and end of a function). Both go through
// the DTM's own IqxFdtAuditTrail, asked of its controlling object, and hand
// it plain texts, which the audit trail escapes. Part of
// CqxFDT_BaseDTMImpl; included by qxFDT_BaseDTMImpl.h.
#pragma once

#include "qxFDT_TypeNames.h"

template <class T, const CLSID* pclsid, class TThread>
HRESULT CqxFDT_BaseDTMImpl<T, pclsid, TThread>::SendVariableEvent(LPCSTR lpszVariableName, VARIANT vFrom, VARIANT vTo,
                                                                  void* pExtraText) {
  QXFDT_TRACE_METHOD(L"CqxFDT_BaseDTMImpl::SendVariableEvent");
  QXFDT_CHECK(0 != lpszVariableName, E_INVALIDARG);
  QXFDT_CHECK(vFrom.vt == VT_EMPTY || vFrom.vt == vTo.vt, E_INVALIDARG);
  CComPtr<IqxFdtAuditTrail> spAuditTrail = QueryOwn<IqxFdtAuditTrail>();
  if (!spAuditTrail) return S_OK;
  CComBSTR bsType;
  VarTypeToString(vTo.vt, &bsType);
  CComBSTR bsDescription;
  HRESULT hRes = FormatFdtBSTR(&bsDescription, L"%s (%s)", CComBSTR(lpszVariableName).m_str,
                               qxff_detail::VarArg(bsType));
  QXFDT_CHECK_HR(hRes);
  const std::wstring from = qxFDT_AuditValueText(vFrom);
  const std::wstring to = qxFDT_AuditValueText(vTo);
  CComBSTR bsDescriptor(static_cast<LPCSTR>(pExtraText));
  hRes = spAuditTrail->AddVariableEvent(bsDescriptor, bsDescription, CComBSTR(from.c_str()), CComBSTR(to.c_str()));
  QXFDT_ASSERT(SUCCEEDED(hRes));
  return S_OK;
}

template <class T, const CLSID* pclsid, class TThread>
HRESULT CqxFDT_BaseDTMImpl<T, pclsid, TThread>::SendFunctionEvent(LPCSTR lpszFunctionName, LPCSTR lpszEventText) {
  QXFDT_TRACE_METHOD(L"CqxFDT_BaseDTMImpl::SendFunctionEvent");
  CComPtr<IqxFdtAuditTrail> spAuditTrail = QueryOwn<IqxFdtAuditTrail>();
  if (!spAuditTrail) return S_OK;
  HRESULT hRes = spAuditTrail->AddFunctionEvent(CComBSTR(lpszEventText), CComBSTR(lpszFunctionName));
  QXFDT_ASSERT(SUCCEEDED(hRes));
  return S_OK;
}

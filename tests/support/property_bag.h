// An in-memory property bag as a frame keeps one per object: named VARIANTs,
// read back as written. A test may make its reads or writes fail.
#pragma once

#include <map>
#include <mutex>
#include <string>

#include "atl/atlbase.h"
#include "atl/atlcom.h"
#include "atl/atlcomcli.h"
#include "oleaut/oaidl.h"

namespace qxtest {

class ATL_NO_VTABLE CPropertyBag : public CComObjectRootEx<CComMultiThreadModel>, public IPropertyBag {
 public:
  BEGIN_COM_MAP(CPropertyBag)
    COM_INTERFACE_ENTRY(IPropertyBag)
  END_COM_MAP()

  static CComPtr<IPropertyBag> Create(CPropertyBag** ppBag) {
    CComObject<CPropertyBag>* pBag = nullptr;
    CComPtr<IPropertyBag> spBag;
    if (FAILED(CComObject<CPropertyBag>::CreateInstance(&pBag))) return spBag;
    spBag = pBag;
    if (ppBag) *ppBag = pBag;
    return spBag;
  }

  STDMETHOD(Read)(LPCOLESTR pszPropName, VARIANT* pVar, IErrorLog*) override {
    if (!pszPropName || !pVar) return E_POINTER;
    std::lock_guard<std::mutex> g(m_lock);
    if (FAILED(m_hrRead)) return m_hrRead;
    auto it = m_values.find(pszPropName);
    if (it == m_values.end()) return E_INVALIDARG;
    return VariantCopy(pVar, &it->second);
  }
  STDMETHOD(Write)(LPCOLESTR pszPropName, VARIANT* pVar) override {
    if (!pszPropName || !pVar) return E_POINTER;
    std::lock_guard<std::mutex> g(m_lock);
    if (FAILED(m_hrWrite)) return m_hrWrite;
    m_values[pszPropName] = *pVar;
    return S_OK;
  }

  void Set(const std::wstring& name, const VARIANT& value) {
    std::lock_guard<std::mutex> g(m_lock);
    m_values[name] = value;
  }
  CComVariant Get(const std::wstring& name) {
    std::lock_guard<std::mutex> g(m_lock);
    auto it = m_values.find(name);
    return it == m_values.end() ? CComVariant() : it->second;
  }
  void FailReads(HRESULT hr) { m_hrRead = hr; }
  void FailWrites(HRESULT hr) { m_hrWrite = hr; }

 private:
  std::mutex m_lock;
  std::map<std::wstring, CComVariant> m_values;
  HRESULT m_hrRead = S_OK;
  HRESULT m_hrWrite = S_OK;
};

}  // namespace qxtest

// The minimal parameter owner with the DTM's translation layer on top: the
// parameter store that the translation writes into, the errors it reports
// kept in order, and the language the core would have recorded. The
// translation tests and the translation fuzz target drive the layer through
// it.
#pragma once

#include <string>
#include <vector>

#include "qxFDT_DtmTranslation.h"
#include "support/param_owner_minimal.h"

namespace qxminimal {

class ATL_NO_VTABLE CTranslatingOwner : public CMinimalOwner<CTranslatingOwner>,
                                        public CqxFDT_DtmTranslationImpl<CTranslatingOwner> {
 public:
  BEGIN_COM_MAP(CTranslatingOwner)
    QXMINIMAL_HANDLER_ENTRIES()
    COM_INTERFACE_ENTRY(IqxFdtTranslation)
    COM_INTERFACE_ENTRY(IqxFdtDtmTranslation)
    COM_INTERFACE_ENTRY(IqxFdtTranslationEvent)
    COM_INTERFACE_ENTRY(IqxFDT_AboutInformations)
  END_COM_MAP()
  DECLARE_GET_CONTROLLING_UNKNOWN()

  void OnError(LPCSTR pszFormat, ...) {
    va_list args;
    va_start(args, pszFormat);
    m_vecErrors.push_back(qx::FormatA(pszFormat, args));
    va_end(args);
  }
  HRESULT GetCurLanguageId(LONG* plLanguageId) {
    *plLanguageId = m_lLanguageId;
    return S_OK;
  }
  CParamCollection* Table() { return &this->m_ParCollection; }

  std::vector<std::string> m_vecErrors;
  LONG m_lLanguageId = 1033;
};

using TranslatingOwnerPtr = CComPtr<ATL::CComObject<CTranslatingOwner>>;

inline TranslatingOwnerPtr MakeTranslatingOwner() {
  ATL::CComObject<CTranslatingOwner>* pOwner = nullptr;
  if (FAILED(ATL::CComObject<CTranslatingOwner>::CreateInstance(&pOwner))) return nullptr;
  TranslatingOwnerPtr sp(pOwner);
  sp->InitializeSchemaCache(CComBSTR(L""));
  return sp;
}

}  // namespace qxminimal

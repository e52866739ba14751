// The DTM's small services: its toolkit messages in the current language
// (built-in English behind the translation), the frame user's level and
// the write bits it allows, the operation phase, and the time stamp of its
// documents. Part of CqxFDT_BaseDTMImpl; included by qxFDT_BaseDTMImpl.h.
#pragma once

#include <ctime>

#include "qxFDT_defines.h"

namespace qxfdt_detail {

// Supplies message texts and time stamps, and turns words from the frame into the stored user
// level and operation phase. A message is looked up in the translation first and in the table here
// second. CheckUserLevel also recomputes the write bit of each parameter, using
// m_mapDefinedWritable, which remembers the bit as first seen and is guarded by m_lockWritable.
// Both word checks share LookUpLevelWord, whose tables must end with a null name.
struct SToolkitMessage {
  DWORD dwId;
  LPCWSTR pszText;
};

// The same ids select the Message nodes of the translation, so a new message needs one number in
// both places.
inline constexpr SToolkitMessage kToolkitMessages[] = {
    {1009, L"UploadRequest failed, because DTM is not online!"},
    {1010, L"DownloadRequest failed, because DTM is not online!"},
    {1011, L"UnlockDataSet failed. Please clean up the database!"},
    {2001, L"An error occurred during IDtmParameter::SetParameters"},
    {2002, L"There are invalid parameters in the data set"},
    {2003, L"Error occured during lock of DTM data set"},
    {2004, L"Unable to unlock DTM data set"},
    {3001, L"There are active connections to the DTM.\nShall they be terminated now?"},
    {3002, L"DTM Warning"},
    {6001, L"DTM is forced to shutdown. There are ActiveX open. Discard all changes?"},
    {6002, L"Release DTM"},
};

// The result points to static text and must not be freed; an unknown id gives null.
inline LPCWSTR BuiltInToolkitMessage(DWORD dwId) {
  for (const SToolkitMessage& m : kToolkitMessages)
    if (m.dwId == dwId) return m.pszText;
  return nullptr;
}

inline constexpr SqxFDT_XmlEnumEntry kUserLevels[] = {{"observer", FUR_OBSERVER},
                                                      {"operator", FUR_OPERATOR},
                                                      {"maintenance", FUR_MAINTENANCE},
                                                      {"planningEngineer", FUR_PLANNING_ENGINEER},
                                                      {nullptr, 0}};

// The value of a word of the table, compared exactly; false when absent.
inline bool LookUpLevelWord(const SqxFDT_XmlEnumEntry* pTable, BSTR bsWord, LONG* plValue) {
  // A null BSTR counts as an empty word. The conversion is needed because the table holds narrow
  // strings.
  const std::string word = qx::WideToUtf8(bsWord ? bsWord : L"");
  for (; pTable->pszName; ++pTable) {
    if (word == pTable->pszName) {
      *plValue = pTable->lValue;
      return true;
    }
  }
  // *plValue is left untouched, and the callers then keep the level or phase they had.
  return false;
}

}  // namespace qxfdt_detail

template <class T, const CLSID* pclsid, class TThread>
HRESULT CqxFDT_BaseDTMImpl<T, pclsid, TThread>::TranslateBaseDtmMessage(DWORD dwMessageId, BSTR* pbsMessage) {
  QXFDT_CHECK(0 != pbsMessage, E_POINTER);
  *pbsMessage = nullptr;
  CComPtr<IqxFdtTranslation> spTranslation = QueryOwn<IqxFdtTranslation>();
  if (spTranslation) {
    CComBSTR bsXPath;
    // Id 3002 gives the path localization/ToolkitMessages/Message[@id="3002"].
    HRESULT hRes = FormatFdtBSTR(&bsXPath, L"localization/ToolkitMessages/Message[@id=\"%d\"]",
                                 static_cast<int>(dwMessageId));
    CComBSTR bsText;
    VARIANT_BOOL vbFound = VARIANT_FALSE;
    if (SUCCEEDED(hRes)) hRes = spTranslation->Translate(bsXPath, &bsText, &vbFound);
    // A failed lookup is asserted but not returned; the built-in text below takes its place.
    QXFDT_ASSERT(SUCCEEDED(hRes));
    if (SUCCEEDED(hRes) && vbFound != VARIANT_FALSE) {
      *pbsMessage = bsText.Detach();
      return S_OK;
    }
  }
  LPCWSTR pszText = qxfdt_detail::BuiltInToolkitMessage(dwMessageId);
  if (pszText) {
    *pbsMessage = SysAllocString(pszText);
    QXFDT_CHECK(*pbsMessage, E_OUTOFMEMORY);
  }
  // An id that neither source knows also ends here, with S_OK and a null string, so callers must
  // check the string. Otherwise they own it and have to free it.
  return S_OK;
}

// The write bit of every parameter is worked out again from its definition
// and the current level, so a higher level gives back what a lower one took.
template <class T, const CLSID* pclsid, class TThread>
HRESULT CqxFDT_BaseDTMImpl<T, pclsid, TThread>::CheckUserLevel(VARIANT vUserLevel) {
  QXFDT_TRACE_METHOD(L"CqxFDT_BaseDTMImpl::CheckUserLevel()");
  QXFDT_CHECK(vUserLevel.vt == VT_BSTR, E_INVALIDARG);
  LONG lLevel = 0;
  // An unknown word keeps the former level, and the pass below still runs with it.
  if (qxfdt_detail::LookUpLevelWord(qxfdt_detail::kUserLevels, vUserLevel.bstrVal, &lLevel))
    m_dwUserLevel = static_cast<DWORD>(lLevel);
  // One copy serves the whole pass, so the write bits and the broadcast agree on the level even if
  // the member changes meanwhile.
  const DWORD dwLevel = m_dwUserLevel;
  LONG lCount = 0;
  HRESULT hRes = this->Count(&lCount);
  QXFDT_CHECK_HR(hRes);
  for (LONG i = 0; i < lCount; ++i) {
    ParInfo sInfo;
    hRes = this->Item(i, &sInfo);
    QXFDT_CHECK_HR(hRes);
    bool bDefinedWritable = false;
    {
      std::lock_guard<std::mutex> g(m_lockWritable);
      auto it = m_mapDefinedWritable.find(sInfo.m_dwParID);
      // The first pass to meet a parameter takes its bit as the definition. This must happen
      // before the bit is changed below, or a parameter locked by a low level would count as
      // read-only for good.
      if (it == m_mapDefinedWritable.end())
        it = m_mapDefinedWritable.emplace(sInfo.m_dwParID, (sInfo.m_dwStatus & PS_USER_WRITABLE) != 0).first;
      bDefinedWritable = it->second;
    }
    // If a writable parameter asks for level 3, level 2 clears the bit and a later level 3 sets it
    // again, because the map still says writable.
    if (bDefinedWritable && dwLevel >= sInfo.m_dwAttr0400)
      sInfo.m_dwStatus |= PS_USER_WRITABLE;
    else
      sInfo.m_dwStatus &= ~PS_USER_WRITABLE;
    hRes = this->SetParamAttributes(sInfo.m_dwParID, PARATTR_STATUS, sInfo);
    // Stopping here leaves the earlier parameters updated and sends no broadcast.
    QXFDT_CHECK_HR(hRes);
  }
  // Sent after the loop, so a control that reads the write bits on this message finds them already
  // updated.
  Broadcast(CComVariant(static_cast<LONG>(QXFDT_AXMSG_USER_LEVEL), VT_I4), CComVariant(static_cast<ULONG>(dwLevel), VT_UI4));
  return S_OK;
}

template <class T, const CLSID* pclsid, class TThread>
HRESULT CqxFDT_BaseDTMImpl<T, pclsid, TThread>::CheckOperationPhase(VARIANT vOpPhase) {
  QXFDT_CHECK(vOpPhase.vt == VT_BSTR, E_INVALIDARG);
  LONG lPhase = 0;
  // An unknown word leaves the phase as it was and still returns S_OK.
  if (qxfdt_detail::LookUpLevelWord(xml_OperationPhase, vOpPhase.bstrVal, &lPhase))
    m_dwOperationPhase = static_cast<DWORD>(lPhase);
  return S_OK;
}

template <class T, const CLSID* pclsid, class TThread>
CComBSTR CqxFDT_BaseDTMImpl<T, pclsid, TThread>::GetFormattedTimeStamp() {
  std::time_t now = std::time(nullptr);
  std::tm utc{};
  // The stamp is in UTC, though its text carries no zone mark; readers have to know this.
  gmtime_r(&now, &utc);
  return FormatTimeStamp(utc);
}

template <class T, const CLSID* pclsid, class TThread>
CComBSTR CqxFDT_BaseDTMImpl<T, pclsid, TThread>::FormatTimeStamp(const std::tm& utc) {
  CComBSTR bsStamp;
  // tm_year counts from 1900 and tm_mon from 0: 124, 0 and day 5 at 07:08:09 give
  // 2024-01-05T07:08:09.
  FormatFdtBSTR(&bsStamp, L"%04u-%02u-%02uT%02u:%02u:%02u", static_cast<unsigned>(utc.tm_year + 1900),
                static_cast<unsigned>(utc.tm_mon + 1), static_cast<unsigned>(utc.tm_mday),
                static_cast<unsigned>(utc.tm_hour), static_cast<unsigned>(utc.tm_min),
                static_cast<unsigned>(utc.tm_sec));
  return bsStamp;
}

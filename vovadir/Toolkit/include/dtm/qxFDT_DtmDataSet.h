// The layout of the DTM's data set, read by ReadDataSet (then taken by
// CommitDataSet) and written by SaveDtm, in this order:
//   1 device type                  string field
//   2 data-set format identifier   string field "093ABAB7-8C40-4DEC-A738-BE0D1F63F705"
//   3 DTM version                  value field VT_BSTR "1.0.0.0"
//   4 format version               value field VT_BSTR "{FFFFFFFF-IIII-IIII-0000-000000000000}"
//                                  (F the format flags, I the DTM's format info)
//   5 parameter block              the parameter handler's record stream
//   6 channel block                the channel container's section
//   7 data-set state               value field VT_UI4, 0-3
// Format flag 0 stores each parameter's ranges, flag 1 its private
// properties; a save sets both.
// Part of CqxFDT_BaseDTMImpl; included by qxFDT_BaseDTMImpl.h.
#pragma once

#include <cwchar>

#include "qxFDT_DataSetFields.h"
#include "qxFDT_XmlWriters.h"

// CheckDataSetFormat compares this text character for character, case included, so changing it
// makes ReadDataSet refuse the data sets already stored.
#define QXFDT_DATASET_ID L"093ABAB7-8C40-4DEC-A738-BE0D1F63F705"
#define QXFDT_DATASET_DTM_VERSION L"1.0.0.0"
#define QXFDT_DATASET_STATE_MAX 3u

namespace qxfdt_detail {

// The length is compared first, so a null BSTR, which SysStringLen counts as 0, never reaches
// wmemcmp when psz holds text, and a longer string that merely starts with psz does not match.
inline bool TextEquals(BSTR bs, const wchar_t* psz) {
  const size_t n = std::wcslen(psz);
  return SysStringLen(bs) == n && std::wmemcmp(bs, psz, n) == 0;
}

// Up to eight hex digits, stopping at the first other character.
inline DWORD ParseHexPrefix(const std::wstring& text) {
  // Each digit shifts the earlier ones up by four bits: "0012" gives 0x12, and "1F-3" stops at the
  // dash with 0x1F. Text without a leading hex digit gives 0, not an error.
  DWORD dw = 0;
  for (size_t i = 0; i < text.size() && i < 8; ++i) {
    const int nDigit = HexDigitValue(text[i]);
    if (nDigit < 0) break;
    dw = (dw << 4) | static_cast<DWORD>(nDigit);
  }
  return dw;
}

// The format version text: 38 characters ending in "00000000}"; its
// flags (positions 1-8) and format info (10-13 and 15-18).
inline HRESULT ParseFormatVersion(BSTR bsFormatVersion, DWORD* pdwFlags, DWORD* pdwInfo) {
  const std::wstring text = BstrText(bsFormatVersion);
  // The length test comes first because the fixed positions used below rely on it: substr throws
  // when its start lies beyond the end of the text. Both outputs stay unwritten if either test
  // fails.
  QXFDT_CHECK(SysStringLen(CComBSTR("{00000000-0000-0000-0000-000000000000}")) == text.size(), E_INVALIDARG);
  QXFDT_CHECK(0 == text.compare(29, 9, L"00000000}"), E_INVALIDARG);
  *pdwFlags = ParseHexPrefix(text.substr(1, 8));
  *pdwInfo = ParseHexPrefix(text.substr(10, 4) + text.substr(15, 4));
  return S_OK;
}

// The inverse of ParseFormatVersion. Flags 3 and info 0x00010002 give
// "{00000003-0001-0002-0000-000000000000}"; parsing joins "0001" and "0002" back into 0x00010002.
// The text is 38 characters, so it fits the buffer with its terminator.
inline CComBSTR FormatVersionText(DWORD dwFlags, DWORD dwInfo) {
  wchar_t szText[40];
  std::swprintf(szText, 40, L"{%08X-%04X-%04X-0000-000000000000}", static_cast<unsigned>(dwFlags),
                static_cast<unsigned>(dwInfo >> 16), static_cast<unsigned>(dwInfo & 0xFFFF));
  return CComBSTR(szText);
}

// A stored device type is the text of one fdt:DtmDeviceType element: the
// DTM repeats it in its documents as it is.
inline bool IsDeviceTypeElement(BSTR bsDeviceType) {
  if (SysStringLen(bsDeviceType) == 0) return false;
  CComPtr<IXMLDOMDocument2> spDoc;
  if (FAILED(CreateScratchDocument(&spDoc))) return false;
  spDoc->put_async(VARIANT_FALSE);
  // With validation and externals off, the text is tested only for being well-formed; otherwise
  // MSXML could try to resolve the x-schema namespaces it names.
  spDoc->put_validateOnParse(VARIANT_FALSE);
  spDoc->put_resolveExternals(VARIANT_FALSE);
  VARIANT_BOOL vbLoaded = VARIANT_FALSE;
  // loadXML reports malformed text with S_FALSE, which FAILED lets through, so the flag has to be
  // tested as well.
  if (FAILED(spDoc->loadXML(bsDeviceType, &vbLoaded)) || vbLoaded != VARIANT_TRUE) return false;
  CComPtr<IXMLDOMElement> spRoot;
  if (FAILED(spDoc->get_documentElement(&spRoot)) || !spRoot) return false;
  CComBSTR bsName;
  // The node name includes its prefix, so the same element under another prefix is refused.
  return SUCCEEDED(spRoot->get_nodeName(&bsName)) && TextEquals(bsName, L"fdt:DtmDeviceType");
}

}  // namespace qxfdt_detail

// Starts an empty data set: the stored device type is dropped, then the parameters and after them
// the channels are set up. The success flag turns true only when both parts agree; a part that
// returns a success code without its flag ends the call with S_FALSE.
template <class T, const CLSID* pclsid, class TThread>
HRESULT CqxFDT_BaseDTMImpl<T, pclsid, TThread>::InitNewDtm(VARIANT_BOOL* pvbSuccess) {
  QXFDT_TRACE_METHOD(L"CqxFDT_BaseDTMImpl::InitNewDtm()");
  QXFDT_CHECK(0 != pvbSuccess, E_POINTER);
  *pvbSuccess = VARIANT_FALSE;
  {
    // The lock covers the device type alone and is released before the parameter handler and the
    // channel container are called.
    std::lock_guard<std::mutex> g(m_lockFrame);
    m_bsDeviceType.Empty();
  }
  m_bStoredData = false;
  VARIANT_BOOL vbInitted = VARIANT_FALSE;
  HRESULT hRes = this->InitNewParameterHandler(&vbInitted);
  if (FAILED(hRes)) return hRes;
  QXFDT_CHECK(((VARIANT_BOOL)-1) == vbInitted, S_FALSE);
  // The channel container is optional: a DTM without one is complete once its parameters are
  // initialised.
  if (CComPtr<IqxFdtChannelContainer4> spChannels = QueryOwn<IqxFdtChannelContainer4>()) {
    vbInitted = VARIANT_FALSE;
    hRes = spChannels->InitNewChannelContainer(&vbInitted);
    if (FAILED(hRes)) return hRes;
    QXFDT_CHECK(((VARIANT_BOOL)-1) == vbInitted, S_FALSE);
  }
  *pvbSuccess = VARIANT_TRUE;
  return S_OK;
}

// More than a getter: it switches both persist members on, so that they agree with the flags 0x3
// in the text. SaveDtm therefore calls it before it saves the parameter block.
template <class T, const CLSID* pclsid, class TThread>
HRESULT CqxFDT_BaseDTMImpl<T, pclsid, TThread>::GetFormatVersionString(BSTR* pbsFormatVersion) {
  QXFDT_CHECK(pbsFormatVersion, E_POINTER);
  this->m_bPersistRanges = true;
  this->m_bPersistPrivateProps = true;
  DWORD dwInfo = 0;
  HRESULT hRes = Final()->GetDtmFormatInfo(&dwInfo);
  if (FAILED(hRes)) return hRes;
  *pbsFormatVersion = qxfdt_detail::FormatVersionText(0x3u, dwInfo).Detach();
  return *pbsFormatVersion ? S_OK : E_OUTOFMEMORY;
}

template <class T, const CLSID* pclsid, class TThread>
HRESULT CqxFDT_BaseDTMImpl<T, pclsid, TThread>::AnalyzeFormatVersionString(BSTR bsFormatVersion) {
  DWORD dwFlags = 0, dwInfo = 0;
  HRESULT hRes = qxfdt_detail::ParseFormatVersion(bsFormatVersion, &dwFlags, &dwInfo);
  if (FAILED(hRes)) return hRes;
  // Reached only with a well-formed text, so a malformed one leaves both members as they were.
  // Flags of 2, for example, turn ranges off and private properties on.
  this->m_bPersistRanges = (dwFlags & 0x1u) != 0;
  this->m_bPersistPrivateProps = (dwFlags & 0x2u) != 0;
  return Final()->AnalyzeDtmFormatInfo(dwInfo);
}

// Field 2, compared exactly.
template <class T, const CLSID* pclsid, class TThread>
HRESULT CqxFDT_BaseDTMImpl<T, pclsid, TThread>::CheckDataSetFormat(IStream* pStm) {
  // ReadDataSet continues from where this call leaves the stream, so any replacement in the final
  // class must consume exactly this one field.
  CComBSTR bsId;
  HRESULT hRes = qxfdt_detail::ReadStringField(pStm, &bsId);
  QXFDT_CHECK(SUCCEEDED(hRes) && qxfdt_detail::TextEquals(bsId, QXFDT_DATASET_ID), E_FAIL);
  return S_OK;
}

// Reads the fields strictly in stored order into pLoaded and assigns no DTM member itself;
// CommitDataSet does that later. After a failure pLoaded may be partly filled and must not be
// committed.
template <class T, const CLSID* pclsid, class TThread>
HRESULT CqxFDT_BaseDTMImpl<T, pclsid, TThread>::ReadDataSet(IStream* pStm, SqxFDT_LoadedDataSet* pLoaded) {
  QXFDT_TRACE_METHOD(L"CqxFDT_BaseDTMImpl::ReadDataSet()");
  QXFDT_CHECK(pStm, E_POINTER);
  QXFDT_CHECK(pLoaded, E_POINTER);
  HRESULT hRes = qxfdt_detail::ReadStringField(pStm, &pLoaded->bsDeviceType);
  if (FAILED(hRes)) return hRes;
  QXFDT_CHECK(qxfdt_detail::IsDeviceTypeElement(pLoaded->bsDeviceType), E_FAIL);
  QXFDT_CHECK((((HRESULT)(hRes = Final()->CheckDataSetFormat(pStm))) >= 0), E_FAIL);

  // The position is noted before field 3 is consumed, because going back to it afterwards depends
  // on it.
  ULONGLONG ullVersion = 0;
  const bool bKnown = qxfdt_detail::StreamStart(pStm, &ullVersion);
  CComVariant vReadDtmVersion;
  hRes = qxfdt_detail::ReadValueField(pStm, &vReadDtmVersion);
  if (FAILED(hRes)) return hRes;
  if (vReadDtmVersion.vt == VT_I4) {
    // Such a field stands where the format version is read.
    if (bKnown) qx::atl::SeekTo(pStm, ullVersion);
  } else {
    // A different DTM version is only asserted and does not end the load; the format version read
    // next is what must parse.
    QXFDT_ASSERT(vReadDtmVersion.vt == VT_BSTR && qxfdt_detail::TextEquals(vReadDtmVersion.bstrVal,
                                                                        QXFDT_DATASET_DTM_VERSION) &&
                 "vReadDtmVersion == vCurrentDtmVersion");
  }
  CComVariant vFormatVersion;
  hRes = qxfdt_detail::ReadValueField(pStm, &vFormatVersion);
  if (FAILED(hRes)) return hRes;
  QXFDT_CHECK(VT_BSTR == vFormatVersion.vt, E_FAIL);
  hRes = qxfdt_detail::ParseFormatVersion(vFormatVersion.bstrVal, &pLoaded->dwFormatFlags, &pLoaded->dwFormatInfo);
  if (FAILED(hRes)) return hRes;

  pLoaded->spParameters.reset(new (std::nothrow) CParamCollection);
  QXFDT_CHECK(pLoaded->spParameters, E_OUTOFMEMORY);
  try {
    // The flags are passed from the loaded text rather than through the persist members, which
    // still describe the current data set at this point.
    hRes = this->ReadParameterBlock(pStm, (pLoaded->dwFormatFlags & 0x1u) != 0,
                                    (pLoaded->dwFormatFlags & 0x2u) != 0, pLoaded->spParameters.get());
  } catch (...) {
    QXFDT_ASSERT(!"exception from LoadParameterHandler!");
    hRes = E_FAIL;
  }
  if (FAILED(hRes)) return hRes;

  hRes = Final()->ReadChannelSection(pStm, &pLoaded->channels);
  if (FAILED(hRes)) return hRes;
  // Set only after the section was read in full; CommitDataSet leaves the channels alone without
  // it.
  pLoaded->bChannels = true;

  hRes = qxfdt_detail::ReadValueFieldAsUI4(pStm, &pLoaded->dwDataSetState);
  if (FAILED(hRes)) return hRes;
  QXFDT_CHECK(pLoaded->dwDataSetState <= QXFDT_DATASET_STATE_MAX, E_FAIL);
  return S_OK;
}

// Takes over what ReadDataSet collected, and returns no result, so call it only after a successful
// read. The device type is detached and the channels are moved out, so a loaded set can be
// committed just once.
template <class T, const CLSID* pclsid, class TThread>
void CqxFDT_BaseDTMImpl<T, pclsid, TThread>::CommitDataSet(SqxFDT_LoadedDataSet& loaded) {
  QXFDT_TRACE_METHOD(L"CqxFDT_BaseDTMImpl::CommitDataSet()");
  {
    std::lock_guard<std::mutex> g(m_lockFrame);
    m_bsDeviceType.Attach(loaded.bsDeviceType.Detach());
  }
  this->m_bPersistRanges = (loaded.dwFormatFlags & 0x1u) != 0;
  this->m_bPersistPrivateProps = (loaded.dwFormatFlags & 0x2u) != 0;
  Final()->AnalyzeDtmFormatInfo(loaded.dwFormatInfo);
  if (loaded.spParameters) QXFDT_ASSERT(SUCCEEDED(this->LoadParamCollection(loaded.spParameters.get())));
  if (loaded.bChannels) Final()->CommitChannelSection(std::move(loaded.channels));
  this->SetDataSetState(loaded.dwDataSetState);
  m_bStoredData = true;
}

template <class T, const CLSID* pclsid, class TThread>
HRESULT CqxFDT_BaseDTMImpl<T, pclsid, TThread>::LoadDtm(IStream* pStm, VARIANT_BOOL* pvbSuccess) {
  QXFDT_CHECK(pvbSuccess, E_POINTER);
  QXFDT_CHECK(pStm, E_POINTER);
  *pvbSuccess = VARIANT_FALSE;
  // Reading finishes before anything is committed, so a stream that is cut short or refused
  // returns its error without CommitDataSet having run.
  SqxFDT_LoadedDataSet loaded;
  HRESULT hRes = ReadDataSet(pStm, &loaded);
  if (FAILED(hRes)) return hRes;
  CommitDataSet(loaded);
  *pvbSuccess = VARIANT_TRUE;
  return S_OK;
}

// Every write is tested: a data set cut short is no success.
template <class T, const CLSID* pclsid, class TThread>
HRESULT CqxFDT_BaseDTMImpl<T, pclsid, TThread>::SaveDtm(IStream* pStm, VARIANT_BOOL* pvbSuccess) {
  QXFDT_TRACE_METHOD(L"CqxFDT_BaseDTMImpl::SaveDtm()");
  QXFDT_CHECK(pvbSuccess, E_POINTER);
  QXFDT_CHECK(pStm, E_POINTER);
  *pvbSuccess = VARIANT_FALSE;
  // The device type is copied under the lock and written after it is released, so that a slow
  // stream does not hold up other users of m_lockFrame.
  CComBSTR bsDeviceType;
  {
    std::lock_guard<std::mutex> g(m_lockFrame);
    bsDeviceType = m_bsDeviceType;
  }
  HRESULT hRes = qxfdt_detail::WriteStringField(pStm, bsDeviceType);
  if (SUCCEEDED(hRes)) hRes = qxfdt_detail::WriteStringField(pStm, CComBSTR(QXFDT_DATASET_ID));
  if (SUCCEEDED(hRes)) hRes = qxfdt_detail::WriteValueField(pStm, CComVariant(QXFDT_DATASET_DTM_VERSION));
  CComBSTR bsFormatVersion;
  if (SUCCEEDED(hRes)) hRes = GetFormatVersionString(&bsFormatVersion);
  if (SUCCEEDED(hRes)) hRes = qxfdt_detail::WriteValueField(pStm, CComVariant(bsFormatVersion));
  if (FAILED(hRes)) return hRes;

  VARIANT_BOOL vbSaved = VARIANT_FALSE;
  hRes = this->SaveParameterHandler(pStm, &vbSaved);
  if (FAILED(hRes)) return hRes;
  QXFDT_CHECK(((VARIANT_BOOL)-1) == vbSaved, S_FALSE);
  // Reset so that the parameter handler's success cannot pass for the channel container's.
  vbSaved = VARIANT_FALSE;
  hRes = Final()->SaveChannelContainer(pStm, &vbSaved);
  if (FAILED(hRes)) return hRes;
  QXFDT_CHECK(((VARIANT_BOOL)-1) == vbSaved, S_FALSE);

  DWORD dwDataSetState = 0;
  hRes = this->GetDataSetState(&dwDataSetState);
  // The explicit VT_UI4 matches the type that ReadValueFieldAsUI4 asks for on loading. This is the
  // last field, so success is reported only after it is written.
  if (SUCCEEDED(hRes)) hRes = qxfdt_detail::WriteValueField(pStm, CComVariant(dwDataSetState, VT_UI4));
  if (FAILED(hRes)) return hRes;
  *pvbSuccess = VARIANT_TRUE;
  return S_OK;
}

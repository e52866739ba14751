// CqxFDTXMLHandlerImpl<T>: the mix-in through which the DTM, the channel and
// the controls parse every XML text they receive. It keeps one schema cache
// per owner object filled with the FDT schema files of the owner's class,
// finds schema files on disk (in the schema folder, below it, or in the
// folder the registry names), parses into a validating DOM document, adds
// schemas that a document names but the cache lacks and parses again, and
// reports every failure through the owner's OnError.
//
// The owner class T supplies
//   void OnError(LPCSTR lpszFormat, ...);         printf-style error report
//   static const LPCWSTR* GetXmlSchemaTable();    its schema list (below)
#pragma once

#include <set>
#include <string>

#include "atl/atlcomcli.h"
#include "com/combase.h"
#include "kernel/files.h"
#include "kernel/utf.h"
#include "qxFDT_Trace.h"
#include "qxFDT_Utilities.h"
#include "registry/registry.h"
#include "xml/msxml.h"

#define QXFDT_SCHEMA_PATHS_KEY L"Software\\Velkor Technologies\\qxFDT Toolkit\\XML\\SchemaPaths"
// A schema file is added under this prefix and its file name.
#define QXFDT_SCHEMA_NAMESPACE_PREFIX L"x-schema:"
// What MSXML reports for a referenced schema it cannot find.
#define QXFDT_E_SCHEMA_NOT_FOUND static_cast<HRESULT>(0x800C0006L)
// How deep the schema search descends below the schema folder.
#define QXFDT_SCHEMA_SEARCH_DEPTH 32

// Schema lists: the file names in the order of adding, an empty name, then
// the registry key of the fallback schema folder.
inline constexpr LPCWSTR g_qxFDT_ControlSchemaTable[] = {
    L"FDTDataTypesSchema.xml", L"FDTApplicationIdSchema.xml", L"DTMFunctionsSchema.xml",
    L"DTMFunctionCallSchema.xml", L"FDTOperationPhaseSchema.xml", L"", QXFDT_SCHEMA_PATHS_KEY};
inline constexpr LPCWSTR g_qxFDT_ChannelSchemaTable[] = {
    L"DTMInformationSchema.xml", L"DTMParameterSchema.xml",   L"FDTDataTypesSchema.xml",
    L"FDTApplicationIdSchema.xml", L"DTMProtocolsSchema.xml", L"FdtFFDataTypesSchema.xml",
    L"FdtFFFMSSchema.xml",       L"FdtFFH1CommunicationSchema.xml", L"", QXFDT_SCHEMA_PATHS_KEY};
inline constexpr LPCWSTR g_qxFDT_DtmSchemaTable[] = {
    L"DTMInformationSchema.xml",   L"DTMParameterSchema.xml",     L"FDTDataTypesSchema.xml",
    L"FDTApplicationIdSchema.xml", L"DTMFunctionsSchema.xml",     L"DTMFunctionCallSchema.xml",
    L"FDTOperationPhaseSchema.xml", L"FDTUserInformationSchema.xml", L"FDTUserMessageSchema.xml",
    L"FdtFFDataTypesSchema.xml",   L"FdtFFFMSSchema.xml",         L"FdtFFH1CommunicationSchema.xml",
    L"",                           QXFDT_SCHEMA_PATHS_KEY};

namespace qxfdt_detail {

inline bool IsSchemaNameChar(wchar_t c) {
  return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') || c == L'_';
}

inline bool EndsWithSeparator(std::wstring_view path) {
  return !path.empty() && (path.back() == L'/' || path.back() == L'\\');
}

}  // namespace qxfdt_detail

template <class T>
class CqxFDTXMLHandlerImpl {
 public:
  CqxFDTXMLHandlerImpl() : m_bsSchemaPath(L""), m_bReportParseErrors(TRUE) {}
  virtual ~CqxFDTXMLHandlerImpl() {
    m_spSchemaCache.Release();
    m_bsSchemaPath.Empty();
  }
  CqxFDTXMLHandlerImpl(const CqxFDTXMLHandlerImpl&) = delete;
  CqxFDTXMLHandlerImpl& operator=(const CqxFDTXMLHandlerImpl&) = delete;

  HRESULT InitializeSchemaCache(BSTR bsSchemaPath);
  HRESULT AddSchema(BSTR bsSchemaName, bool* pbAdded);
  HRESULT AddSchema(BSTR bsSchemaPath, BSTR bsSchemaName, bool* pbAdded);
  HRESULT SearchSchemaFile(BSTR bsSchemaPath, BSTR bsSchemaName, BSTR* pbsSchemaFilePath);
  HRESULT LoadXMLDocument(BSTR bsXMLDocument, IXMLDOMDocument2** ppXMLDoc, VARIANT_BOOL* pvbParsed);
  HRESULT GetParseError(IXMLDOMDocument* pXMLDoc, BSTR* pbsError);
  HRESULT AddMissingSchemas(IXMLDOMDocument* pXMLDoc, VARIANT_BOOL* pvbRetry) {
    return AddMissingSchemas(pXMLDoc, pvbRetry, nullptr);
  }

 protected:
  // pAddedThisLoad, when given, holds the namespaces added during the
  // current load; only a namespace new to it asks for another attempt.
  HRESULT AddMissingSchemas(IXMLDOMDocument* pXMLDoc, VARIANT_BOOL* pvbRetry, std::set<std::wstring>* pAddedThisLoad);

  CComBSTR m_bsSchemaPath;                            // where schema files were last found
  CComPtr<IXMLDOMSchemaCollection> m_spSchemaCache;  // created once by InitializeSchemaCache
  BOOL m_bReportParseErrors;                         // report a document that does not parse

 private:
  T* Owner() { return static_cast<T*>(this); }
  HRESULT SearchSchemaFileBelow(const std::wstring& folder, BSTR bsSchemaName, BSTR* pbsSchemaFilePath, int nDepth);
  HRESULT AddSchemaFromRegistry(BSTR bsSchemaName, bool* pbAdded);
  HRESULT ParseWithMissingSchemas(IXMLDOMDocument2* pDoc, BSTR bsXMLDocument, VARIANT_BOOL* pvbParsed);
  HRESULT CreateDocument(IXMLDOMDocument2** ppDoc);
};

template <class T>
HRESULT CqxFDTXMLHandlerImpl<T>::InitializeSchemaCache(BSTR bsSchemaPath) {
  QXFDT_TRACE_METHOD(L"CqxFDTXMLHandlerImpl::InitializeSchemaCache()");
  m_bsSchemaPath = bsSchemaPath ? bsSchemaPath : L"";
  if (!m_spSchemaCache) {
    HRESULT hRes = CoCreateInstance(__uuidof(XMLSchemaCache), nullptr, CLSCTX_ALL, __uuidof(IXMLDOMSchemaCollection),
                                    reinterpret_cast<void**>(&m_spSchemaCache));
    if (FAILED(hRes) || !m_spSchemaCache) {
      if (SUCCEEDED(hRes)) hRes = E_FAIL;
      Owner()->OnError("::InitializeSchemaCache\nXMLSchemaCache creation failed!\nHRESULT = %08X", hRes);
      return hRes;
    }
  }
  for (const LPCWSTR* ppszName = T::GetXmlSchemaTable(); *ppszName && **ppszName; ++ppszName) {
    bool bAdded = false;
    CComBSTR bsName(*ppszName);
    HRESULT hRes = AddSchema(bsName, &bAdded);
    if (hRes != S_OK || !bAdded) {
      QXFDT_ASSERT(!"Loading Schema into schema cache failed! (see error report)");
      Owner()->OnError("::InitializeSchemaCache\nProblems while loading schema \"%s\".\n"
                       "IXMLDOMSchemaCollection->add() returns %08X.",
                       qxfdt_detail::Narrow(bsName).c_str(), hRes);
    }
  }
  return S_OK;
}

// S_OK when the schema was found and added; S_FALSE otherwise.
template <class T>
HRESULT CqxFDTXMLHandlerImpl<T>::AddSchema(BSTR bsSchemaName, bool* pbAdded) {
  QXFDT_TRACE_METHOD(L"CqxFDTXMLHandlerImpl::AddSchema()");
  bool bAdded = false;
  if (pbAdded) *pbAdded = false;
  if (!m_spSchemaCache) return S_FALSE;
  if (m_bsSchemaPath.Length() > 0) {
    AddSchema(m_bsSchemaPath, bsSchemaName, &bAdded);
    if (bAdded) {
      if (pbAdded) *pbAdded = true;
      return S_OK;
    }
  }
  return AddSchemaFromRegistry(bsSchemaName, pbAdded);
}

// The folder named by the registry; a schema found there makes it the
// stored schema folder.
template <class T>
HRESULT CqxFDTXMLHandlerImpl<T>::AddSchemaFromRegistry(BSTR bsSchemaName, bool* pbAdded) {
  const LPCWSTR* ppszEntry = T::GetXmlSchemaTable();
  while (*ppszEntry && **ppszEntry) ++ppszEntry;
  if (!*ppszEntry || !ppszEntry[1]) return S_FALSE;
  HKEY hKey = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, ppszEntry[1], 0, KEY_READ, &hKey) != ERROR_SUCCESS) return S_FALSE;
  WCHAR szPath[513] = {0};
  DWORD dwType = 0, cb = 512 * sizeof(WCHAR);
  LSTATUS lRes = RegQueryValueExW(hKey, L"value0", nullptr, &dwType, reinterpret_cast<LPBYTE>(szPath), &cb);
  RegCloseKey(hKey);
  if (lRes != ERROR_SUCCESS || dwType != REG_SZ) return S_FALSE;
  CComBSTR bsFolder(szPath);
  bool bAdded = false;
  AddSchema(bsFolder, bsSchemaName, &bAdded);
  if (!bAdded) return S_FALSE;
  m_bsSchemaPath = bsFolder;
  if (pbAdded) *pbAdded = true;
  return S_OK;
}

// Adds the schema file found in or below the folder under "x-schema:" and
// its name; the result of the cache's add, or S_FALSE when not found.
template <class T>
HRESULT CqxFDTXMLHandlerImpl<T>::AddSchema(BSTR bsSchemaPath, BSTR bsSchemaName, bool* pbAdded) {
  QXFDT_TRACE_METHOD(L"CqxFDTXMLHandlerImpl::AddSchema()");
  if (pbAdded) *pbAdded = false;
  if (!m_spSchemaCache) return S_FALSE;
  CComBSTR bsPath;
  HRESULT hRes = SearchSchemaFile(bsSchemaPath, bsSchemaName, &bsPath);
  if (hRes != S_OK) return hRes;
  QXFDT_CHECK(bsPath.Length() > 0, E_UNEXPECTED);
  CComBSTR bsNamespace(QXFDT_SCHEMA_NAMESPACE_PREFIX);
  bsNamespace.AppendBSTR(bsSchemaName);
  hRes = m_spSchemaCache->add(bsNamespace, CComVariant(bsPath));
  if (pbAdded) *pbAdded = hRes == S_OK;
  return hRes;
}

// The full path of the schema file in the folder or, depth first, below
// it (names compare without regard to case); S_FALSE when not found.
template <class T>
HRESULT CqxFDTXMLHandlerImpl<T>::SearchSchemaFile(BSTR bsSchemaPath, BSTR bsSchemaName, BSTR* pbsSchemaFilePath) {
  QXFDT_TRACE_METHOD(L"CqxFDTXMLHandlerImpl::SearchSchemaFile()");
  QXFDT_CHECK(bsSchemaPath != 0, E_INVALIDARG);
  QXFDT_CHECK(bsSchemaName != 0, E_INVALIDARG);
  QXFDT_CHECK(SysStringLen(bsSchemaName) > 0, E_INVALIDARG);
  QXFDT_CHECK(pbsSchemaFilePath != 0, E_INVALIDARG);
  *pbsSchemaFilePath = nullptr;
  // An empty folder would mean the root of the file system: nothing to search.
  if (SysStringLen(bsSchemaPath) == 0) return S_FALSE;
  return SearchSchemaFileBelow(std::wstring(bsSchemaPath, SysStringLen(bsSchemaPath)), bsSchemaName,
                               pbsSchemaFilePath, 0);
}

template <class T>
HRESULT CqxFDTXMLHandlerImpl<T>::SearchSchemaFileBelow(const std::wstring& folder, BSTR bsSchemaName,
                                                       BSTR* pbsSchemaFilePath, int nDepth) {
  std::wstring dir = folder;
  if (!qxfdt_detail::EndsWithSeparator(dir)) dir += L'/';
  WIN32_FIND_DATAW fd;
  HANDLE hFind = FindFirstFileW((dir + std::wstring(bsSchemaName, SysStringLen(bsSchemaName))).c_str(), &fd);
  if (hFind != INVALID_HANDLE_VALUE) {
    FindClose(hFind);
    std::wstring path = dir + fd.cFileName;
    *pbsSchemaFilePath = SysAllocStringLen(path.data(), static_cast<UINT>(path.size()));
    return *pbsSchemaFilePath ? S_OK : E_OUTOFMEMORY;
  }
  if (nDepth >= QXFDT_SCHEMA_SEARCH_DEPTH) return S_FALSE;
  hFind = FindFirstFileExW((dir + L"*").c_str(), FindExInfoStandard, &fd, FindExSearchLimitToDirectories, nullptr, 0);
  if (hFind == INVALID_HANDLE_VALUE) return S_FALSE;
  HRESULT hRes = S_FALSE;
  do {
    std::wstring name = fd.cFileName;
    if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || name == L"." || name == L"..") continue;
    hRes = SearchSchemaFileBelow(dir + name, bsSchemaName, pbsSchemaFilePath, nDepth + 1);
  } while (hRes != S_OK && FindNextFileW(hFind, &fd));
  FindClose(hFind);
  return hRes == S_OK ? S_OK : S_FALSE;
}

template <class T>
HRESULT CqxFDTXMLHandlerImpl<T>::CreateDocument(IXMLDOMDocument2** ppDoc) {
  HRESULT hRes = CoCreateInstance(__uuidof(DOMDocument), nullptr, CLSCTX_ALL, __uuidof(IXMLDOMDocument2),
                                  reinterpret_cast<void**>(ppDoc));
  if (FAILED(hRes) || !*ppDoc) {
    if (SUCCEEDED(hRes)) hRes = E_FAIL;
    Owner()->OnError("::LoadXMLDocument\nCoCreateInstance on IXMLDOMDocument failed!\n(CODE == %08X)", hRes);
    return hRes;
  }
  CComPtr<IUnknown> spCacheUnknown;
  hRes = m_spSchemaCache->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&spCacheUnknown));
  if (FAILED(hRes) || !spCacheUnknown) {
    if (SUCCEEDED(hRes)) hRes = E_FAIL;
    Owner()->OnError("::LoadXMLDocument\nIUnknown not retrieved from IXMLSchemaCache!\nHRESULT = %08X", hRes);
    return hRes;
  }
  hRes = (*ppDoc)->putref_schemas(CComVariant(spCacheUnknown.p));
  if (FAILED(hRes)) {
    Owner()->OnError("::LoadXMLDocument\nIXMLDOMDocument2->putref_schemas() returns %08X\n", hRes);
    return hRes;
  }
  return S_OK;
}

// Parses again while each attempt added a schema namespace new to this load.
template <class T>
HRESULT CqxFDTXMLHandlerImpl<T>::ParseWithMissingSchemas(IXMLDOMDocument2* pDoc, BSTR bsXMLDocument,
                                                         VARIANT_BOOL* pvbParsed) {
  HRESULT hLoad = pDoc->loadXML(bsXMLDocument, pvbParsed);
  if (FAILED(hLoad)) {
    Owner()->OnError("::LoadXMLDocument\nIXMLDOMDocument2->loadXML() returns %08X\n", hLoad);
    return hLoad;
  }
  if (*pvbParsed == VARIANT_TRUE) return hLoad;
  std::set<std::wstring> addedThisLoad;
  VARIANT_BOOL vbRetry = VARIANT_FALSE;
  HRESULT hRes = AddMissingSchemas(pDoc, &vbRetry, &addedThisLoad);
  while (hRes == S_OK && vbRetry == VARIANT_TRUE) {
    hLoad = pDoc->loadXML(bsXMLDocument, pvbParsed);
    if (hLoad == S_OK && *pvbParsed == VARIANT_TRUE) break;
    hRes = AddMissingSchemas(pDoc, &vbRetry, &addedThisLoad);
  }
  return hLoad;
}

// Parses the text into a new validating document. A text that does not
// parse is reported and answers S_OK with *pvbParsed false: test the flag.
template <class T>
HRESULT CqxFDTXMLHandlerImpl<T>::LoadXMLDocument(BSTR bsXMLDocument, IXMLDOMDocument2** ppXMLDoc,
                                                 VARIANT_BOOL* pvbParsed) {
  QXFDT_TRACE_METHOD(L"CqxFDTXMLHandlerImpl::LoadXMLDocument()");
  if (!m_spSchemaCache) return E_POINTER;
  QXFDT_CHECK(bsXMLDocument != 0, E_INVALIDARG);
  if (!ppXMLDoc || !pvbParsed) return E_POINTER;
  *pvbParsed = VARIANT_FALSE;
  CComPtr<IXMLDOMDocument2> spDoc;
  HRESULT hRes = CreateDocument(&spDoc);
  if (FAILED(hRes)) return hRes;
  VARIANT_BOOL vbParsed = VARIANT_FALSE;
  HRESULT hLoad = ParseWithMissingSchemas(spDoc, bsXMLDocument, &vbParsed);
  if (FAILED(hLoad)) return hLoad;
  if (vbParsed == VARIANT_TRUE) {
    CComPtr<IXMLDOMDocument2> spResult;
    hRes = spDoc->QueryInterface(__uuidof(IXMLDOMDocument2), reinterpret_cast<void**>(&spResult));
    if (FAILED(hRes) || !spResult) {
      if (SUCCEEDED(hRes)) hRes = E_FAIL;
      Owner()->OnError("::LoadXMLDocument\nQI on IXMLDOMDocument2 failed! (CODE: %08X)", hRes);
      return hRes;
    }
    if (*ppXMLDoc) (*ppXMLDoc)->Release();
    *ppXMLDoc = spResult.Detach();
    *pvbParsed = VARIANT_TRUE;
    return S_OK;
  }
  if (!m_bReportParseErrors) return hLoad;
  CComBSTR bsError;
  hRes = GetParseError(spDoc, &bsError);
  if (SUCCEEDED(hRes))
    Owner()->OnError("::LoadXMLDocument (ParseError)\n%s", qxfdt_detail::Narrow(bsError).c_str());
  return hRes;
}

// "Error 0x%08x\nLine %ld, Column %ld\n\n" and the reason, replacing *pbsError.
template <class T>
HRESULT CqxFDTXMLHandlerImpl<T>::GetParseError(IXMLDOMDocument* pXMLDoc, BSTR* pbsError) {
  QXFDT_TRACE_METHOD(L"CqxFDTXMLHandlerImpl::GetParseError()");
  if (!pXMLDoc || !pbsError) return E_POINTER;
  CComPtr<IXMLDOMParseError> spError;
  HRESULT hRes = pXMLDoc->get_parseError(&spError);
  if (FAILED(hRes) || !spError) {
    if (SUCCEEDED(hRes)) hRes = E_FAIL;
    Owner()->OnError("CqxFDTXMLHandlerImpl::GetParseError\nget_parseError on IXMLDOMDocument failed!\n(CODE == %08X)",
                     hRes);
    return hRes;
  }
  LONG lCode = 0, lLine = 0, lColumn = 0;
  CComBSTR bsReason;
  spError->get_errorCode(&lCode);
  spError->get_line(&lLine);
  spError->get_linepos(&lColumn);
  spError->get_reason(&bsReason);
  WCHAR szHead[512];
  if (swprintf_s(szHead, L"Error 0x%08x\nLine %ld, Column %ld\n\n", static_cast<unsigned>(lCode), lLine, lColumn) < 0)
    szHead[0] = 0;
  CComBSTR bsText(szHead);
  bsText.AppendBSTR(bsReason);
  SysFreeString(*pbsError);
  *pbsError = bsText.Detach();
  return S_OK;
}

// Adds the schema files that a parse error of 0x800C0006 names ("<name>.xml")
// and that are found in or below the schema folder. S_OK when the reason
// named at least one file, S_FALSE otherwise; *pvbRetry is set when one
// was added.
template <class T>
HRESULT CqxFDTXMLHandlerImpl<T>::AddMissingSchemas(IXMLDOMDocument* pXMLDoc, VARIANT_BOOL* pvbRetry,
                                                   std::set<std::wstring>* pAddedThisLoad) {
  if (!pXMLDoc || !pvbRetry) return E_POINTER;
  *pvbRetry = VARIANT_FALSE;
  CComPtr<IXMLDOMParseError> spError;
  if (FAILED(pXMLDoc->get_parseError(&spError)) || !spError) return S_FALSE;
  LONG lCode = 0;
  spError->get_errorCode(&lCode);
  if (static_cast<HRESULT>(lCode) != QXFDT_E_SCHEMA_NOT_FOUND || !m_spSchemaCache) return S_FALSE;
  CComBSTR bsReason;
  spError->get_reason(&bsReason);
  std::wstring reason(bsReason.m_str ? bsReason.m_str : L"", bsReason.Length());
  bool bAny = false;
  for (size_t nScan = 0; nScan < reason.size();) {
    size_t nHit = reason.find(L".xml", nScan);
    if (nHit == std::wstring::npos) break;
    bAny = true;
    size_t nStart = nHit;
    while (nStart > nScan && qxfdt_detail::IsSchemaNameChar(reason[nStart - 1])) --nStart;
    if (nStart == nScan + 1 && nScan < nHit) nStart = nScan;  // the scan position's character counts unchecked
    std::wstring name = reason.substr(nStart, nHit - nStart);
    nScan = nHit + 5;  // past ".xml" and the character after it
    if (name.empty()) continue;
    name += L".xml";
    std::wstring ns = std::wstring(QXFDT_SCHEMA_NAMESPACE_PREFIX) + name;
    if (pAddedThisLoad && pAddedThisLoad->count(ns)) continue;
    CComBSTR bsName(name.c_str()), bsPath;
    if (SearchSchemaFile(m_bsSchemaPath, bsName, &bsPath) != S_OK) continue;
    HRESULT hRes = m_spSchemaCache->add(CComBSTR(ns.c_str()), CComVariant(bsPath));
    if (FAILED(hRes)) return hRes;
    if (pAddedThisLoad) pAddedThisLoad->insert(ns);
    *pvbRetry = VARIANT_TRUE;
  }
  return bAny ? S_OK : S_FALSE;
}

// CqxFDT_ExtDocumentMgr: the documents and pictures that belong to a DTM
// outside its own data (manuals, web pages, programs, device bitmaps and
// icons), rendered as fragments of the FDT data types for one device type
// at a time. A DTM that declares none answers a null text.
//
// A relative path is taken from the folder of the module this code is built
// into; when no file is found there, the file name alone in that folder.
#pragma once

#include <string>
#include <vector>

#include "atl/atlbase.h"
#include "atl/atlcom.h"
#include "atl/atlcomcli.h"
#include "kernel/files.h"
#include "kernel/modules.h"
#include "qxFDT_FdtInterfaces.h"
#include "qxFDT_Interfaces.h"
#include "qxFDT_Resources.h"
#include "qxFDT_XmlFunctions.h"

enum EqxFDT_ExtDocumentKind {
  edkDOCUMENT_FILE = 1,
  edkDOCUMENT_URL = 2,
  edkEXECUTABLE = 3,
  edkDEVICE_BITMAP = 4,
  edkDEVICE_ICON = 5
};

struct SqxFDT_ExtDocument {
  CComBSTR bsLabel;
  CComBSTR bsHelp;
  DWORD dwClassification = 0;  // 1 help, 2 technical documentation, 3 ordering information, 4 miscellaneous
  LONG lLanguageId = 0;
  DWORD dwKind = 0;            // EqxFDT_ExtDocumentKind
  CComBSTR bsPath;
  DWORD dwGraphicState = 0;    // bitmaps and icons: 1 device, 2 diagnosis, 3 oem
  CComBSTR bsParameters;       // of an executable
  CComBSTR bsDeviceTypeId;     // empty: every device type
};

namespace qxfdt_detail {

inline std::wstring Text(const CComBSTR& bs) { return std::wstring(bs.m_str ? bs.m_str : L"", bs.Length()); }

inline std::wstring ToLowerAscii(std::wstring text) {
  for (wchar_t& c : text)
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
  return text;
}

// A path is absolute when it names a scheme or a drive, or starts at the
// root of this system's file tree.
inline bool IsRelativePath(const std::wstring& path) {
  if (!path.empty() && path[0] == L'/') return false;
  const std::wstring lower = ToLowerAscii(path);
  for (const wchar_t* mark : {L"http://", L"ftp://", L"file://", L":\\", L":/"})
    if (lower.find(mark) != std::wstring::npos) return false;
  return true;
}

inline void ExtDocumentAnchor() {}

// The folder of the module this code is in, with its closing separator.
inline std::wstring ModuleDirectory() {
  HMODULE hModule = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&ExtDocumentAnchor), &hModule);
  WCHAR szPath[MAX_PATH + 1] = {0};
  DWORD cch = GetModuleFileNameW(hModule, szPath, MAX_PATH);
  if (cch == 0 || cch >= MAX_PATH) return std::wstring();
  CComBSTR bsDirectory;
  bsDirectory.Attach(GetDirectoryPart(szPath));
  return Text(bsDirectory);
}

inline bool FileExists(const std::wstring& path) {
  return !path.empty() && GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

inline std::wstring GetFullPath(const std::wstring& path) {
  const std::wstring directory = ModuleDirectory();
  CComBSTR bsName;
  bsName.Attach(GetFileNamePart(path.c_str()));
  std::wstring full = IsRelativePath(path) && !directory.empty() ? directory + path : path;
  if (!FileExists(full)) full = directory + Text(bsName);
  return full;
}

inline const wchar_t* DocumentClassification(DWORD dwClassification) {
  switch (dwClassification) {
    case 1: return L"help";
    case 2: return L"technicalDocumentation";
    case 3: return L"orderingInformation";
    case 4: return L"miscellaneous";
    default: return L"";
  }
}

inline std::wstring GraphicStateAttribute(DWORD dwState) {
  switch (dwState) {
    case 1: return L"deviceGraphicState=\"device\"";
    case 2: return L"deviceGraphicState=\"diagnosis\"";
    case 3: return L"deviceGraphicState=\"oem\"";
    default: return std::wstring();
  }
}

// The fdt:DtmDocument of an entry of kind 1-3; empty when it has no
// classification text.
inline std::wstring RenderDtmDocument(const SqxFDT_ExtDocument& doc) {
  const std::wstring classification = DocumentClassification(doc.dwClassification);
  if (!QXFDT_ASSERT(classification.size() > 0)) return std::wstring();
  const std::wstring path = XmlEscape(GetFullPath(Text(doc.bsPath)));
  std::wstring contents;
  if (doc.dwKind == edkDOCUMENT_FILE)
    contents = L"<fdt:DocumentFile file=\"" + path + L"\" />";
  else if (doc.dwKind == edkDOCUMENT_URL)
    contents = L"<fdt:DocumentUrl url=\"" + path + L"\" />";
  else
    contents = L"<fdt:DocumentExe file=\"" + path + L"\" parameters=\"" + XmlEscape(doc.bsParameters) + L"\" />";
  return L"<fdt:DtmDocument xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\" label=\"" + XmlEscape(doc.bsLabel) +
         L"\" help=\"" + XmlEscape(doc.bsHelp) + L"\"  documentClassification=\"" + classification +
         L"\" documentLanguageId=\"" + std::to_wstring(doc.lLanguageId) + L"\">\t" + contents +
         L"</fdt:DtmDocument>\n";
}

inline std::wstring RenderDevicePicture(const SqxFDT_ExtDocument& doc, const wchar_t* pszElement) {
  return std::wstring(L"<") + pszElement + L" xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\" " +
         GraphicStateAttribute(doc.dwGraphicState) + L" path=\"" + XmlEscape(GetFullPath(Text(doc.bsPath))) +
         L"\" />\n";
}

}  // namespace qxfdt_detail

template <class T>
class ATL_NO_VTABLE CqxFDT_ExtDocumentMgr : public ATL::IDispatchImpl<IqxFdtExtDocument> {
 public:
  // ---- IqxFdtExtDocument ----
  STDMETHOD(GetDtmDocuments)(BSTR* pbsDocuments, BSTR bsDeviceTypeId) override {
    return Render(pbsDocuments, bsDeviceTypeId, [](const SqxFDT_ExtDocument& doc) {
      if (doc.dwKind < edkDOCUMENT_FILE || doc.dwKind > edkEXECUTABLE) return std::wstring();
      return qxfdt_detail::RenderDtmDocument(doc);
    });
  }
  STDMETHOD(GetDeviceBitmaps)(BSTR* pbsBitmaps, BSTR bsDeviceTypeId) override {
    return Render(pbsBitmaps, bsDeviceTypeId, [](const SqxFDT_ExtDocument& doc) {
      return doc.dwKind == edkDEVICE_BITMAP ? qxfdt_detail::RenderDevicePicture(doc, L"fdt:DeviceBitmap")
                                            : std::wstring();
    });
  }
  STDMETHOD(GetDeviceIcons)(BSTR* pbsIcons, BSTR bsDeviceTypeId) override {
    return Render(pbsIcons, bsDeviceTypeId, [](const SqxFDT_ExtDocument& doc) {
      return doc.dwKind == edkDEVICE_ICON ? qxfdt_detail::RenderDevicePicture(doc, L"fdt:DeviceIcon") : std::wstring();
    });
  }

  // Adds an entry at the end of the list.
  void AddExtDocument(const SqxFDT_ExtDocument& doc) { m_vecExtDocuments.push_back(doc); }

 private:
  // An entry for a device type takes part only for exactly that id.
  static bool Selected(const SqxFDT_ExtDocument& doc, BSTR bsDeviceTypeId) {
    if (doc.bsDeviceTypeId.Length() == 0) return true;
    return bsDeviceTypeId && qxfdt_detail::Text(doc.bsDeviceTypeId) ==
                                 std::wstring(bsDeviceTypeId, SysStringLen(bsDeviceTypeId));
  }
  template <class FnRender>
  HRESULT Render(BSTR* pbsResult, BSTR bsDeviceTypeId, FnRender&& fnRender) {
    QXFDT_CHECK(pbsResult, E_POINTER);
    *pbsResult = nullptr;
    std::wstring all;
    for (const SqxFDT_ExtDocument& doc : m_vecExtDocuments)
      if (Selected(doc, bsDeviceTypeId)) all += fnRender(doc);
    if (all.empty()) return S_OK;
    *pbsResult = SysAllocStringLen(all.data(), static_cast<UINT>(all.size()));
    return *pbsResult ? S_OK : E_OUTOFMEMORY;
  }

  std::vector<SqxFDT_ExtDocument> m_vecExtDocuments;
};

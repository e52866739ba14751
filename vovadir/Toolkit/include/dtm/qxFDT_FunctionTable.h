// The DTM's table of functions (user interfaces, standard FDT applications,
// documents and groups) and the documents made from it: one element of the
// frame's function list per entry, the function-call document, the
// documentation frame and the frame's user-message document with its style
// tables. Every text inserted into a document is escaped; a text without
// markup characters comes out unchanged.
#pragma once

#include <string>

#include "atl/atlcomcli.h"
#include "qxFDT_Utilities.h"
#include "qxFDT_XmlFunctions.h"

// Kinds of a table entry.
enum EqxFdtFunctionType : LONG {
  eNothing = 0,  // ends the table
  eFunction = 1,
  eActiveXFunction = 2,
  eStandardFunction = 3,
  eDocument = 4,
  eBeginGroup = 5,
  eEndGroup = 6,
  eBeginStandardGroup = 7,
  eEndStandardGroup = 8,
  eSeparator = 9,
};

// Status flags of an entry.
#define QXFDT_FS_ENABLED 0x01
#define QXFDT_FS_HIDDEN 0x02
#define QXFDT_FS_TOGGLE 0x04
#define QXFDT_FS_CHECKED 0x08
#define QXFDT_FS_NO_DATASET_LOCK 0x10

// The DTM's page that edits a child DTM's bus record: the device list opens
// it, and so does the DTM for a newly added device DTM.
#define QXFDT_FUNCTION_SET_DTM_ADDRESS 4u

#define QXFDT_USER_LEVEL_ANY 1u
#define QXFDT_OPPHASE_ALWAYS 0xFFFFFFFFu

// One entry. Texts are either a text or, at most 0xFFFF, a string-resource
// id of the module. A function without user interface may name a plain
// function that InvokeFunctionRequest runs with the DTM's IUnknown.
struct SqxFdtFunctionInfo {
  LONG m_nFuncType;
  LONG m_nApplicationId;
  LONG m_nFunctionId;
  LPCWSTR m_pszName;
  LPCWSTR m_pszLabel;
  LPCWSTR m_pszHelp;
  LPCWSTR m_pszIconName;
  BYTE m_byStatus;
  DWORD m_dwMinUserLevel;
  DWORD m_dwOperationPhaseMask;
  DWORD m_dwExcluded;
  DWORD m_dwReserved1;
  DWORD m_dwReserved2;
  const CLSID* m_pClsid;
  LPCWSTR m_pszProgId;
  DWORD m_dwPrintable;
  DWORD m_dwResizable;
  LPCWSTR m_pszDocumentPath;
  LPCWSTR m_pszProgramName;
  LPCWSTR m_pszMimeType;
  HRESULT (*m_pFunct)(IUnknown* pDtm);
};

namespace qxfdt_detail {

inline bool IsResourceId(LPCWSTR psz) { return reinterpret_cast<UINT_PTR>(psz) <= 0xFFFF; }

// The FDT application ids by their code; null for a code without a name.
inline LPCWSTR ApplicationIdName(LONG nCode) {
  static const LPCWSTR kNames[] = {L"fdtAdjustSetValue",   L"fdtAssetManagement",     L"fdtAuditTrail",
                                   L"fdtConfiguration",    L"fdtDiagnosis",           L"fdtForce",
                                   L"fdtManagement",       L"fdtObserve",             L"fdtOfflineCompare",
                                   L"fdtOfflineParameterize", L"fdtOnlineCompare",    L"fdtOnlineParameterize"};
  if (nCode < 1 || nCode > static_cast<LONG>(sizeof kNames / sizeof kNames[0])) return nullptr;
  return kNames[nCode - 1];
}

// Whether an entry goes into the function list at the user's level and the
// operation phase (phase 0, or every bit of it in the entry's mask).
inline bool IsListed(const SqxFdtFunctionInfo& entry, DWORD dwUserLevel, DWORD dwPhase) {
  return dwUserLevel >= entry.m_dwMinUserLevel && (dwPhase & entry.m_dwOperationPhaseMask) == dwPhase &&
         entry.m_dwExcluded == 0;
}

// The texts of one entry as they go into its element (already localised).
struct SFunctionTexts {
  CComBSTR bsLabel;
  CComBSTR bsName;
  CComBSTR bsHelp;
  CComBSTR bsDocumentPath;  // kind 4: the whole path
  CComBSTR bsProgramName;   // kind 4
  CComBSTR bsMimeType;      // kind 4
};

inline HRESULT FunctionStatusElement(const SqxFdtFunctionInfo& entry, BSTR* pbsStatus) {
  const BYTE by = entry.m_byStatus;
  return FormatFdtBSTR(pbsStatus,
                       L"<Status \ttoggle =\"%d\" \tchecked =\"%d\" \tenabled =\"%d\" \thidden =\"%d\" \tseparator =\"%d\" />",
                       (by & QXFDT_FS_TOGGLE) ? 1 : 0, (by & QXFDT_FS_CHECKED) ? 1 : 0, (by & QXFDT_FS_ENABLED) ? 1 : 0,
                       (by & QXFDT_FS_HIDDEN) ? 1 : 0, entry.m_nFuncType == eSeparator ? 1 : 0);
}

inline HRESULT ApplicationElement(LONG nCode, BSTR* pbsElement) {
  LPCWSTR pszName = ApplicationIdName(nCode);
  if (!pszName) return E_FAIL;
  return FormatFdtBSTR(pbsElement, L"<appId:ApplicationId applicationId=\"%s\"/>", pszName);
}

inline HRESULT DocumentElement(const SFunctionTexts& texts, BSTR* pbsResult) {
  std::wstring extras;
  if (texts.bsProgramName.Length() != 0)
    extras += L"<OpenWith programName=\"" + XmlEscape(texts.bsProgramName) + L"\" />";
  if (texts.bsMimeType.Length() != 0) extras += L"<MimeType mime-type=\"" + XmlEscape(texts.bsMimeType) + L"\" />";
  return FormatFdtBSTR(pbsResult, L"<Document \tlabel=\"%s\" \thelp=\"%s\" \tpath=\"%s\"> \t%s </Document>",
                       XmlEscape(texts.bsLabel).c_str(), XmlEscape(texts.bsHelp).c_str(),
                       XmlEscape(texts.bsDocumentPath).c_str(), extras.c_str());
}

// One element of the function list for an entry of any kind.
inline HRESULT FunctionListElement(const SqxFdtFunctionInfo& entry, const SFunctionTexts& texts, BSTR* pbsResult) {
  const std::wstring label = XmlEscape(texts.bsLabel);
  const std::wstring name = XmlEscape(texts.bsName);
  const std::wstring help = XmlEscape(texts.bsHelp);
  CComBSTR bsStatus;
  CComBSTR bsApplication;
  HRESULT hRes = S_OK;
  switch (entry.m_nFuncType) {
    case eFunction:
    case eActiveXFunction:
    case eSeparator:
      hRes = FunctionStatusElement(entry, &bsStatus);
      if (FAILED(hRes)) return hRes;
      return FormatFdtBSTR(pbsResult,
                           L"<Function \tlabel =\"%s\" \tfdt:name =\"%s\" \thelp =\"%s\" \thasGUI =\"%d\" \tfunctionId =\"%d\" "
                           L"\tprintable=\"%d\" \tresizable=\"%d\"> \t%s </Function>",
                           label.c_str(), name.c_str(), help.c_str(), entry.m_nFuncType == eActiveXFunction ? 1 : 0,
                           static_cast<int>(entry.m_nFunctionId), entry.m_dwPrintable ? 1 : 0,
                           entry.m_dwResizable ? 1 : 0, bsStatus.m_str);
    case eStandardFunction:
      hRes = ApplicationElement(entry.m_nApplicationId, &bsApplication);
      if (FAILED(hRes)) return hRes;
      hRes = FunctionStatusElement(entry, &bsStatus);
      if (FAILED(hRes)) return hRes;
      return FormatFdtBSTR(pbsResult,
                           L"<StandardFunction \tfdt:name =\"%s\" \thelp =\"%s\" \tfunctionId =\"%d\" "
                           L"\tprintableStandardFunction=\"%d\" \tresizableStandardFunction=\"%d\"> \t%s \t%s "
                           L"</StandardFunction>",
                           name.c_str(), help.c_str(), static_cast<int>(entry.m_nFunctionId),
                           entry.m_dwPrintable ? 1 : 0, entry.m_dwResizable ? 1 : 0, bsStatus.m_str,
                           bsApplication.m_str);
    case eDocument:
      return DocumentElement(texts, pbsResult);
    case eBeginGroup:
      return FormatFdtBSTR(pbsResult, L"<Functions \tlabel=\"%s\" \tfdt:name=\"%s\" \thelp=\"%s\"> ", label.c_str(),
                           name.c_str(), help.c_str());
    case eEndGroup:
      return FormatFdtBSTR(pbsResult, L"</Functions>");
    case eBeginStandardGroup:
      hRes = ApplicationElement(entry.m_nApplicationId, &bsApplication);
      if (FAILED(hRes)) return hRes;
      return FormatFdtBSTR(pbsResult, L"<StandardFunctions \tfdt:name=\"%s\" \thelp=\"%s\"> %s ", name.c_str(),
                           help.c_str(), bsApplication.m_str);
    case eEndStandardGroup:
      return FormatFdtBSTR(pbsResult, L"</StandardFunctions>");
    default:
      return E_FAIL;
  }
}

inline HRESULT FunctionCallDocument(LONG nFunctionId, BSTR* pbsDocument) {
  return FormatFdtBSTR(pbsDocument,
                       L"<?xml version=\"1.0\"?> <FDT \txmlns\t\t=\"x-schema:DTMFunctionCallSchema.xml\" "
                       L"\txmlns:func\t=\"x-schema:DTMFunctionsSchema.xml\" "
                       L"\txmlns:appId\t=\"x-schema:FDTApplicationIdSchema.xml\" "
                       L"\txmlns:ops\t=\"x-schema:FDTOperationPhaseSchema.xml\"> "
                       L"\t<FDTFunctionCall func:functionId=\"%d\"/> </FDT>",
                       static_cast<int>(nFunctionId));
}

// The functions document of IDtm::GetFunctions around a function list.
inline HRESULT FunctionsDocument(BSTR bsList, BSTR* pbsDocument) {
  return FormatFdtBSTR(pbsDocument,
                       L"<?xml version=\"1.0\"?> <FDT xmlns          =\"x-schema:DTMFunctionsSchema.xml\" "
                       L"\t xmlns:fdt      =\"x-schema:FDTDataTypesSchema.xml\" "
                       L"\t xmlns:appId =\"x-schema:FDTApplicationIdSchema.xml\"> "
                       L"\t<Functions \t\tlabel    =\"Functions\" \t\tfdt:name =\"\" \t\thelp     =\"\" \t> \t\t%s "
                       L"\t</Functions> </FDT>",
                       SysStringLen(bsList) != 0 ? bsList : L" ");
}

// The documentation of a function: its variables between the fixed head
// (with the UTC date) and the tail.
inline HRESULT DocumentationDocument(const std::wstring& date, const std::wstring& variables, BSTR* pbsDocument) {
  return FormatFdtBSTR(pbsDocument,
                       L"<?xml version=\"1.0\"?> <FDT \txmlns=\"x-schema:DTMDocumentationSchema.xml\" "
                       L"\txmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\" \txmlns:dtmi=\"x-schema:DTMInformationSchema.xml\" "
                       L"\ttitle=\"Documentation\" \tfdt:classificationId=\"dtmSpecific\" fdt:manufacturerId=\"0\" "
                       L"\tfdt:deviceTypeId=\"0\" \tdtmi:deviceTypeInformation=\"Special Information concerning the type\" "
                       L"\tfdt:descriptor=\"Documentation of DTM\" fdt:date=\"%s\"> "
                       L"\t<fdt:VersionInformation name=\"DTM\" vendor=\"Name of Vendor\" "
                       L"\t\tversion=\"Current Version\" date=\"\" descriptor=\"\"/> "
                       L"\t\t<DocumentVariables fdt:name=\"DTM Parameters\">  %s\t\t</DocumentVariables></FDT> ",
                       date.c_str(), variables.c_str());
}

inline HRESULT DocumentVariableElement(BSTR bsName, BSTR bsType, BSTR bsDisplay, std::wstring* pElement) {
  CComBSTR bsElement;
  const std::wstring name = XmlEscape(bsName) + L" (" + XmlEscape(bsType) + L")";
  HRESULT hRes = FormatFdtBSTR(&bsElement.m_str, L"\t\t\t<DocumentVariable fdt:name=\"%s\" fdt:display=\"%s\" />",
                               name.c_str(), XmlEscape(bsDisplay).c_str());
  if (SUCCEEDED(hRes)) *pElement = BstrText(bsElement);
  return hRes;
}

// ---- the user-message document and its style tables -------------------------------

struct SUserMessageWords {
  LPCWSTR pszType;
  LPCWSTR pszButtons;
  LPCWSTR pszDefault;
  int nDefaultCommand;
};

// The words and the default command of a message-box style (icon in bits
// 4-7, buttons in bits 0-3, default button in bits 8-11).
inline SUserMessageWords UserMessageWords(DWORD dwStyle) {
  SUserMessageWords words{};
  switch (dwStyle & 0xF0) {
    case 0x10: words.pszType = L"messageStop"; break;
    case 0x20: words.pszType = L"messageQuestion"; break;
    case 0x30: words.pszType = L"messageExclamation"; break;
    default: words.pszType = L"messageInformation"; break;
  }
  static const struct {
    LPCWSTR pszButtons;
    LPCWSTR pszDefaults[3];
    int nCommands[3];
  } kButtons[] = {
      {L"buttonsOk", {L"buttonOk", L"buttonOk", L"buttonOk"}, {1, 1, 1}},
      {L"buttonsOkCancel", {L"buttonOk", L"buttonCancel", L"buttonOk"}, {1, 2, 1}},
      {L"buttonsAbortRetryIgnore", {L"buttonAbort", L"buttonRetry", L"buttonIgnore"}, {3, 4, 5}},
      {L"buttonsYesNoCancel", {L"buttonYes", L"buttonNo", L"buttonCancel"}, {6, 7, 2}},
      {L"buttonsYesNo", {L"buttonYes", L"buttonNo", L"buttonYes"}, {6, 7, 6}},
      {L"buttonsRetryCancel", {L"buttonRetry", L"buttonCancel", L"buttonRetry"}, {4, 2, 4}},
  };
  const DWORD dwButtons = dwStyle & 0x0F;
  const auto& row = kButtons[dwButtons <= 5 ? dwButtons : 0];
  const DWORD dwDefault = dwStyle & 0xF00;
  const int nColumn = dwDefault == 0x100 ? 1 : dwDefault == 0x200 ? 2 : 0;
  words.pszButtons = row.pszButtons;
  words.pszDefault = row.pszDefaults[nColumn];
  words.nDefaultCommand = row.nCommands[nColumn];
  return words;
}

inline int GetUserMessageDefaultCommand(DWORD dwStyle) { return UserMessageWords(dwStyle).nDefaultCommand; }

// The dialog result code of a result word; 0 for an unknown word.
inline int UserMessageResultCode(BSTR bsWord) {
  static const struct {
    LPCWSTR pszWord;
    int nCode;
  } kResults[] = {{L"buttonAbort", 3}, {L"buttonRetry", 4}, {L"buttonIgnore", 5}, {L"buttonOk", 1},
                  {L"buttonCancel", 2}, {L"buttonYes", 6}, {L"buttonNo", 7}};
  const std::wstring word = BstrText(bsWord);
  for (const auto& r : kResults)
    if (word == r.pszWord) return r.nCode;
  return 0;
}

inline HRESULT UserMessageDocument(DWORD dwStyle, BSTR bsTitle, BSTR bsText, BSTR* pbsDocument) {
  const SUserMessageWords words = UserMessageWords(dwStyle);
  return FormatFdtBSTR(pbsDocument,
                       L"<?xml version=\"1.0\"?> <FDT \txmlns=\"x-schema:FDTUserMessageSchema.xml\" "
                       L"\txmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\"> \t<FDTUserMessage \t\tmessageType=\"%s\" "
                       L"\t\tmessageButtons=\"%s\" \t\tmessageDefault=\"%s\" \t\ttitle=\"%s\"> "
                       L"\t\t\t<TextLine fdt:string=\"%s\"/> \t</FDTUserMessage> </FDT>",
                       words.pszType, words.pszButtons, words.pszDefault, XmlEscape(bsTitle).c_str(),
                       XmlEscape(bsText).c_str());
}

}  // namespace qxfdt_detail

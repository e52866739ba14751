// What every record of the FF H1 communication documents shares: the two
// record bases with their virtual operations, the enumeration tables and
// their converters, bare transactions and choices. The packer of the
// records (CqxFDT_RecordPacker) is in qxFDT_Serialization.h, the escaper
// (XmlEscape) in qxFDT_XmlWriters.h, the readers (QXFF_READ) in
// qxFDT_XmlFunctions.h and FormatFFText in qxFDT_Utilities.h.
//
// A record writes itself by formatting a text template (Export), reads
// itself from a loaded document with XPath (Init) and packs itself into one
// VARIANT to cross from the caller's apartment to the channel's worker
// thread (Serialize).
#pragma once

#include <algorithm>
#include <array>
#include <cstring>
#include <cwchar>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "atl/atlcomcli.h"
#include "qxFDT_Functions.h"
#include "qxFDT_Serialization.h"
#include "qxFDT_XmlFunctions.h"
#include "xml/msxml.h"

// ---- enumeration tables of the documents ----

// One row of a table; a table ends with a row without name.
struct SqxFDT_FF_EnumEntry {
  LPCWSTR pszName;
  DWORD dwValue;
};

// The value of the row whose name equals the text exactly (case counts).
template <class T>
bool ConvertXMLValueToEnum2(const SqxFDT_FF_EnumEntry* pTable, BSTR bsName, T* peT) {
  QXFDT_CHECK(0 != pTable, false);
  QXFDT_CHECK(0 != peT, false);
  const UINT nLength = SysStringLen(bsName);
  for (const SqxFDT_FF_EnumEntry* pRow = pTable; pRow->pszName; ++pRow) {
    if (std::wcslen(pRow->pszName) == nLength && std::wmemcmp(pRow->pszName, bsName, nLength) == 0) {
      *peT = static_cast<T>(pRow->dwValue);
      return true;
    }
  }
  QXFDT_ASSERT(!"string not found in enumeration!");
  return false;
}

// A new string of the name of the first row with the value. A value outside
// the table gives false and leaves the string untouched.
template <class T>
bool ConvertXMLValueToString2(const SqxFDT_FF_EnumEntry* pTable, T eValue, BSTR* pbsString) {
  QXFDT_CHECK(0 != pTable, false);
  QXFDT_CHECK(0 != pbsString, false);
  for (const SqxFDT_FF_EnumEntry* pRow = pTable; pRow->pszName; ++pRow) {
    if (pRow->dwValue == static_cast<DWORD>(eValue)) {
      BSTR bsName = SysAllocString(pRow->pszName);
      if (!bsName) AtlThrow(E_OUTOFMEMORY);
      *pbsString = bsName;
      return true;
    }
  }
  QXFDT_ASSERT(!"value not found in enumeration!");
  return false;
}

// ---- the two record bases ----

// A part of a transaction (FF and FMS data types, SM query and reply parts).
struct SqxFDT_BaseFF : public CqxFDT_RecordPacker {
  // Writes the record's element into a new BSTR.
  virtual bool Export(BSTR* pbsReturn) = 0;
  // Reads the record from its element, a child of pParent; false without an
  // assertion line when the child is absent.
  virtual bool Init(IXMLDOMNode* pParent) = 0;

 protected:
  // The child of that name, or false (quietly) when there is none.
  static bool FindChild(IXMLDOMNode* pParent, LPCWSTR pszName, CComPtr<IXMLDOMNode>& spNode) {
    QXFDT_CHECK(0 != pParent, false);
    spNode.Release();
    HRESULT hRes = pParent->selectSingleNode(CComBSTR(pszName), &spNode);
    return SUCCEEDED(hRes) && spNode;
  }
  // As FindChild, for a child that must be there.
  static bool GetChild(IXMLDOMNode* pParent, LPCWSTR pszName, CComPtr<IXMLDOMNode>& spNode) {
    return QXFDT_ASSERT(FindChild(pParent, pszName, spNode));
  }
};

// A whole FF H1 transaction: a request, response, error or indication. The
// communication reference is not a member: Export takes it and Init returns it.
struct SqxFDT_TransactTypeFF : public CqxFDT_RecordPacker {
  virtual bool Export(BSTR bsCommRef, BSTR* pbsReturn) = 0;
  virtual bool Init(IXMLDOMDocument* pDoc, BSTR* pbsCommRef) = 0;
  // selectSingleNode on the document; true when the query ran, also when
  // it found nothing (the node is then null).
  virtual bool GetNode(IXMLDOMDocument* pDoc, BSTR bsPath, IXMLDOMNode** ppNode) {
    QXFDT_CHECK(0 != pDoc, false);
    QXFDT_CHECK(0 != ppNode, false);
    HRESULT hRes = pDoc->selectSingleNode(bsPath, ppNode);
    return QXFDT_ASSERT(SUCCEEDED(hRes));
  }

 protected:
  static bool CheckExportArgs(BSTR bsCommRef, BSTR* pbsReturn) {
    QXFDT_CHECK(0 != pbsReturn, false);
    QXFDT_CHECK(0 != bsCommRef, false);
    QXFDT_CHECK(0 < SysStringLen(bsCommRef), false);
    return true;
  }
  // Finds the element at the path ("FDT/fms:FmsReadRequest") and reads its
  // required communication reference into *pbsCommRef (freed first).
  bool FindElement(IXMLDOMDocument* pDoc, LPCWSTR pszPath, BSTR* pbsCommRef, CComPtr<IXMLDOMNode>& spNode);
};

// ---- reading ----

// A required enumeration word, converted with its table.
#define QXFF_READ_ENUM(pTable, peValue, pNode, pszPath)                                \
  do {                                                                                 \
    CComBSTR bsWord_;                                                                  \
    QXFF_READ(&bsWord_, pNode, pszPath);                                               \
    if (!QXFDT_ASSERT(ConvertXMLValueToEnum2(pTable, bsWord_, peValue))) return false; \
  } while (0)

inline bool SqxFDT_TransactTypeFF::FindElement(IXMLDOMDocument* pDoc, LPCWSTR pszPath, BSTR* pbsCommRef,
                                               CComPtr<IXMLDOMNode>& spNode) {
  QXFDT_CHECK(0 != pbsCommRef, false);
  QXFDT_CHECK(0 != pDoc, false);
  spNode.Release();
  if (!GetNode(pDoc, CComBSTR(pszPath), &spNode)) return false;
  QXFDT_CHECK(spNode, false);
  SysFreeString(*pbsCommRef);
  *pbsCommRef = nullptr;
  QXFF_READ(pbsCommRef, spNode, L"@fftypes:communicationReference");
  return true;
}


// A transaction that carries nothing but its communication reference; the
// element's traits give its name (kName) and where it stands (kPath).
template <class TElement>
struct SqxFDT_BareTransactionT : public SqxFDT_TransactTypeFF {
  bool Serialize() override { return true; }

  bool Export(BSTR bsCommRef, BSTR* pbsReturn) override {
    if (!CheckExportArgs(bsCommRef, pbsReturn)) return false;
    return FormatFFText(pbsReturn, L"<%s fftypes:communicationReference=\"%s\" />", TElement::kName,
                        XmlEscape(bsCommRef));
  }

  bool Init(IXMLDOMDocument* pDoc, BSTR* pbsCommRef) override {
    CComPtr<IXMLDOMNode> spNode;
    return FindElement(pDoc, TElement::kPath, pbsCommRef, spNode);
  }
};

// ---- choices ----

// True when the path selects a node under pNode.
inline bool HasNode(IXMLDOMNode* pNode, LPCWSTR pszPath) {
  CComPtr<IXMLDOMNode> spFound;
  return pNode && SUCCEEDED(pNode->selectSingleNode(CComBSTR(pszPath), &spFound)) && spFound;
}

// An optional part: its absence is no error, but a part that is there and
// cannot be read fails the reader, so that nothing a document states is
// dropped unnoticed.
inline bool InitOptionalPart(IXMLDOMNode* pNode, LPCWSTR pszElement, SqxFDT_BaseFF& rPart, bool& rbValid) {
  rbValid = rPart.Init(pNode);
  return rbValid || QXFDT_ASSERT(!HasNode(pNode, pszElement));
}

// One alternative of a choice: its presence flag, its record and its element.
struct SqxFDT_FF_Alternative {
  bool& rbValid;
  SqxFDT_BaseFF& rRecord;
  LPCWSTR pszElement;
};
// A choice: its alternatives in declaration order, the first set one wins.
template <size_t N>
using SqxFDT_FF_Choice = std::array<SqxFDT_FF_Alternative, N>;

// Reads every alternative from the element; true when at least one is
// there and every one that is there could be read.
template <size_t N>
bool InitChoice(IXMLDOMNode* pNode, const SqxFDT_FF_Choice<N>& choice) {
  bool bAny = false;
  bool bAllRead = true;
  for (const SqxFDT_FF_Alternative& alt : choice) {
    bAllRead = InitOptionalPart(pNode, alt.pszElement, alt.rRecord, alt.rbValid) && bAllRead;
    bAny = bAny || alt.rbValid;
  }
  return bAny && bAllRead;
}

// The text of the first alternative whose flag is set; it must be non-empty.
template <size_t N>
bool ExportChoice(const SqxFDT_FF_Choice<N>& choice, CComBSTR& bsText) {
  for (const SqxFDT_FF_Alternative& alt : choice) {
    if (!alt.rbValid) continue;
    bsText.Empty();
    if (!QXFDT_ASSERT(alt.rRecord.Export(&bsText))) return false;
    return QXFDT_ASSERT(0 < bsText.Length());
  }
  QXFDT_ASSERT(!"not initialized correctly!");
  return false;
}

// The flags in order, then each alternative whose flag is set.
template <size_t N>
bool PackChoice(CqxFDT_RecordPacker& packer, const SqxFDT_FF_Choice<N>& choice) {
  for (const SqxFDT_FF_Alternative& alt : choice)
    if (!packer.Pack(alt.rbValid)) return false;
  for (const SqxFDT_FF_Alternative& alt : choice)
    if (!packer.PackIf(alt.rbValid, alt.rRecord)) return false;
  return true;
}

template <size_t N>
void ClearChoice(const SqxFDT_FF_Choice<N>& choice) {
  for (const SqxFDT_FF_Alternative& alt : choice) alt.rbValid = false;
}

// The one description of a record: its element and its fields in the order
// they are written, each with its XML name, its member, its kind and how it
// is packed (SqxFDT_FF_Field, made by the functions of qxff_layout). One
// writer, one reader and one packer walk every description, so a record
// names each field once. Also the enumeration tables and their converters.
//
// A description starts with Element and ends with End or EndTag; between
// them the fields, and the literal text (blanks, line breaks, ">") exactly
// where the element's text has it:
//
//   static constexpr SqxFDT_FF_Field kFields[] = {
//       Element(L"", L"SmQueryFB"), Attr<&Self::m_bsTag>(L" ", L"fdt:tag"), Text(L" "),
//       Opt<&Self::m_bValidElementID, &Self::m_dwElementID>(L"", L"elementID", L" ", fpALWAYS),
//       End(L"/>")};
//
// Packing visits the fields in order, rank by rank (Later() moves a field
// to the second rank); an optional is packed as its flag and then its value
// as its packing says.
#pragma once

#include <algorithm>
#include <cwchar>
#include <memory>
#include <string>
#include <type_traits>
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

// ---- descriptions ----

enum EqxFF_FieldKind : BYTE {
  fkELEMENT,      // first: the element's name and the text before its start tag
  fkTEXT,         // literal text
  fkREFERENCE,    // fftypes:communicationReference: the transaction's reference
  fkVALUE,        // an attribute ("name") or the attribute of an empty child ("element/@name")
  fkCHILD,        // a nested record's element
  fkALTERNATIVE,  // one of a choice: a run of them is written as its first set one
  fkLIST,         // a vector of nested records and its count
  fkEND           // last: the end of the element
};

// How a field is packed; an optional packs its flag first.
enum EqxFF_Packing : BYTE {
  fpNONE,       // not packed
  fpALWAYS,     // the value, also when an optional's flag is clear
  fpIF_SET,     // an optional's value, when its flag is set
  fpFLAG_FIRST  // an optional's value, when its flag is set, after the fields of its rank
};

enum EqxFF_FieldFlags : BYTE {
  ffREQUIRED = 1,      // element: its absence is written to the trace log
  ffLAST_OF_NAME = 2,  // child: the element holds no more children of its name
  ffALL_ENTRIES = 4,   // list: written whole, whatever its count says
  ffSOME_ENTRY = 8     // list: written only with an entry
};

struct SqxFDT_FF_Field;

// A member of one C++ type: written as attribute text, read from the node
// that a path selects (optional when pbValid is given), and packed.
struct SqxFDT_FF_ValueOps {
  bool (*pfnWrite)(const void* pValue, const SqxFDT_FF_EnumEntry* pTable, std::wstring& text);
  HRESULT (*pfnRead)(void* pValue, bool* pbValid, IXMLDOMNode* pNode, BSTR bsPath, const SqxFDT_FF_EnumEntry* pTable);
  bool (*pfnPack)(CqxFDT_RecordPacker& packer, void* pValue);
};

// A vector of nested records: an entry (null past the last), all entries
// read from the nodes a path selects, and the count and entries packed.
struct SqxFDT_FF_ListOps {
  CqxFDT_RecordPacker* (*pfnAt)(void* pVector, size_t nIndex);
  bool (*pfnRead)(void* pVector, DWORD& dwCount, const SqxFDT_FF_Field* pFields, IXMLDOMNode* pNode);
  bool (*pfnPack)(CqxFDT_RecordPacker& packer, DWORD& dwCount, void* pVector);
};

struct SqxFDT_FF_Field {
  EqxFF_FieldKind eKind;
  LPCWSTR pszLead = L"";    // before the field (an optional's: only when it is there)
  LPCWSTR pszName = nullptr;
  LPCWSTR pszTrail = L"";   // after the field, or after each entry of a list
  LPCWSTR pszAbsent = L"";  // an optional's text when it is not there
  void* (*pfnMember)(CqxFDT_RecordPacker&) = nullptr;  // value, vector, or nested record
  void* (*pfnFlag)(CqxFDT_RecordPacker&) = nullptr;    // an optional's flag; a list's count
  void* (*pfnStated)(CqxFDT_RecordPacker&) = nullptr;  // the count a list's document states
  const SqxFDT_FF_ValueOps* pValue = nullptr;
  const SqxFDT_FF_ListOps* pList = nullptr;
  const SqxFDT_FF_Field* pFields = nullptr;  // a nested record's or entry's description
  const SqxFDT_FF_EnumEntry* pTable = nullptr;
  EqxFF_Packing ePacking = fpNONE;
  BYTE nRank = 0;
  BYTE nFlags = 0;
};

inline bool ReadFields(const SqxFDT_FF_Field* pFields, CqxFDT_RecordPacker& r, IXMLDOMNode* pNode, BSTR* pbsRef);

namespace qxff_layout {

template <class C, class T>
C ClassOf(T C::*);
template <class C, class T>
T TypeOf(T C::*);
template <auto pMember>
using TypeOfMember = decltype(TypeOf(pMember));

// The member of a record; a nested record as its packer.
template <auto pMember>
void* MemberOf(CqxFDT_RecordPacker& record) {
  auto& member = static_cast<decltype(ClassOf(pMember))&>(record).*pMember;
  if constexpr (std::is_base_of_v<CqxFDT_RecordPacker, TypeOfMember<pMember>>)
    return static_cast<CqxFDT_RecordPacker*>(std::addressof(member));
  else
    return std::addressof(member);
}

template <auto pMember>
constexpr auto MemberOrNull() {
  if constexpr (std::is_member_pointer_v<decltype(pMember)>) return &MemberOf<pMember>;
  else return static_cast<void* (*)(CqxFDT_RecordPacker&)>(nullptr);
}

constexpr SqxFDT_FF_Field Optional(SqxFDT_FF_Field field, void* (*pfnFlag)(CqxFDT_RecordPacker&), EqxFF_Packing e) {
  field.pfnFlag = pfnFlag;
  field.ePacking = e;
  return field;
}

template <class T, bool bHex = false>
struct ValueOpsT {
  static bool Write(const void* pValue, const SqxFDT_FF_EnumEntry* pTable, std::wstring& text) {
    const T& value = *static_cast<const T*>(pValue);
    if constexpr (std::is_enum_v<T>) {
      CComBSTR bsName;
      if (!QXFDT_ASSERT(ConvertXMLValueToString2(pTable, value, &bsName))) return false;
      text.append(bsName.m_str, bsName.Length());
    } else if constexpr (std::is_same_v<T, CComBSTR>) {
      if (bHex && !QXFDT_ASSERT(IsHexText(value))) return false;
      text += XmlEscape(value);
    } else {
      text += std::to_wstring(value);  // a boolean as 1 or 0, a signed byte as a signed number
    }
    return true;
  }
  static HRESULT Read(void* pValue, bool* pbValid, IXMLDOMNode* pNode, BSTR bsPath, const SqxFDT_FF_EnumEntry* pTable) {
    T& value = *static_cast<T*>(pValue);
    if constexpr (std::is_enum_v<T>) {
      CComBSTR bsWord;
      HRESULT hRes = GetXMLValue(&bsWord, pNode, bsPath);
      return FAILED(hRes) || ConvertXMLValueToEnum2(pTable, bsWord.m_str, &value) ? hRes : E_FAIL;
    } else if constexpr (std::is_same_v<T, signed char>) {
      BYTE byValue = 0;  // read as the unsigned byte it is written as
      HRESULT hRes = GetXMLValue(&byValue, pNode, bsPath);
      if (SUCCEEDED(hRes)) value = static_cast<signed char>(byValue);
      return hRes;
    } else {
      if constexpr (std::is_same_v<T, CComBSTR>) value.Empty();
      return pbValid ? GetOptXMLValue(&value, pbValid, pNode, bsPath) : GetXMLValue(&value, pNode, bsPath);
    }
  }
  static bool Pack(CqxFDT_RecordPacker& packer, void* pValue) { return packer.Pack(*static_cast<T*>(pValue)); }
  static constexpr SqxFDT_FF_ValueOps kOps = {&Write, &Read, &Pack};
};

template <class TEntry>
struct ListOpsT {
  static std::vector<TEntry>& Of(void* pVector) { return *static_cast<std::vector<TEntry>*>(pVector); }
  static CqxFDT_RecordPacker* At(void* pVector, size_t i) { return i < Of(pVector).size() ? &Of(pVector)[i] : nullptr; }
  // Each child of the entries' name, read from its own node, in document order.
  static bool Read(void* pVector, DWORD& dwCount, const SqxFDT_FF_Field* pFields, IXMLDOMNode* pNode) {
    Of(pVector).clear();
    const bool bRead = ForEachSelectedNode(pNode, pFields->pszName, [&](IXMLDOMNode* pEntryNode) {
      TEntry entry;
      if (!QXFDT_ASSERT(ReadFields(pFields, entry, pEntryNode, nullptr))) return false;
      Of(pVector).push_back(entry);
      return true;
    });
    dwCount = static_cast<DWORD>(Of(pVector).size());
    return bRead;
  }
  static bool Pack(CqxFDT_RecordPacker& packer, DWORD& dwCount, void* pVector) { return packer.PackList(dwCount, Of(pVector)); }
  static constexpr SqxFDT_FF_ListOps kOps = {&At, &Read, &Pack};
};

}  // namespace qxff_layout

// The functions that describe a record's fields; the record bases derive
// from it, so a record's description names them unqualified.
struct SqxFDT_FF_Layout {
  // The record's element; a required one writes its absence to the trace log.
  static constexpr SqxFDT_FF_Field Element(LPCWSTR pszLead, LPCWSTR pszName, BYTE nFlags = 0) {
    return {.eKind = fkELEMENT, .pszLead = pszLead, .pszName = pszName, .nFlags = nFlags};
  }
  static constexpr SqxFDT_FF_Field Text(LPCWSTR pszText) { return {.eKind = fkTEXT, .pszLead = pszText}; }
  // The end: literal text, or (EndTag) the end tag between two texts.
  static constexpr SqxFDT_FF_Field End(LPCWSTR pszText) { return {.eKind = fkEND, .pszLead = pszText}; }
  static constexpr SqxFDT_FF_Field EndTag(LPCWSTR pszLead, LPCWSTR pszTrail = L"") {
    return {.eKind = fkEND, .pszLead = pszLead, .pszName = L"", .pszTrail = pszTrail};
  }
  // Packed after the fields of the first rank.
  static constexpr SqxFDT_FF_Field Later(SqxFDT_FF_Field field) {
    field.nRank = 1;
    return field;
  }

  // The reference the transaction is written with and read into; RefIn keeps
  // it in a member, packed last.
  static constexpr SqxFDT_FF_Field Ref(LPCWSTR pszLead) { return {.eKind = fkREFERENCE, .pszLead = pszLead}; }
  template <auto pMember>
  static constexpr SqxFDT_FF_Field RefIn(LPCWSTR pszLead) {
    return Later({.eKind = fkREFERENCE, .pszLead = pszLead, .pfnMember = &qxff_layout::MemberOf<pMember>,
                  .pValue = &qxff_layout::ValueOpsT<CComBSTR>::kOps, .ePacking = fpALWAYS});
  }

  // A required attribute: a number, a boolean (1 or 0), a text, a word of
  // the table given, or (Hex) hex text of bytes.
  template <auto pMember, bool bHex = false>
  static constexpr SqxFDT_FF_Field Attr(LPCWSTR pszLead, LPCWSTR pszName, const SqxFDT_FF_EnumEntry* pTable = nullptr) {
    return {.eKind = fkVALUE, .pszLead = pszLead, .pszName = pszName, .pfnMember = &qxff_layout::MemberOf<pMember>,
            .pValue = &qxff_layout::ValueOpsT<qxff_layout::TypeOfMember<pMember>, bHex>::kOps, .pTable = pTable,
            .ePacking = fpALWAYS};
  }
  template <auto pMember>
  static constexpr SqxFDT_FF_Field Hex(LPCWSTR pszLead, LPCWSTR pszName) { return Attr<pMember, true>(pszLead, pszName); }

  // An optional attribute and its flag: lead, attribute and trail when the
  // flag is set, nothing otherwise.
  template <auto pFlag, auto pMember, bool bHex = false>
  static constexpr SqxFDT_FF_Field Opt(LPCWSTR pszLead, LPCWSTR pszName, LPCWSTR pszTrail, EqxFF_Packing ePacking) {
    SqxFDT_FF_Field field = Attr<pMember, bHex>(pszLead, pszName);
    field.pszTrail = pszTrail;
    return qxff_layout::Optional(field, &qxff_layout::MemberOf<pFlag>, ePacking);
  }
  template <auto pFlag, auto pMember>
  static constexpr SqxFDT_FF_Field OptHex(LPCWSTR pszLead, LPCWSTR pszName, LPCWSTR pszTrail, EqxFF_Packing ePacking) {
    return Opt<pFlag, pMember, true>(pszLead, pszName, pszTrail, ePacking);
  }

  // A nested record, required; OptChild: with its flag, and a text of its
  // own when it is not there; Alt: one alternative of a choice.
  template <auto pMember>
  static constexpr SqxFDT_FF_Field Child(LPCWSTR pszLead, BYTE nFlags = 0) {
    return {.eKind = fkCHILD, .pszLead = pszLead, .pfnMember = &qxff_layout::MemberOf<pMember>,
            .pFields = qxff_layout::TypeOfMember<pMember>::kFields, .ePacking = fpALWAYS, .nFlags = nFlags};
  }
  template <auto pFlag, auto pMember>
  static constexpr SqxFDT_FF_Field OptChild(LPCWSTR pszLead, LPCWSTR pszAbsent, EqxFF_Packing ePacking) {
    SqxFDT_FF_Field field = Child<pMember>(pszLead);
    field.pszAbsent = pszAbsent;
    return qxff_layout::Optional(field, &qxff_layout::MemberOf<pFlag>, ePacking);
  }
  template <auto pFlag, auto pMember>
  static constexpr SqxFDT_FF_Field Alt() {
    SqxFDT_FF_Field field = OptChild<pFlag, pMember>(L"", L"", fpFLAG_FIRST);
    field.eKind = fkALTERNATIVE;
    return field;
  }

  // The entries of a vector, each followed by the trail, and the count of
  // the entries held; the count the document states, when it states one, is
  // a field of its own that the list is checked against.
  template <auto pCount, auto pVector, auto pStated = nullptr>
  static constexpr SqxFDT_FF_Field List(LPCWSTR pszTrail, BYTE nFlags) {
    using TEntry = typename qxff_layout::TypeOfMember<pVector>::value_type;
    return {.eKind = fkLIST, .pszTrail = pszTrail, .pfnMember = &qxff_layout::MemberOf<pVector>,
            .pfnFlag = &qxff_layout::MemberOf<pCount>, .pfnStated = qxff_layout::MemberOrNull<pStated>(),
            .pList = &qxff_layout::ListOpsT<TEntry>::kOps, .pFields = TEntry::kFields, .ePacking = fpALWAYS,
            .nFlags = nFlags};
  }
};

// ---- the writer, the reader and the packer ----

// True when the path selects a node under pNode.
inline bool HasNode(IXMLDOMNode* pNode, LPCWSTR pszPath) {
  CComPtr<IXMLDOMNode> spFound;
  return pNode && SUCCEEDED(pNode->selectSingleNode(CComBSTR(pszPath), &spFound)) && spFound;
}

namespace qxff_layout {

inline bool& Flag(const SqxFDT_FF_Field& f, CqxFDT_RecordPacker& r) { return *static_cast<bool*>(f.pfnFlag(r)); }
inline DWORD& Count(const SqxFDT_FF_Field& f, CqxFDT_RecordPacker& r) { return *static_cast<DWORD*>(f.pfnFlag(r)); }
inline CqxFDT_RecordPacker& Nested(const SqxFDT_FF_Field& f, CqxFDT_RecordPacker& r) {
  return *static_cast<CqxFDT_RecordPacker*>(f.pfnMember(r));
}

inline bool WriteFields(const SqxFDT_FF_Field* pFields, CqxFDT_RecordPacker& r, BSTR bsRef, std::wstring& text);

// The value as name="value", or as <element name="value" /> for "element/@name".
inline bool WriteValue(const SqxFDT_FF_Field& f, CqxFDT_RecordPacker& r, std::wstring& text) {
  const LPCWSTR pszAttribute = std::wcsstr(f.pszName, L"/@");
  if (pszAttribute) text.append(L"<").append(f.pszName, pszAttribute - f.pszName).append(L" ");
  text.append(pszAttribute ? pszAttribute + 2 : f.pszName).append(L"=\"");
  if (!f.pValue->pfnWrite(f.pfnMember(r), f.pTable, text)) return false;
  text += pszAttribute ? L"\" />" : L"\"";
  return true;
}

// The reference the record is written with; one held in a member is kept.
inline void WriteReference(const SqxFDT_FF_Field& f, CqxFDT_RecordPacker& r, BSTR bsRef, std::wstring& text) {
  CComBSTR* pbsHeld = f.pfnMember ? static_cast<CComBSTR*>(f.pfnMember(r)) : nullptr;
  if (pbsHeld && pbsHeld->m_str != bsRef) *pbsHeld = bsRef;
  text.append(L"fftypes:communicationReference=\"").append(XmlEscape(bsRef)).append(L"\"");
}

// The first `count` entries (all with ffALL_ENTRIES), each with the trail.
inline bool WriteList(const SqxFDT_FF_Field& f, CqxFDT_RecordPacker& r, std::wstring& text) {
  size_t i = 0;
  for (; (f.nFlags & ffALL_ENTRIES) || i < Count(f, r); ++i) {
    CqxFDT_RecordPacker* pEntry = f.pList->pfnAt(f.pfnMember(r), i);
    if (!pEntry) break;
    if (!QXFDT_ASSERT(WriteFields(f.pFields, *pEntry, nullptr, text))) return false;
    text += f.pszTrail;
  }
  return !(f.nFlags & ffSOME_ENTRY) || QXFDT_ASSERT(0 < i);
}

// Of a run of alternatives, the first set one; pF is left on the run's last.
inline const SqxFDT_FF_Field* Chosen(const SqxFDT_FF_Field*& pF, CqxFDT_RecordPacker& r) {
  const SqxFDT_FF_Field* pChosen = nullptr;
  for (;; ++pF) {
    if (!pChosen && Flag(*pF, r)) pChosen = pF;
    if (pF[1].eKind != fkALTERNATIVE) return pChosen;
  }
}

// Appends the record's element.
inline bool WriteFields(const SqxFDT_FF_Field* pFields, CqxFDT_RecordPacker& r, BSTR bsRef, std::wstring& text) {
  text.append(pFields->pszLead).append(L"<").append(pFields->pszName);
  for (const SqxFDT_FF_Field* pF = pFields + 1;; ++pF) {
    const SqxFDT_FF_Field* pChosen = pF->eKind == fkALTERNATIVE ? Chosen(pF, r) : pF;
    if (!pChosen) return QXFDT_ASSERT(!"not initialized correctly!");
    const SqxFDT_FF_Field& f = *pChosen;
    if (f.pfnFlag && f.eKind != fkLIST && !Flag(f, r)) {
      text += f.pszAbsent;
      continue;
    }
    text += f.pszLead;
    bool bWritten = true;
    if (f.eKind == fkREFERENCE) WriteReference(f, r, bsRef, text);
    if (f.eKind == fkVALUE) bWritten = WriteValue(f, r, text);
    if (f.eKind == fkCHILD || f.eKind == fkALTERNATIVE) bWritten = WriteFields(f.pFields, Nested(f, r), nullptr, text);
    if (f.eKind == fkLIST) bWritten = WriteList(f, r, text);
    if (f.eKind == fkEND && f.pszName) text.append(L"</").append(pFields->pszName).append(L">");
    if (!bWritten) return false;
    if (f.eKind != fkLIST) text += f.pszTrail;
    if (f.eKind == fkEND) return true;
  }
}

// The nIndex-th child of the record's element name under the parent.
inline bool ReadChild(const SqxFDT_FF_Field* pFields, CqxFDT_RecordPacker& r, IXMLDOMNode* pParent, LONG nIndex,
                      BYTE nFlags) {
  QXFDT_CHECK(0 != pParent, false);
  CComPtr<IXMLDOMNodeList> spList;
  CComPtr<IXMLDOMNode> spNode;
  LONG nCount = 0;
  if (SUCCEEDED(pParent->selectNodes(CComBSTR(pFields->pszName), &spList)) && spList &&
      SUCCEEDED(spList->get_length(&nCount)) && nIndex < nCount)
    spList->get_item(nIndex, &spNode);
  if (!spNode) return (pFields->nFlags & ffREQUIRED) && QXFDT_ASSERT(!"spNode");
  if ((nFlags & ffLAST_OF_NAME) && !QXFDT_ASSERT(nIndex + 1 == nCount)) return false;
  return ReadFields(pFields, r, spNode, nullptr);
}

// A nested record; children of one name are read in document order. An
// optional part that is there but cannot be read fails the reader.
inline bool ReadNested(const SqxFDT_FF_Field* pF, const SqxFDT_FF_Field* pFirst, CqxFDT_RecordPacker& r,
                       IXMLDOMNode* pNode) {
  if (pF->pfnFlag) {
    bool& bValid = Flag(*pF, r);
    bValid = ReadChild(pF->pFields, Nested(*pF, r), pNode, 0, 0);
    return bValid || QXFDT_ASSERT(!HasNode(pNode, pF->pFields->pszName));
  }
  LONG nIndex = 0;
  for (const SqxFDT_FF_Field* pBefore = pFirst; pBefore != pF; ++pBefore)
    nIndex += pBefore->eKind == fkCHILD && pBefore->pFields == pF->pFields;
  return QXFDT_ASSERT(ReadChild(pF->pFields, Nested(*pF, r), pNode, nIndex, pF->nFlags));
}

// The reference, into the out parameter, or into a member and copied there.
inline bool ReadReference(const SqxFDT_FF_Field& f, CqxFDT_RecordPacker& r, IXMLDOMNode* pNode, BSTR* pbsRef) {
  CComBSTR* pbsHeld = f.pfnMember ? static_cast<CComBSTR*>(f.pfnMember(r)) : nullptr;
  BSTR* pbsInto = pbsHeld ? &pbsHeld->m_str : pbsRef;
  SysFreeString(*pbsInto);
  *pbsInto = nullptr;
  QXFF_READ(pbsInto, pNode, L"@fftypes:communicationReference");
  if (!pbsHeld) return true;
  SysFreeString(*pbsRef);
  *pbsRef = nullptr;
  return QXFDT_ASSERT(SUCCEEDED(pbsHeld->CopyTo(pbsRef)));
}

inline bool ReadField(const SqxFDT_FF_Field* pF, const SqxFDT_FF_Field* pFirst, CqxFDT_RecordPacker& r,
                      IXMLDOMNode* pNode, BSTR* pbsRef) {
  const SqxFDT_FF_Field& f = *pF;
  switch (f.eKind) {
    case fkREFERENCE: return ReadReference(f, r, pNode, pbsRef);
    case fkCHILD: case fkALTERNATIVE: return ReadNested(pF, pFirst, r, pNode);
    case fkLIST: {
      if (!f.pList->pfnRead(f.pfnMember(r), Count(f, r), f.pFields, pNode)) return false;
      // A stated count other than the entries held is traced and accepted.
      if (f.pfnStated) QXFDT_ASSERT(*static_cast<DWORD*>(f.pfnStated(r)) == Count(f, r));
      return true;
    }
    case fkVALUE: {
      const std::wstring path = std::wcschr(f.pszName, L'/') ? std::wstring(f.pszName) : L"@" + std::wstring(f.pszName);
      return QXFDT_ASSERT(SUCCEEDED(f.pValue->pfnRead(f.pfnMember(r), f.pfnFlag ? &Flag(f, r) : nullptr, pNode,
                                                      CComBSTR(path.c_str()), f.pTable)));
    }
    default: return true;
  }
}

inline bool PackValue(const SqxFDT_FF_Field& f, CqxFDT_RecordPacker& r) {
  if (f.eKind == fkLIST) return f.pList->pfnPack(r, Count(f, r), f.pfnMember(r));
  return f.pValue ? f.pValue->pfnPack(r, f.pfnMember(r)) : r.Pack(Nested(f, r));
}

}  // namespace qxff_layout

// Reads the record's fields from its own node; a transaction's reference
// goes to pbsRef. A choice reads every alternative: at least one is there,
// and every one that is there can be read.
inline bool ReadFields(const SqxFDT_FF_Field* pFields, CqxFDT_RecordPacker& r, IXMLDOMNode* pNode, BSTR* pbsRef) {
  QXFDT_CHECK(0 != pNode, false);
  bool bAnyChosen = false;
  bool bAllRead = true;
  for (const SqxFDT_FF_Field* pF = pFields + 1; pF->eKind != fkEND; ++pF) {
    const bool bRead = qxff_layout::ReadField(pF, pFields, r, pNode, pbsRef);
    if (pF->eKind != fkALTERNATIVE && !bRead) return false;
    if (pF->eKind != fkALTERNATIVE) continue;
    bAllRead = bRead && bAllRead;
    bAnyChosen = bAnyChosen || qxff_layout::Flag(*pF, r);
    if (pF[1].eKind != fkALTERNATIVE && !(bAnyChosen && bAllRead)) return false;
  }
  return true;
}

// The element's text into a new BSTR; false, with nothing written, when a
// field cannot be written. A text too long for the formatter is refused as
// the formatter refuses it.
inline bool WriteRecord(const SqxFDT_FF_Field* pFields, CqxFDT_RecordPacker& r, BSTR bsRef, BSTR* pbsReturn) {
  std::wstring text;
  return qxff_layout::WriteFields(pFields, r, bsRef, text) && FormatFFText(pbsReturn, L"%s", text);
}

// Packs, counts or unpacks the fields, rank by rank. An optional packs its
// flag, then its value as its packing says.
inline bool PackRecord(const SqxFDT_FF_Field* pFields, CqxFDT_RecordPacker& r) {
  for (BYTE nRank = 0; nRank < 3; ++nRank) {
    for (const SqxFDT_FF_Field* pF = pFields + 1; pF->eKind != fkEND; ++pF) {
      const SqxFDT_FF_Field& f = *pF;
      if (f.ePacking == fpNONE) continue;
      const bool bOptional = f.pfnFlag && f.eKind != fkLIST;
      if (bOptional && f.nRank == nRank && !r.Pack(qxff_layout::Flag(f, r))) return false;
      const bool bSet = bOptional && qxff_layout::Flag(f, r);
      const bool bValueNow = f.ePacking == fpFLAG_FIRST ? bSet && f.nRank + 1 == nRank
                                                        : f.nRank == nRank && (f.ePacking == fpALWAYS || bSet);
      if (bValueNow && !qxff_layout::PackValue(f, r)) return false;
    }
  }
  return true;
}

// Records that cross a thread queue or an interface as one VARIANT derive
// from CqxVAPacker. A record packs into a one-dimensional VT_ARRAY|VT_VARIANT
// with one element per member, in the order its Serialize visits them, and
// unpacks from it again with an exact type check per element. Nothing else
// (no names, no version) is stored.
//
// A derived record overrides Serialize() and calls CqxVAPacker::Serialize
// for each member in declaration order (or brings the overloads in with
// `using CqxVAPacker::Serialize;`), returning false as soon as one fails:
//
//   bool Serialize() override {
//     return CqxVAPacker::Serialize(m_dwId) && CqxVAPacker::Serialize(m_bsName);
//   }
//
// LONG is int here, so one overload serves both; a 64-bit `long` member has
// no overload on purpose.
//
// CqxFDT_RecordPacker adds the member helpers (Pack, PackAll, PackIf,
// PackList) that the document records use.
#pragma once

#include <cstring>
#include <type_traits>
#include <utility>
#include <vector>

#include "atl/atlcomcli.h"
#include "qxFDT_Trace.h"

enum EqxPackerMode { pmCOUNT = 0, pmPACK = 1, pmUNPACK = 2 };

class CqxVAPacker {
 public:
  CqxVAPacker() : m_dwMode(pmCOUNT), m_dwIndex(0), m_psa(nullptr) {}
  CqxVAPacker(const CqxVAPacker&) : CqxVAPacker() {}
  CqxVAPacker& operator=(const CqxVAPacker&) { return *this; }
  virtual ~CqxVAPacker() {}

  // Visits every member once, in declaration order.
  virtual bool Serialize() = 0;

  void InitSerialize(DWORD dwMode, SAFEARRAY* psa) {
    m_dwMode = dwMode;
    m_dwIndex = 0;
    m_psa = psa;
  }

  bool ToVariant(VARIANT* pVal);
  bool FromVariant(VARIANT vVal);

  bool Serialize(bool& bMember);
  bool Serialize(BYTE& byMember);
  bool Serialize(WORD& wMember);
  bool Serialize(short& nMember);
  bool Serialize(int& nMember);
  bool Serialize(DWORD& dwMember);
  bool Serialize(CComBSTR& bsMember);
  bool Serialize(CComVariant& vMember);
  bool Serialize(CqxVAPacker* pRecord);

 protected:
  DWORD m_dwMode;
  DWORD m_dwIndex;
  SAFEARRAY* m_psa;  // not owned

 private:
  bool CountMember() {
    ++m_dwIndex;
    return true;
  }
  // Moves vVal into the element at the index.
  bool PutMember(VARIANT& vVal) {
    LONG lIndex = static_cast<LONG>(m_dwIndex);
    VARIANT* pSlot = nullptr;
    HRESULT hRes = m_psa ? SafeArrayPtrOfIndex(m_psa, &lIndex, reinterpret_cast<void**>(&pSlot)) : E_UNEXPECTED;
    if (!QXFDT_ASSERT(SUCCEEDED(hRes))) {
      VariantClear(&vVal);
      return false;
    }
    VariantClear(pSlot);
    std::memcpy(static_cast<void*>(pSlot), &vVal, sizeof(VARIANT));
    vVal.vt = VT_EMPTY;
    ++m_dwIndex;
    return true;
  }
  HRESULT GetMember(VARIANT* pvVal) {
    LONG lIndex = static_cast<LONG>(m_dwIndex);
    return m_psa ? SafeArrayGetElement(m_psa, &lIndex, pvVal) : E_UNEXPECTED;
  }
};

// One scalar member: counted, packed as a VARIANT of VTNAME, or unpacked
// from an element of exactly that type.
#define QXFDT_PACKER_SCALAR(Type, VTNAME, Field, PackedValue, UnpackedValue)     \
  inline bool CqxVAPacker::Serialize(Type& rMember) {                           \
    if (m_dwMode == pmCOUNT) return CountMember();                              \
    if (m_dwMode == pmPACK) {                                                   \
      VARIANT vVal;                                                             \
      vVal.vt = VTNAME;                                                         \
      vVal.llVal = 0;                                                           \
      vVal.Field = PackedValue;                                                 \
      return PutMember(vVal);                                                   \
    }                                                                           \
    CComVariant vVal;                                                           \
    HRESULT hRes = GetMember(&vVal);                                            \
    if (!QXFDT_ASSERT(SUCCEEDED(hRes) && VTNAME == V_VT(&vVal))) return false;  \
    rMember = UnpackedValue;                                                    \
    ++m_dwIndex;                                                                \
    return true;                                                                \
  }

QXFDT_PACKER_SCALAR(bool, VT_BOOL, boolVal, rMember ? VARIANT_TRUE : VARIANT_FALSE, vVal.boolVal != 0)
QXFDT_PACKER_SCALAR(BYTE, VT_UI1, bVal, rMember, vVal.bVal)
QXFDT_PACKER_SCALAR(WORD, VT_UI2, uiVal, rMember, vVal.uiVal)
QXFDT_PACKER_SCALAR(short, VT_I2, iVal, rMember, vVal.iVal)
QXFDT_PACKER_SCALAR(int, VT_I4, lVal, rMember, vVal.lVal)
QXFDT_PACKER_SCALAR(DWORD, VT_UI4, ulVal, rMember, vVal.ulVal)
#undef QXFDT_PACKER_SCALAR

inline bool CqxVAPacker::Serialize(CComBSTR& bsMember) {
  if (m_dwMode == pmCOUNT) return CountMember();
  if (m_dwMode == pmPACK) {
    VARIANT vVal;
    vVal.vt = VT_BSTR;
    vVal.bstrVal = bsMember.Copy();
    if (!vVal.bstrVal && bsMember.m_str) return false;
    return PutMember(vVal);
  }
  CComVariant vVal;
  HRESULT hRes = GetMember(&vVal);
  if (!QXFDT_ASSERT(SUCCEEDED(hRes) && VT_BSTR == V_VT(&vVal))) return false;
  bsMember.Attach(vVal.bstrVal);
  vVal.vt = VT_EMPTY;
  ++m_dwIndex;
  return true;
}

inline bool CqxVAPacker::Serialize(CComVariant& vMember) {
  if (m_dwMode == pmCOUNT) return CountMember();
  if (m_dwMode == pmPACK) {
    VARIANT vVal;
    VariantInit(&vVal);
    HRESULT hRes = VariantCopy(&vVal, &vMember);
    if (!QXFDT_ASSERT(SUCCEEDED(hRes))) return false;
    return PutMember(vVal);
  }
  CComVariant vVal;
  HRESULT hRes = GetMember(&vVal);
  if (!QXFDT_ASSERT(SUCCEEDED(hRes))) return false;
  vMember = std::move(vVal);
  ++m_dwIndex;
  return true;
}

// A nested record counts as one element; it packs into its own array.
inline bool CqxVAPacker::Serialize(CqxVAPacker* pRecord) {
  if (m_dwMode == pmCOUNT) return CountMember();
  if (!QXFDT_ASSERT(0 != pRecord)) return false;
  if (m_dwMode == pmPACK) {
    VARIANT vVal;
    VariantInit(&vVal);
    if (!pRecord->ToVariant(&vVal)) return false;
    return PutMember(vVal);
  }
  CComVariant vVal;
  HRESULT hRes = GetMember(&vVal);
  if (!QXFDT_ASSERT(SUCCEEDED(hRes))) return false;
  if (!pRecord->FromVariant(vVal)) return false;
  ++m_dwIndex;
  return true;
}

inline bool CqxVAPacker::ToVariant(VARIANT* pVal) {
  QXFDT_TRACE_METHOD(L"CqxVAPacker::ToVariant");
  QXFDT_CHECK(pVal, false);
  InitSerialize(pmCOUNT, nullptr);
  if (!Serialize()) return false;
  SAFEARRAY* psa = SafeArrayCreateVector(VT_VARIANT, 0, m_dwIndex);
  QXFDT_CHECK(psa, false);
  InitSerialize(pmPACK, psa);
  bool bFilled = Serialize();
  InitSerialize(pmCOUNT, nullptr);
  HRESULT hRes = bFilled ? VariantClear(pVal) : S_OK;
  if (!bFilled || !QXFDT_ASSERT(SUCCEEDED(hRes))) {
    SafeArrayDestroy(psa);
    return false;
  }
  pVal->vt = VT_ARRAY | VT_VARIANT;
  pVal->parray = psa;
  return true;
}

inline bool CqxVAPacker::FromVariant(VARIANT vVal) {
  QXFDT_TRACE_METHOD(L"CqxVAPacker::FromVariant");
  QXFDT_CHECK((VT_ARRAY | VT_VARIANT) == V_VT(&vVal), false);
  QXFDT_CHECK(0 != vVal.parray && 1 == vVal.parray->cDims, false);
  InitSerialize(pmUNPACK, vVal.parray);
  bool bSuccess = Serialize();
  InitSerialize(pmCOUNT, nullptr);
  return bSuccess;
}

// A VT_ARRAY|VT_VARIANT with one element per record, each the record's own
// packed array.
template <class TRecord>
HRESULT PackVector(std::vector<TRecord> vecRecords, VARIANT* pvList) {
  QXFDT_TRACE_METHOD(L"PackVector");
  QXFDT_CHECK(pvList, E_POINTER);
  SAFEARRAY* psa = SafeArrayCreateVector(VT_VARIANT, 0, static_cast<ULONG>(vecRecords.size()));
  QXFDT_CHECK(psa, E_OUTOFMEMORY);
  for (size_t i = 0; i < vecRecords.size(); ++i) {
    CComVariant vTemp;
    bool bSuccess = vecRecords[i].ToVariant(&vTemp);
    LONG lIndex = static_cast<LONG>(i);
    HRESULT hRes = bSuccess ? SafeArrayPutElement(psa, &lIndex, &vTemp) : E_FAIL;
    if (!QXFDT_ASSERT(bSuccess) || !QXFDT_ASSERT(SUCCEEDED(hRes))) {
      SafeArrayDestroy(psa);
      return E_FAIL;
    }
  }
  HRESULT hRes = VariantClear(pvList);
  if (FAILED(hRes)) {
    SafeArrayDestroy(psa);
    return hRes;
  }
  pvList->vt = VT_ARRAY | VT_VARIANT;
  pvList->parray = psa;
  return S_OK;
}

// Replaces the vector's records with those of a packed vector; VT_EMPTY is
// an empty vector. Records read before a failure stay in the vector.
template <class TRecord>
HRESULT UnpackVector(std::vector<TRecord>& vecRecords, VARIANT vList) {
  QXFDT_TRACE_METHOD(L"UnpackVector");
  vecRecords.clear();
  if (vList.vt == VT_EMPTY) return S_OK;
  QXFDT_CHECK((VT_ARRAY | VT_VARIANT) == V_VT(&vList), E_INVALIDARG);
  SAFEARRAY* psa = vList.parray;
  QXFDT_CHECK(0 != psa && 1 == psa->cDims, E_INVALIDARG);
  const ULONG nCount = psa->rgsabound[0].cElements;
  const LONG lLower = psa->rgsabound[0].lLbound;
  for (ULONG i = 0; i < nCount; ++i) {
    LONG lIndex = lLower + static_cast<LONG>(i);
    CComVariant vElement;
    HRESULT hRes = SafeArrayGetElement(psa, &lIndex, &vElement);
    QXFDT_CHECK(SUCCEEDED(hRes), hRes);
    TRecord record;
    bool bSuccess = record.FromVariant(vElement);
    QXFDT_CHECK(bSuccess, E_FAIL);
    vecRecords.push_back(std::move(record));
  }
  return S_OK;
}

// The packer with the member helpers every record uses. Adds no virtual
// operation, so the records keep the slot order of their bases.
class CqxFDT_RecordPacker : public CqxVAPacker {
 public:
  bool IsUnpacking() const { return m_dwMode == pmUNPACK; }

  // One member: scalar, text, VARIANT, enumeration (as an unsigned 32-bit
  // number), signed byte (as its byte) or nested record.
  template <class T>
  bool Pack(T& rMember) {
    if constexpr (std::is_base_of_v<CqxVAPacker, T>) {
      return CqxVAPacker::Serialize(static_cast<CqxVAPacker*>(&rMember));
    } else if constexpr (std::is_enum_v<T>) {
      DWORD dwValue = static_cast<DWORD>(rMember);
      if (!CqxVAPacker::Serialize(dwValue)) return false;
      rMember = static_cast<T>(dwValue);
      return true;
    } else if constexpr (std::is_same_v<T, signed char>) {
      BYTE byValue = static_cast<BYTE>(rMember);
      if (!CqxVAPacker::Serialize(byValue)) return false;
      rMember = static_cast<signed char>(byValue);
      return true;
    } else {
      return CqxVAPacker::Serialize(rMember);
    }
  }

  // Every member in order; the first failure ends the visit.
  template <class... T>
  bool PackAll(T&... rMembers) {
    return (Pack(rMembers) && ...);
  }

  // An optional value, visited only while its flag is set (the flag is
  // visited before it, so unpacking knows).
  template <class T>
  bool PackIf(bool bValid, T& rMember) {
    return !bValid || Pack(rMember);
  }

  // A list: its count, then each entry as a nested record. Packing writes
  // the entries held; unpacking rebuilds the vector from the count and
  // stops at the first element that is missing or does not unpack.
  template <class TRecord>
  bool PackList(DWORD& dwCount, std::vector<TRecord>& vecEntries) {
    if (!IsUnpacking()) dwCount = static_cast<DWORD>(vecEntries.size());
    if (!Pack(dwCount)) return false;
    if (!IsUnpacking()) {
      for (TRecord& entry : vecEntries)
        if (!Pack(entry)) return false;
      return true;
    }
    vecEntries.clear();
    for (DWORD d = 0; d < dwCount; ++d) {
      TRecord entry;
      if (!Pack(entry)) return false;
      vecEntries.push_back(std::move(entry));
    }
    return true;
  }

 protected:
  // Elements of the array being unpacked that are still to be read.
  DWORD RemainingElements() const {
    if (!m_psa || m_psa->cDims != 1) return 0;
    const ULONG nCount = m_psa->rgsabound[0].cElements;
    return m_dwIndex < nCount ? nCount - m_dwIndex : 0;
  }
};

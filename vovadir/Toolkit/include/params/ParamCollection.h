// The parameter table: ParInfo, one parameter with its description, value and
// status, and CParamCollection, the records ordered by parameter id. Also the
// two small records that carry parameter information to the DTM thread.
#pragma once

#include <algorithm>
#include <array>
#include <map>
#include <mutex>
#include <type_traits>
#include <vector>

#include "atl/atlexcept.h"
#include "kernel/modules.h"
#include "kernel/resources.h"
#include "oleaut/oleauto.h"
#include "qxFDT_Interfaces.h"
#include "qxFDT_Serialization.h"
#include "qxFDT_Trace.h"

// No parameter.
#define QXFDT_NO_PARAMETER 0xFFFFFFFFu

// Attribute bits: each selects one member of a ParInfo.
#define PARATTR_MODE 0x000001u
#define PARATTR_ADDRESS 0x000002u
#define PARATTR_NAME 0x000004u
#define PARATTR_NAMEID 0x000008u
#define PARATTR_TYPE 0x000010u
#define PARATTR_MIN 0x000020u
#define PARATTR_MAX 0x000040u
#define PARATTR_VALUE 0x000080u
#define PARATTR_DEFAULT 0x000100u
#define PARATTR_PERSISTENT 0x000200u
#define PARATTR_0400 0x000400u
#define PARATTR_0800 0x000800u
#define PARATTR_1000 0x001000u
#define PARATTR_2000 0x002000u
#define PARATTR_STATUS 0x004000u
#define PARATTR_TEXT8000 0x008000u
#define PARATTR_ENUMRANGE 0x010000u
#define PARATTR_VALUETYPE 0x020000u
#define PARATTR_UNIT 0x040000u
#define PARATTR_RELATION 0x080000u
#define PARATTR_DISPLAYNAME 0x100000u
#define PARATTR_CACHEVALUE 0x200000u
#define PARATTR_400000 0x400000u
#define PARATTR_PRIVATEPROPS 0x800000u
#define PARATTR_ALL 0x7FFFFFFFu

// Value kinds (m_wValueType).
#define VALTYPE_DEFAULT 0
#define VALTYPE_ENUMERATION 1
#define VALTYPE_BITENUMERATION 2

// Status bits (m_dwStatus).
#define PS_HANDLED 0x0001u        // cleared or set by the handling relation
#define PS_CHANGED 0x0002u        // changed in the table, not yet written to the device
#define PS_INVALID 0x0004u        // invalid value or definition
#define PS_NOT_VALIDATED 0x0008u  // definition texts did not convert; not validated
#define PS_READ 0x0010u           // read from the device
#define PS_WRITE 0x0020u          // written to the device
#define PS_TRANSFER 0x0040u       // takes part in upload and download
#define PS_TRANSIENT 0x0100u      // changed since the last load
#define PS_DEVICE_PENDING 0x0400u // a device parameter not yet answered by the device
#define PS_STANDARD 113u          // 0x71: what most definitions carry

// A per-parameter access action: gets the owner's handler interface and the id.
typedef HRESULT (*PFN_QXFDT_PARAM_ACTION)(IqxFdtParameterHandler4* pHandler, DWORD dwParID);
#define QXFDT_PARAM_ACTION_COUNT 6

namespace qxfdt_detail {

// The module whose resources hold the parameter names: the one this code is in.
inline HINSTANCE ParamNameModule() {
  HMODULE hModule = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&ParamNameModule), &hModule);
  return hModule;
}

inline BSTR CopyBstr(BSTR bs) {
  if (!bs) return nullptr;
  BSTR bsCopy = SysAllocStringByteLen(reinterpret_cast<LPCSTR>(bs), SysStringByteLen(bs));
  if (!bsCopy) AtlThrow(E_OUTOFMEMORY);
  return bsCopy;
}

// Copies into a member that already holds VT_EMPTY or a value; a failure
// leaves VT_ERROR with the code and is raised.
inline void CopyVariantMember(VARIANT* pvDest, const VARIANT* pvSrc) {
  HRESULT hRes = VariantCopy(pvDest, pvSrc);
  if (FAILED(hRes)) {
    VariantClear(pvDest);
    pvDest->vt = VT_ERROR;
    pvDest->scode = hRes;
    AtlThrow(hRes);
  }
}

}  // namespace qxfdt_detail

// One parameter. A record owns its strings and VARIANTs; copies are deep.
class ParInfo {
 public:
  ParInfo() {
    for (VARIANT* pv : Variants()) VariantInit(pv);
    for (PFN_QXFDT_PARAM_ACTION& pfn : m_adwActionInfo) pfn = nullptr;
  }

  // A record from field values (the default goes to the cache value too);
  // values and limits are converted to vtType, and a name id loads the name.
  ParInfo(DWORD dwMode, DWORD dwParID, VARIANT vAddress, BSTR bsName, DWORD dwNameID, VARTYPE vtType,
          VARIANT vMinValue, VARIANT vMaxValue, VARIANT vDefaultValue, VARIANT vValue, BOOL bPersistent,
          DWORD dwStatus, DWORD dwAttr0400, DWORD dwAttr0800, BSTR bsAttr1000, DWORD dwAttr2000, BSTR bsText8000,
          WORD wValueType, VARIANT vEnumRange, VARIANT vUnit, VARIANT vRelation,
          const PFN_QXFDT_PARAM_ACTION* ppfnActions, BSTR bsDisplayName, DWORD dwExtra, VARIANT vAttr400000,
          VARIANT vAttr800000)
      : ParInfo() {
    m_dwMode = dwMode;
    m_dwParID = dwParID;
    m_bsDisplayName = qxfdt_detail::CopyBstr(bsDisplayName);
    qxfdt_detail::CopyVariantMember(&m_vAddress, &vAddress);
    m_bsName = qxfdt_detail::CopyBstr(bsName);
    m_dwNameID = dwNameID;
    m_bsText8000 = qxfdt_detail::CopyBstr(bsText8000);
    m_vtType = vtType;
    m_wValueType = wValueType;
    qxfdt_detail::CopyVariantMember(&m_vMinValue, &vMinValue);
    qxfdt_detail::CopyVariantMember(&m_vMaxValue, &vMaxValue);
    qxfdt_detail::CopyVariantMember(&m_vDefaultValue, &vDefaultValue);
    qxfdt_detail::CopyVariantMember(&m_vValue, &vValue);
    qxfdt_detail::CopyVariantMember(&m_vCacheValue, &vDefaultValue);
    qxfdt_detail::CopyVariantMember(&m_vEnumRange, &vEnumRange);
    m_bPersistent = bPersistent;
    m_dwStatus = dwStatus;
    m_dwAttr0400 = dwAttr0400;
    m_dwAttr0800 = dwAttr0800;
    m_bsAttr1000 = qxfdt_detail::CopyBstr(bsAttr1000);
    m_dwAttr2000 = dwAttr2000;
    qxfdt_detail::CopyVariantMember(&m_vUnit, &vUnit);
    qxfdt_detail::CopyVariantMember(&m_vRelation, &vRelation);
    if (ppfnActions)
      for (int i = 0; i < QXFDT_PARAM_ACTION_COUNT; ++i) m_adwActionInfo[i] = ppfnActions[i];
    m_dwExtra = dwExtra;
    qxfdt_detail::CopyVariantMember(&m_vAttr400000, &vAttr400000);
    qxfdt_detail::CopyVariantMember(&m_vAttr800000, &vAttr800000);
    ConvertToType();
    LoadNameFromResources();
    if (SysStringLen(m_bsDisplayName) == 0 && SysStringLen(m_bsName) != 0) {
      SysFreeString(m_bsDisplayName);
      m_bsDisplayName = qxfdt_detail::CopyBstr(m_bsName);
    }
  }

  ParInfo(const ParInfo& other) : ParInfo() { CopyFrom(other); }
  ParInfo& operator=(const ParInfo& other) {
    if (this != &other) {
      Release();
      CopyFrom(other);
    }
    return *this;
  }
  virtual ~ParInfo() { Release(); }

  DWORD m_dwMode = 0;
  DWORD m_dwParID = QXFDT_NO_PARAMETER;
  BSTR m_bsDisplayName = nullptr;
  VARIANT m_vAddress;
  BSTR m_bsName = nullptr;
  DWORD m_dwNameID = 0;
  BSTR m_bsText8000 = nullptr;
  VARTYPE m_vtType = VT_EMPTY;
  WORD m_wValueType = VALTYPE_DEFAULT;
  VARIANT m_vMinValue;
  VARIANT m_vMaxValue;
  VARIANT m_vDefaultValue;
  VARIANT m_vValue;
  VARIANT m_vCacheValue;
  VARIANT m_vEnumRange;
  BOOL m_bPersistent = 1;
  DWORD m_dwStatus = PS_STANDARD;
  DWORD m_dwAttr0400 = 1;
  DWORD m_dwAttr0800 = 0;
  BSTR m_bsAttr1000 = nullptr;
  DWORD m_dwAttr2000 = 0;
  VARIANT m_vUnit;
  VARIANT m_vRelation;
  // Before value change, before read, before write, after value change,
  // after read, after write.
  PFN_QXFDT_PARAM_ACTION m_adwActionInfo[QXFDT_PARAM_ACTION_COUNT];
  DWORD m_dwExtra = 0;
  VARIANT m_vAttr400000;
  VARIANT m_vAttr800000;

 private:
  std::array<VARIANT*, 11> Variants() {
    return {&m_vAddress,   &m_vMinValue, &m_vMaxValue,   &m_vDefaultValue, &m_vValue,      &m_vCacheValue,
            &m_vEnumRange, &m_vUnit,     &m_vRelation,   &m_vAttr400000,   &m_vAttr800000};
  }

  // Value, cache value and default that do not convert become VT_EMPTY; a
  // limit that does not convert keeps what it had.
  void ConvertToType() {
    for (VARIANT* pv : {&m_vValue, &m_vCacheValue, &m_vMinValue, &m_vMaxValue, &m_vDefaultValue}) {
      HRESULT hRes = VariantChangeType(pv, pv, 0, m_vtType);
      if (FAILED(hRes) && pv != &m_vMinValue && pv != &m_vMaxValue) VariantClear(pv);
    }
  }

  void LoadNameFromResources() {
    if (m_dwNameID == 0) return;
    WCHAR szName[256] = {0};
    if (LoadStringW(qxfdt_detail::ParamNameModule(), m_dwNameID, szName, 256) <= 0) return;
    BSTR bsName = SysAllocString(szName);
    if (!bsName) AtlThrow(E_OUTOFMEMORY);
    SysFreeString(m_bsName);
    m_bsName = bsName;
  }

  void CopyFrom(const ParInfo& other) {
    m_dwMode = other.m_dwMode;
    m_dwParID = other.m_dwParID;
    m_dwNameID = other.m_dwNameID;
    m_vtType = other.m_vtType;
    m_wValueType = other.m_wValueType;
    m_bPersistent = other.m_bPersistent;
    m_dwStatus = other.m_dwStatus;
    m_dwAttr0400 = other.m_dwAttr0400;
    m_dwAttr0800 = other.m_dwAttr0800;
    m_dwAttr2000 = other.m_dwAttr2000;
    m_dwExtra = other.m_dwExtra;
    for (int i = 0; i < QXFDT_PARAM_ACTION_COUNT; ++i) m_adwActionInfo[i] = other.m_adwActionInfo[i];
    m_bsDisplayName = qxfdt_detail::CopyBstr(other.m_bsDisplayName);
    m_bsName = qxfdt_detail::CopyBstr(other.m_bsName);
    m_bsText8000 = qxfdt_detail::CopyBstr(other.m_bsText8000);
    m_bsAttr1000 = qxfdt_detail::CopyBstr(other.m_bsAttr1000);
    std::array<VARIANT*, 11> mine = Variants();
    std::array<VARIANT*, 11> theirs = const_cast<ParInfo&>(other).Variants();
    for (size_t i = 0; i < mine.size(); ++i) qxfdt_detail::CopyVariantMember(mine[i], theirs[i]);
  }

  void Release() {
    for (BSTR* pbs : {&m_bsDisplayName, &m_bsName, &m_bsText8000, &m_bsAttr1000}) {
      SysFreeString(*pbs);
      *pbs = nullptr;
    }
    for (VARIANT* pv : Variants()) VariantClear(pv);
  }
};

// Calls fn with the pointer to the member of ParInfo that an attribute bit
// selects and returns its result; E_FAIL for a bit that selects none. The
// readers, writers and copies of attributes all take the members from here.
template <class Fn>
HRESULT WithParamMember(DWORD dwBit, Fn&& fn) {
  switch (dwBit) {
    case PARATTR_MODE: return fn(&ParInfo::m_dwMode);
    case PARATTR_ADDRESS: return fn(&ParInfo::m_vAddress);
    case PARATTR_NAME: return fn(&ParInfo::m_bsName);
    case PARATTR_NAMEID: return fn(&ParInfo::m_dwNameID);
    case PARATTR_TYPE: return fn(&ParInfo::m_vtType);
    case PARATTR_MIN: return fn(&ParInfo::m_vMinValue);
    case PARATTR_MAX: return fn(&ParInfo::m_vMaxValue);
    case PARATTR_VALUE: return fn(&ParInfo::m_vValue);
    case PARATTR_DEFAULT: return fn(&ParInfo::m_vDefaultValue);
    case PARATTR_PERSISTENT: return fn(&ParInfo::m_bPersistent);
    case PARATTR_0400: return fn(&ParInfo::m_dwAttr0400);
    case PARATTR_0800: return fn(&ParInfo::m_dwAttr0800);
    case PARATTR_1000: return fn(&ParInfo::m_bsAttr1000);
    case PARATTR_2000: return fn(&ParInfo::m_dwAttr2000);
    case PARATTR_STATUS: return fn(&ParInfo::m_dwStatus);
    case PARATTR_TEXT8000: return fn(&ParInfo::m_bsText8000);
    case PARATTR_ENUMRANGE: return fn(&ParInfo::m_vEnumRange);
    case PARATTR_VALUETYPE: return fn(&ParInfo::m_wValueType);
    case PARATTR_UNIT: return fn(&ParInfo::m_vUnit);
    case PARATTR_RELATION: return fn(&ParInfo::m_vRelation);
    case PARATTR_DISPLAYNAME: return fn(&ParInfo::m_bsDisplayName);
    case PARATTR_CACHEVALUE: return fn(&ParInfo::m_vCacheValue);
    case PARATTR_400000: return fn(&ParInfo::m_vAttr400000);
    case PARATTR_PRIVATEPROPS: return fn(&ParInfo::m_vAttr800000);
    default: return E_FAIL;
  }
}

// The table of parameters, ascending by id. Each operation is atomic under
// the table's lock, so the frame's thread and the owner's worker may use one
// table at once; a sequence of operations is not.
class CParamCollection {
 public:
  CParamCollection() = default;
  CParamCollection(const CParamCollection&) = delete;
  CParamCollection& operator=(const CParamCollection&) = delete;
  virtual ~CParamCollection() = default;

  HRESULT AddParameter(ParInfo sParInfo);
  HRESULT DeleteParameter(DWORD dwParID);
  HRESULT Clear();
  HRESULT Count(LONG* plCount);
  HRESULT GetItemById(DWORD dwParID, ParInfo* psParInfo);
  HRESULT Item(LONG lIndex, ParInfo* psParInfo);
  HRESULT GetParamValue(DWORD dwParID, VARIANT* pvValue);
  HRESULT SetParamValue(DWORD dwParID, VARIANT vValue);
  HRESULT GetParamAttributes(DWORD dwParID, DWORD dwMask, ParInfo* psParInfo);
  HRESULT SetParamAttributes(DWORD dwParID, DWORD dwMask, ParInfo sParInfo);

  // The position of the id in ascending order, or 0xFFFFFFFF.
  DWORD GetIndexById(DWORD dwParID);
  bool HasParameter(DWORD dwParID);
  // The record's action for an access type 1-6.
  HRESULT InvokeParamAction(DWORD dwParID, DWORD dwAccessType, IqxFdtParameterHandler4* pHandler);

 private:
  ParInfo* Find(DWORD dwParID) {
    auto it = m_mapParams.lower_bound(dwParID);
    return (it != m_mapParams.end() && it->first == dwParID) ? &it->second : nullptr;
  }

  std::recursive_mutex m_lock;
  std::map<DWORD, ParInfo> m_mapParams;
  std::vector<DWORD> m_vecIds;  // the ids in ascending order, for lookups by index
};

// Copies the selected members of one record into another.
inline HRESULT CopyParamAttributes(const ParInfo& src, DWORD dwMask, ParInfo* pDest, bool bStoreOrder);

inline HRESULT CParamCollection::AddParameter(ParInfo sParInfo) {
  QXFDT_TRACE_METHOD(L"CParamCollection::AddParameter()");
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  auto result = m_mapParams.try_emplace(sParInfo.m_dwParID, sParInfo);
  if (!result.second) return S_OK;
  if (result.first->second.m_dwMode == 1) result.first->second.m_dwStatus |= PS_DEVICE_PENDING;
  m_vecIds.insert(std::lower_bound(m_vecIds.begin(), m_vecIds.end(), sParInfo.m_dwParID), sParInfo.m_dwParID);
  return S_OK;
}

inline HRESULT CParamCollection::DeleteParameter(DWORD dwParID) {
  QXFDT_TRACE_METHOD(L"CParamCollection::DeleteParameter()");
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  QXFDT_CHECK(m_mapParams.erase(dwParID) == 1, E_INVALIDARG);
  m_vecIds.erase(std::lower_bound(m_vecIds.begin(), m_vecIds.end(), dwParID));
  return S_OK;
}

inline HRESULT CParamCollection::Clear() {
  QXFDT_TRACE_METHOD(L"CParamCollection::Clear()");
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  m_mapParams.clear();
  m_vecIds.clear();
  return S_OK;
}

inline HRESULT CParamCollection::Count(LONG* plCount) {
  QXFDT_TRACE_METHOD(L"CParamCollection::Count()");
  QXFDT_CHECK(plCount != 0, E_INVALIDARG);
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  *plCount = static_cast<LONG>(m_mapParams.size());
  return S_OK;
}

inline HRESULT CParamCollection::GetItemById(DWORD dwParID, ParInfo* psParInfo) {
  QXFDT_TRACE_METHOD(L"CParamCollection::GetItemById()");
  QXFDT_CHECK(psParInfo != 0, E_INVALIDARG);
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  ParInfo* parInfo = Find(dwParID);
  QXFDT_CHECK(0 != parInfo, E_INVALIDARG);
  *psParInfo = *parInfo;
  return S_OK;
}

inline HRESULT CParamCollection::Item(LONG lIndex, ParInfo* psParInfo) {
  QXFDT_TRACE_METHOD(L"CParamCollection::Item()");
  QXFDT_CHECK(psParInfo != 0, E_INVALIDARG);
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  LONG lLength = static_cast<LONG>(m_mapParams.size());
  // A negative index is out of range as well, under the same line.
  if (!QXFDT_ASSERT_TEXT_(lIndex >= 0 && lIndex < lLength, "lIndex < lLength")) return E_INVALIDARG;
  *psParInfo = *Find(m_vecIds[static_cast<size_t>(lIndex)]);
  return S_OK;
}

inline HRESULT CParamCollection::GetParamValue(DWORD dwParID, VARIANT* pvValue) {
  QXFDT_TRACE_METHOD(L"CParamCollection::GetParamValue()");
  QXFDT_CHECK(pvValue != 0, E_INVALIDARG);
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  ParInfo* pInfo = Find(dwParID);
  QXFDT_CHECK(0 != pInfo, E_INVALIDARG);
  return VariantCopy(pvValue, &pInfo->m_vValue);
}

inline HRESULT CParamCollection::SetParamValue(DWORD dwParID, VARIANT vValue) {
  QXFDT_TRACE_METHOD(L"CParamCollection::SetParamValue()");
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  ParInfo* pInfo = Find(dwParID);
  QXFDT_CHECK(0 != pInfo, E_INVALIDARG);
  HRESULT hRes = VariantClear(&pInfo->m_vValue);
  if (FAILED(hRes)) return hRes;
  return VariantCopy(&pInfo->m_vValue, &vValue);
}

inline HRESULT CParamCollection::GetParamAttributes(DWORD dwParID, DWORD dwMask, ParInfo* psParInfo) {
  QXFDT_TRACE_METHOD(L"CParamCollection::GetParamAttributes()");
  QXFDT_CHECK(psParInfo != 0, E_INVALIDARG);
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  ParInfo* pInfo = Find(dwParID);
  QXFDT_CHECK(0 != pInfo, E_INVALIDARG);
  return CopyParamAttributes(*pInfo, dwMask, psParInfo, false);
}

inline HRESULT CParamCollection::SetParamAttributes(DWORD dwParID, DWORD dwMask, ParInfo sParInfo) {
  QXFDT_TRACE_METHOD(L"CParamCollection::SetParamAttributes()");
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  ParInfo* pInfo = Find(dwParID);
  QXFDT_CHECK(0 != pInfo, E_INVALIDARG);
  return CopyParamAttributes(sParInfo, dwMask, pInfo, true);
}

inline DWORD CParamCollection::GetIndexById(DWORD dwParID) {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  auto it = std::lower_bound(m_vecIds.begin(), m_vecIds.end(), dwParID);
  if (it == m_vecIds.end() || *it != dwParID) return QXFDT_NO_PARAMETER;
  return static_cast<DWORD>(it - m_vecIds.begin());
}

inline bool CParamCollection::HasParameter(DWORD dwParID) {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  return Find(dwParID) != nullptr;
}

inline HRESULT CParamCollection::InvokeParamAction(DWORD dwParID, DWORD dwAccessType,
                                                   IqxFdtParameterHandler4* pHandler) {
  QXFDT_TRACE_METHOD(L"CParamCollection::InvokeParamAction()");
  // Access types 1-6 in order: read starts, read ended, write starts, write
  // ended, value about to change, value changed.
  static constexpr int kActionWord[] = {1, 4, 2, 5, 0, 3};
  PFN_QXFDT_PARAM_ACTION pfnAction = nullptr;
  {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    ParInfo* pInfo = Find(dwParID);
    QXFDT_CHECK(0 != pInfo, E_INVALIDARG);
    if (dwAccessType < 1 || dwAccessType > 6) {
      QXFDT_ASSERT(false);
      return E_INVALIDARG;
    }
    pfnAction = pInfo->m_adwActionInfo[kActionWord[dwAccessType - 1]];
  }
  if (!pfnAction) return S_FALSE;
  // Called outside the lock: an action may use the table.
  HRESULT hRes = pfnAction(pHandler, dwParID);
  QXFDT_ASSERT(SUCCEEDED(hRes));
  return hRes;
}

// The selected members, VARIANTs cleared then copied. Reading copies in
// member order and stops at the first failed copy; storing follows the
// table's store order. The id is never copied.
inline HRESULT CopyParamAttributes(const ParInfo& src, DWORD dwMask, ParInfo* pDest, bool bStoreOrder) {
  auto step = [&](DWORD dwBit) -> HRESULT {
    return WithParamMember(dwBit, [&](auto pm) -> HRESULT {
      using Member = std::remove_cv_t<std::remove_reference_t<decltype(src.*pm)>>;
      if constexpr (std::is_same_v<Member, BSTR>) {
        BSTR bsCopy = qxfdt_detail::CopyBstr(src.*pm);
        SysFreeString(pDest->*pm);
        pDest->*pm = bsCopy;
        return S_OK;
      } else if constexpr (std::is_same_v<Member, VARIANT>) {
        HRESULT hRes = VariantClear(&(pDest->*pm));
        if (SUCCEEDED(hRes)) hRes = VariantCopy(&(pDest->*pm), &(src.*pm));
        return hRes;
      } else {
        pDest->*pm = src.*pm;
        return S_OK;
      }
    });
  };
  static constexpr DWORD kMemberOrder[] = {
      PARATTR_MODE,      PARATTR_DISPLAYNAME, PARATTR_ADDRESS,   PARATTR_NAME,       PARATTR_NAMEID,
      PARATTR_TEXT8000,  PARATTR_TYPE,        PARATTR_VALUETYPE, PARATTR_MIN,        PARATTR_MAX,
      PARATTR_DEFAULT,   PARATTR_VALUE,       PARATTR_CACHEVALUE, PARATTR_ENUMRANGE, PARATTR_PERSISTENT,
      PARATTR_STATUS,    PARATTR_0400,        PARATTR_0800,      PARATTR_1000,       PARATTR_2000,
      PARATTR_UNIT,      PARATTR_RELATION,    PARATTR_400000,    PARATTR_PRIVATEPROPS};
  static constexpr DWORD kStoreOrder[] = {
      PARATTR_ADDRESS,  PARATTR_NAME,       PARATTR_DISPLAYNAME, PARATTR_NAMEID,     PARATTR_MIN,
      PARATTR_MAX,      PARATTR_VALUE,      PARATTR_CACHEVALUE,  PARATTR_DEFAULT,    PARATTR_STATUS,
      PARATTR_MODE,     PARATTR_PERSISTENT, PARATTR_0400,        PARATTR_0800,       PARATTR_1000,
      PARATTR_2000,     PARATTR_TEXT8000,   PARATTR_ENUMRANGE,   PARATTR_UNIT,       PARATTR_RELATION,
      PARATTR_400000,   PARATTR_PRIVATEPROPS, PARATTR_VALUETYPE, PARATTR_TYPE};
  for (DWORD dwBit : bStoreOrder ? kStoreOrder : kMemberOrder) {
    if (!(dwMask & dwBit)) continue;
    HRESULT hRes = step(dwBit);
    if (FAILED(hRes)) return hRes;
  }
  return S_OK;
}

// What the DTM thread gets to show an online parameter: two texts and a flag.
struct SOnlineParamData : public CqxVAPacker {
  SOnlineParamData() = default;
  SOnlineParamData(LPCWSTR pszFirst, LPCWSTR pszSecond) : m_bsFirst(pszFirst), m_bsSecond(pszSecond) {
    if ((pszFirst && !m_bsFirst) || (pszSecond && !m_bsSecond)) AtlThrow(E_OUTOFMEMORY);
  }
  bool Serialize() override {
    return CqxVAPacker::Serialize(m_bsFirst) && CqxVAPacker::Serialize(m_bsSecond) && CqxVAPacker::Serialize(m_bFlag);
  }
  CComBSTR m_bsFirst;
  CComBSTR m_bsSecond;
  bool m_bFlag = false;
};

// A parameter id with its update setting.
struct SParamUpdateInfo : public CqxVAPacker {
  SParamUpdateInfo() = default;
  SParamUpdateInfo(DWORD dwParID, DWORD dwUpdate) : m_dwParID(dwParID), m_dwUpdate(dwUpdate) {}
  bool Serialize() override { return CqxVAPacker::Serialize(m_dwParID) && CqxVAPacker::Serialize(m_dwUpdate); }
  DWORD m_dwParID = 0;
  DWORD m_dwUpdate = 0;
};

// The index of the first element with the id.
inline bool FindParamUpdateInfo(const std::vector<SParamUpdateInfo>& vecInfo, DWORD dwParID, DWORD* pdwIndex) {
  for (size_t i = 0; i < vecInfo.size(); ++i) {
    if (vecInfo[i].m_dwParID == dwParID) {
      if (pdwIndex) *pdwIndex = static_cast<DWORD>(i);
      return true;
    }
  }
  return false;
}

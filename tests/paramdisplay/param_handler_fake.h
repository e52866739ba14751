// A parameter handler for the test control: a table of parameters of every
// type, validation by range, enumeration and bit mask, an online-value
// cache, and a device that records what it is asked to read and write.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "atl/atlbase.h"
#include "atl/atlcom.h"
#include "atl/atlcomcli.h"
#include "qxFDT_EnumDef.h"
#include "qxFDT_Interfaces.h"
#include "qxFDT_VariantArrays.h"

namespace qxparamtest {

// An in-memory parameter handler stands in for the DTM's parameter services. Each entry keeps
// three separate values: the data-set value, the cached online value and what the device holds.
// Blocking calls move values between device and cache at once, while started calls only record the
// request and leave the table as it is. Validation checks a value against the entry's type, range
// or enumeration before the data set accepts it. Tests fill the table first, set the result fields
// to force failures, and then inspect the recorded reads and writes.
struct SFakeParam {
  VARTYPE vt = VT_UI4;
  CComVariant value;
  DWORD status = 0x01;  // writable
  DWORD kind = 0;       // 0 data set, 1 device
  WORD valueType = 0;
  CComVariant enumRange;
  CComVariant description;  // empty: none
  CComVariant unit;
  CComVariant online;
  CComVariant min, max;
  CComVariant device;  // what the device holds
};

// Builds a zero-based string array. An empty list gives an array with no elements, not an empty
// variant.
inline CComVariant EnumRange(const std::vector<std::wstring>& entries) {
  SAFEARRAY* psa = SafeArrayCreateVector(VT_BSTR, 0, static_cast<ULONG>(entries.size()));
  for (size_t i = 0; i < entries.size(); ++i) static_cast<BSTR*>(psa->pvData)[i] = SysAllocString(entries[i].c_str());
  CComVariant v;
  // Type and pointer are set directly, so the variant takes over the array without a copy and
  // frees it together with its strings.
  v.vt = VT_ARRAY | VT_BSTR;
  v.parray = psa;
  return v;
}

// The byte counterpart of EnumRange, and the inverse of BytesOf. The returned variant owns the
// array.
inline CComVariant Bytes(const std::vector<BYTE>& bytes) {
  SAFEARRAY* psa = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes.size()));
  for (size_t i = 0; i < bytes.size(); ++i) static_cast<BYTE*>(psa->pvData)[i] = bytes[i];
  CComVariant v;
  v.vt = VT_ARRAY | VT_UI1;
  v.parray = psa;
  return v;
}

// Any variant that is not a byte array gives an empty vector, so a caller cannot tell a wrong type
// from an array without bytes.
inline std::vector<BYTE> BytesOf(const VARIANT& v) {
  std::vector<BYTE> out;
  if (v.vt != (VT_ARRAY | VT_UI1) || !v.parray) return out;
  const BYTE* p = static_cast<const BYTE*>(v.parray->pvData);
  // The element count comes from the first dimension, which is the whole array for the vectors
  // that Bytes builds.
  out.assign(p, p + v.parray->rgsabound[0].cElements);
  return out;
}

class ATL_NO_VTABLE CFakeParamHandler : public ATL::CComObjectRootEx<ATL::CComSingleThreadModel>,
                                        public ATL::IDispatchImpl<IqxFdtParameterHandler4>,
                                        public ATL::IDispatchImpl<IqxFdtParameterInfo>,
                                        public ATL::IDispatchImpl<IqxFdtParameterValidation> {
 public:
  BEGIN_COM_MAP(CFakeParamHandler)
  COM_INTERFACE_ENTRY(IqxFdtParameterHandler4)
  COM_INTERFACE_ENTRY_FUNC(__uuidof(IqxFdtParameterInfo), 0, &CFakeParamHandler::QueryOptional)
  COM_INTERFACE_ENTRY_FUNC(__uuidof(IqxFdtParameterValidation), 0, &CFakeParamHandler::QueryOptional)
  END_COM_MAP()

  static HRESULT WINAPI QueryOptional(void* pv, REFIID riid, LPVOID* ppv, DWORD_PTR) {
    auto* self = static_cast<CFakeParamHandler*>(pv);
    *ppv = nullptr;
    // The flags are read on each query, so a test can withdraw an optional interface at run time
    // and see how the control manages without it.
    if (riid == __uuidof(IqxFdtParameterInfo) && self->m_bInfo) *ppv = static_cast<IqxFdtParameterInfo*>(self);
    if (riid == __uuidof(IqxFdtParameterValidation) && self->m_bValidation)
      *ppv = static_cast<IqxFdtParameterValidation*>(self);
    if (!*ppv) return E_NOINTERFACE;
    // An entry served by a function must add the reference itself. Without it the caller's Release
    // would drop a reference it never received.
    self->AddRef();
    return S_OK;
  }

  std::map<DWORD, SFakeParam> params;
  bool m_bInfo = true;
  bool m_bValidation = true;
  VARIANT_BOOL readSuccess = VARIANT_TRUE;
  VARIANT_BOOL writeSuccess = VARIANT_TRUE;  // what a blocking write reports
  // Decides the started calls only. The blocking ones report through readSuccess and writeSuccess
  // and still return S_OK.
  HRESULT startedResult = S_OK;  // ReadDeviceParameter / WriteDeviceParameter
  // Requests are added even when the call is set to fail, so an entry proves an attempt and not a
  // success.
  std::vector<std::pair<DWORD, CComVariant>> deviceWrites;  // blocking and started
  std::vector<DWORD> deviceReads;
  // Filled by SetValidateParameter after validation. SetParameterValue changes the data set
  // without leaving an entry here.
  std::vector<std::pair<DWORD, CComVariant>> dataSetWrites;

  // Ids arrive as variants of various types and are compared as VT_UI4, so the number 5 and the
  // text "5" find the same entry. An unknown or unconvertible id gives null, and the lookup never
  // adds an entry.
  SFakeParam* Find(const VARIANT& vId) {
    CComVariant v;
    if (FAILED(VariantChangeType(&v, const_cast<VARIANT*>(&vId), 0, VT_UI4))) return nullptr;
    auto it = params.find(v.ulVal);
    return it == params.end() ? nullptr : &it->second;
  }
  // Does not report a failed conversion, so it needs an id that converts. GetParameterAttribute
  // also uses it to read attribute numbers.
  static DWORD IdOf(const VARIANT& vId) {
    CComVariant v;
    VariantChangeType(&v, const_cast<VARIANT*>(&vId), 0, VT_UI4);
    return v.ulVal;
  }

  // ---- IqxFdtParameterHandler4 ----
  STDMETHOD(ReadDeviceParameter)(VARIANT vParID, VARIANT_BOOL* pvbSuccess) override {
    if (pvbSuccess) *pvbSuccess = SUCCEEDED(startedResult) ? VARIANT_TRUE : VARIANT_FALSE;
    // The id is recorded without looking it up in the table, and the online value does not change.
    // A test has to deliver the answer itself.
    deviceReads.push_back(IdOf(vParID));
    return startedResult;
  }
  STDMETHOD(WriteDeviceParameter)(VARIANT vParID, VARIANT vValue, VARIANT_BOOL* pvbSuccess) override {
    if (pvbSuccess) *pvbSuccess = SUCCEEDED(startedResult) ? VARIANT_TRUE : VARIANT_FALSE;
    deviceWrites.emplace_back(IdOf(vParID), CComVariant(vValue));
    return startedResult;
  }
  STDMETHOD(GetParameterInfo)(VARIANT vParID, VARIANT* pvValue, BSTR* pbsName, VARTYPE* pvtType, VARIANT* pvMin,
                              VARIANT* pvMax, VARIANT* pvDefault, VARIANT* pvStatus) override {
    SFakeParam* p = Find(vParID);
    if (!p) return E_FAIL;
    // VariantCopy clears its target first, so callers must pass initialised variants. Null outputs
    // are skipped, which lets a caller ask for just what it needs.
    if (pvValue) VariantCopy(pvValue, &p->value);
    if (pbsName) *pbsName = SysAllocString(L"parameter");
    if (pvtType) *pvtType = p->vt;
    if (pvMin) VariantCopy(pvMin, &p->min);
    if (pvMax) VariantCopy(pvMax, &p->max);
    // There is no separate default in the table, so the current data-set value is returned in its
    // place.
    if (pvDefault) VariantCopy(pvDefault, &p->value);
    if (pvStatus) {
      VariantClear(pvStatus);
      pvStatus->vt = VT_UI4;
      pvStatus->ulVal = p->status;
    }
    return S_OK;
  }
  STDMETHOD(OnDevParResponse)(VARIANT_BOOL, VARIANT, VARIANT, BSTR) override { return E_NOTIMPL; }
  STDMETHOD(GetParamAddress)(VARIANT, VARIANT*) override { return E_NOTIMPL; }
  STDMETHOD(PutParameterInfo)(VARIANT, VARIANT*, VARIANT*) override { return E_NOTIMPL; }
  STDMETHOD(GetParameterValue)(VARIANT vParID, VARIANT* pvValue) override {
    SFakeParam* p = Find(vParID);
    if (!p || !pvValue) return E_FAIL;
    return VariantCopy(pvValue, &p->value);
  }
  STDMETHOD(SetParameterValue)(VARIANT vParID, VARIANT vValue) override {
    SFakeParam* p = Find(vParID);
    if (!p) return E_FAIL;
    // Stored without validation or conversion, unlike SetValidateParameter, which refuses an
    // invalid value.
    p->value = vValue;
    return S_OK;
  }
  STDMETHOD(PutParameterAddress)(VARIANT, VARIANT) override { return E_NOTIMPL; }
  STDMETHOD(GetParameterMode)(VARIANT, VARIANT*) override { return E_NOTIMPL; }
  STDMETHOD(InitNewParameterHandler)(VARIANT_BOOL*) override { return E_NOTIMPL; }
  STDMETHOD(LoadParameterHandler)(IUnknown*, VARIANT_BOOL*) override { return E_NOTIMPL; }
  STDMETHOD(SaveParameterHandler)(IUnknown*, VARIANT_BOOL*) override { return E_NOTIMPL; }
  STDMETHOD(UploadDeviceParameter)(BSTR, VARIANT_BOOL*) override { return E_NOTIMPL; }
  STDMETHOD(DownloadDeviceParameter)(LONG, VARIANT_BOOL*) override { return E_NOTIMPL; }
  STDMETHOD(CancelRequestDeviceParameter)(VARIANT_BOOL*) override { return E_NOTIMPL; }
  STDMETHOD(BlockingReadDeviceParameter)(VARIANT vParID, VARIANT_BOOL* pvbSuccess) override {
    SFakeParam* p = Find(vParID);
    if (!p || !pvbSuccess) return E_INVALIDARG;
    deviceReads.push_back(IdOf(vParID));
    *pvbSuccess = readSuccess;
    // A refused read returns S_OK with success set to false and keeps the old online value. The
    // result and the flag must both be checked.
    if (readSuccess) p->online = p->device;
    return S_OK;
  }
  STDMETHOD(BlockingWriteDeviceParameter)(VARIANT vParID, VARIANT vValue, VARIANT_BOOL* pvbSuccess) override {
    SFakeParam* p = Find(vParID);
    if (!p || !pvbSuccess) return E_INVALIDARG;
    deviceWrites.emplace_back(IdOf(vParID), CComVariant(vValue));
    *pvbSuccess = writeSuccess;
    // An accepted write changes the device and the online cache together, but not the data-set
    // value. A refused one changes neither, although it is already recorded.
    if (writeSuccess) {
      p->device = vValue;
      p->online = vValue;
    }
    return S_OK;
  }

  // ---- IqxFdtParameterInfo ----
  STDMETHOD(GetParameterCount)(VARIANT*) override { return E_NOTIMPL; }
  STDMETHOD(GetParameterIdByIndex)(VARIANT, VARIANT*) override { return E_NOTIMPL; }
  STDMETHOD(GetParameterAttribute)(VARIANT vParID, VARIANT vAttribute, VARIANT* pvValue) override {
    SFakeParam* p = Find(vParID);
    if (!p || !pvValue) return E_FAIL;
    // Cleared up front because some branches set the type and number directly and would otherwise
    // lose what the variant held.
    VariantClear(pvValue);
    switch (IdOf(vAttribute)) {
      case 1: pvValue->vt = VT_UI4; pvValue->ulVal = p->kind; return S_OK;
      // A missing description is a failure, whereas an unset unit or online value is returned as
      // an empty variant with success.
      case 0x8000: return p->description.vt == VT_EMPTY ? E_FAIL : VariantCopy(pvValue, &p->description);
      case 0x10000: return VariantCopy(pvValue, &p->enumRange);
      case 0x20000: pvValue->vt = VT_UI2; pvValue->uiVal = p->valueType; return S_OK;
      case 0x40000: return VariantCopy(pvValue, &p->unit);
      case 0x200000: return VariantCopy(pvValue, &p->online);
      default: return E_FAIL;
    }
  }
  STDMETHOD(PutParameterAttribute)(VARIANT vParID, VARIANT vAttribute, VARIANT vValue) override {
    SFakeParam* p = Find(vParID);
    // The online value is the only attribute that can be written. Others fail without changing the
    // entry.
    if (!p || IdOf(vAttribute) != 0x200000) return E_FAIL;
    p->online = vValue;
    return S_OK;
  }

  // ---- IqxFdtParameterValidation ----
  STDMETHOD(ValidateValue)(VARIANT vParID, VARIANT vValue, LONG* plResult) override {
    SFakeParam* p = Find(vParID);
    if (!p || !plResult) return E_FAIL;
    *plResult = Valid(*p, vValue) ? 0 : 0x04;
    // The two results are independent bits: an invalid value that also differs from the data set
    // gives 0x04 | 0x02 = 0x06, and a valid unchanged one gives 0.
    if (!IsVariantEqual(vValue, p->value)) *plResult |= 0x02;
    return S_OK;
  }
  STDMETHOD(SetValidateParameter)(VARIANT vParID, VARIANT vValue, VARIANT_BOOL* pvbResult) override {
    SFakeParam* p = Find(vParID);
    if (!p || !pvbResult) return E_FAIL;
    *pvbResult = VARIANT_FALSE;
    // Checked before anything is stored, so a refused value leaves both the data set and the
    // record of writes as they were.
    if (!Valid(*p, vValue)) return E_FAIL;
    p->value = vValue;
    dataSetWrites.emplace_back(IdOf(vParID), CComVariant(vValue));
    *pvbResult = VARIANT_TRUE;
    return S_OK;
  }

  // The value is first converted to the parameter's own type, and the later checks use the
  // converted value. A non-zero value type selects the enumeration check and ignores min and max.
  static bool Valid(const SFakeParam& p, const VARIANT& vValue) {
    CComVariant v;
    if (FAILED(VariantChangeType(&v, const_cast<VARIANT*>(&vValue), 0, p.vt))) return false;
    if (p.valueType != 0) {
      CComVariant vNumber;
      if (FAILED(VariantChangeType(&vNumber, &v, 0, VT_I4))) return false;
      DWORD dwCount = 0;
      GetEnumerationCount(p.enumRange, &dwCount);
      ULONG ulAll = 0;
      for (DWORD i = 0; i < dwCount; ++i) {
        LONG lValue = 0;
        CComBSTR bsName;
        GetEnumEntry(p.enumRange, i, &lValue, &bsName);
        // Value type 1 needs an exact match with one entry, so the loop can stop at the first hit.
        if (p.valueType == 1 && lValue == vNumber.lVal) return true;
        ulAll |= static_cast<ULONG>(lValue);
      }
      // Value type 2 allows combinations of the entries' bits. With entries 1, 2 and 4 the mask is
      // 7, so 5 passes and 8 fails. Zero passes even without entries.
      return p.valueType == 2 && (static_cast<ULONG>(vNumber.lVal) & ~ulAll) == 0;
    }
    // Setting min turns the range on, and max has to be set with it because an empty variant
    // converts to 0.
    if (p.min.vt != VT_EMPTY) {
      CComVariant a, lo, hi;
      if (FAILED(VariantChangeType(&a, &v, 0, VT_R8)) ||
          FAILED(VariantChangeType(&lo, const_cast<CComVariant*>(&p.min), 0, VT_R8)) ||
          FAILED(VariantChangeType(&hi, const_cast<CComVariant*>(&p.max), 0, VT_R8)))
        return false;
      // Both limits belong to the range: with 0 and 100, the values 0 and 100 pass and 101 fails.
      return a.dblVal >= lo.dblVal && a.dblVal <= hi.dblVal;
    }
    return true;
  }
};

// The new object starts without references and the returned pointer takes the first one. If
// creation fails, the pointer is empty.
inline CComPtr<ATL::CComObject<CFakeParamHandler>> MakeFakeHandler() {
  ATL::CComObject<CFakeParamHandler>* p = nullptr;
  ATL::CComObject<CFakeParamHandler>::CreateInstance(&p);
  return CComPtr<ATL::CComObject<CFakeParamHandler>>(p);
}

}  // namespace qxparamtest

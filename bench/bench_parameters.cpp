// The parameter handler's value road with tables of 10, 1,000 and 10,000
// parameters: SetParameterValue of a persistent parameter through the whole
// change sequence (variable event, delayed save, access actions, store,
// announcement to a container, transient mark, storage state, relations),
// and GetParameterValue; beside a bare std::map lookup and VARIANT copy.
// Per call the cost may grow with the table only as the map's logarithm.
#include <benchmark/benchmark.h>

#include <map>
#include <vector>

#include "support/param_owner_minimal.h"

namespace {

// The minimal DTM owner, online, with a container that takes every message.
class ATL_NO_VTABLE CBenchOwner : public qxminimal::CMinimalOwner<CBenchOwner>,
                                  public ATL::IDispatchImpl<IqxFdtActiveXContainer> {
 public:
  BEGIN_COM_MAP(CBenchOwner)
    QXMINIMAL_HANDLER_ENTRIES()
    COM_INTERFACE_ENTRY(IqxFdtActiveXContainer)
  END_COM_MAP()
  DECLARE_GET_CONTROLLING_UNKNOWN()

  CBenchOwner() { m_eDtmState = dsONLINE; }

  STDMETHOD(GetActiveXFunctionList)(BSTR*) override { return E_NOTIMPL; }
  STDMETHOD(SetActiveX)(BSTR, IUnknown*) override { return E_NOTIMPL; }
  STDMETHOD(FireSetDTMState)(EqxFdtDtmState) override { return E_NOTIMPL; }
  STDMETHOD(FireErrorDevParResponse)(VARIANT, VARIANT, BSTR) override { return S_OK; }
  STDMETHOD(FireActiveXMessage)(VARIANT, VARIANT) override { return S_OK; }
  STDMETHOD(SendCloseActiveX)(BSTR, VARIANT_BOOL*) override { return E_NOTIMPL; }
  STDMETHOD(SendOpenActiveX)(DWORD, VARIANT_BOOL*) override { return E_NOTIMPL; }
  STDMETHOD(SetActiveXEnable)(DWORD, BOOL) override { return E_NOTIMPL; }
  STDMETHOD(UserMessage)(BSTR, BSTR, VARIANT, int* pnResult) override {
    if (pnResult) *pnResult = 7;
    return S_OK;
  }
  STDMETHOD(GetFunctionString)(LPCWSTR, LONG, LPCWSTR, BSTR*) override { return E_NOTIMPL; }
};

// Ids spread over the key range, so that the map is not one dense run.
DWORD IdAt(int64_t i) { return static_cast<DWORD>(i * 7919 + 1); }

// The ids the calls address: a fixed scatter over the whole table.
std::vector<DWORD> CallIds(int64_t nParams) {
  std::vector<DWORD> ids;
  for (int64_t i = 0; i < 1024; ++i) ids.push_back(IdAt((i * 2654435761u) % nParams));
  return ids;
}

CComPtr<ATL::CComObject<CBenchOwner>> MakeOwner(int64_t nParams) {
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  ATL::CComObject<CBenchOwner>* p = nullptr;
  ATL::CComObject<CBenchOwner>::CreateInstance(&p);
  CComPtr<ATL::CComObject<CBenchOwner>> owner(p);
  for (int64_t i = 0; i < nParams; ++i) {
    ParInfo info;
    info.m_dwParID = IdAt(i);
    info.m_bsName = SysAllocString(L"Parameter");
    info.m_vtType = VT_UI4;
    info.m_vValue.vt = VT_UI4;
    info.m_bPersistent = 1;
    owner->AddParameter(info);
  }
  return owner;
}

void BM_SetParameterValue(benchmark::State& state) {
  auto owner = MakeOwner(state.range(0));
  const std::vector<DWORD> ids = CallIds(state.range(0));
  int nValue = 0;
  size_t n = 0;
  for (auto _ : state) {
    // Every call changes the value, so the whole sequence runs.
    HRESULT hRes = owner->Handler4()->SetParameterValue(CComVariant(ids[n++ & 1023], VT_UI4), CComVariant(++nValue));
    benchmark::DoNotOptimize(hRes);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SetParameterValue)->Arg(10)->Arg(1000)->Arg(10000);

void BM_GetParameterValue(benchmark::State& state) {
  auto owner = MakeOwner(state.range(0));
  const std::vector<DWORD> ids = CallIds(state.range(0));
  size_t n = 0;
  for (auto _ : state) {
    CComVariant value;
    HRESULT hRes = owner->Handler4()->GetParameterValue(CComVariant(ids[n++ & 1023], VT_UI4), &value);
    benchmark::DoNotOptimize(hRes);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GetParameterValue)->Arg(10)->Arg(1000)->Arg(10000);

// Baseline: a bare map from id to VARIANT, one lookup and one copy a call.
void BM_MapLookupCopy(benchmark::State& state) {
  std::map<DWORD, VARIANT> table;
  for (int64_t i = 0; i < state.range(0); ++i) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_UI4;
    v.ulVal = static_cast<ULONG>(i);
    table.emplace(IdAt(i), v);
  }
  const std::vector<DWORD> ids = CallIds(state.range(0));
  size_t n = 0;
  for (auto _ : state) {
    VARIANT value;
    VariantInit(&value);
    auto it = table.find(ids[n++ & 1023]);
    VariantCopy(&value, &it->second);
    benchmark::DoNotOptimize(value);
    VariantClear(&value);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MapLookupCopy)->Arg(10)->Arg(1000)->Arg(10000);

}  // namespace

BENCHMARK_MAIN();

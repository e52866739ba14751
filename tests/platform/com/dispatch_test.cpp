#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "oleaut/oleauto.h"
#include "testserver/thing_impl.h"

namespace {

VARIANT I4(LONG v) {
  VARIANT r;
  VariantInit(&r);
  r.vt = VT_I4;
  r.lVal = v;
  return r;
}
VARIANT UI4(ULONG v) {
  VARIANT r = I4(0);
  r.vt = VT_UI4;
  r.ulVal = v;
  return r;
}
VARIANT R8(double v) {
  VARIANT r = I4(0);
  r.vt = VT_R8;
  r.dblVal = v;
  return r;
}
VARIANT Bool(bool v) {
  VARIANT r = I4(0);
  r.vt = VT_BOOL;
  r.boolVal = v ? VARIANT_TRUE : VARIANT_FALSE;
  return r;
}
VARIANT Text(const wchar_t* v) {
  VARIANT r = I4(0);
  r.vt = VT_BSTR;
  r.bstrVal = SysAllocString(v);
  return r;
}

// Calls Invoke with the arguments in declaration order (DISPPARAMS holds
// them last first) and frees them afterwards.
struct Call {
  HRESULT hr = E_UNEXPECTED;
  VARIANT result;
  EXCEPINFO excep{};
  UINT argErr = 0xFFFF;
  Call() { VariantInit(&result); }
  ~Call() { VariantClear(&result); }
};

void Invoke(IDispatch* d, DISPID id, WORD flags, std::vector<VARIANT> args, Call* call, bool namedPut = false) {
  std::vector<VARIANT> reversed(args.rbegin(), args.rend());
  DISPID named = DISPID_PROPERTYPUT;
  DISPPARAMS params = {reversed.data(), namedPut ? &named : nullptr, static_cast<UINT>(reversed.size()),
                       namedPut ? 1u : 0u};
  call->hr = d->Invoke(id, IID_NULL, 0, flags, &params, &call->result, &call->excep, &call->argErr);
  for (VARIANT& v : reversed) VariantClear(&v);
}

class Dispatch : public ::testing::Test {
 protected:
  void SetUp() override {
    CComObject<CThingImpl>* object = nullptr;
    ASSERT_EQ(S_OK, CComObject<CThingImpl>::CreateInstance(&object));
    object->AddRef();
    thing = object;
  }
  void TearDown() override { EXPECT_EQ(0u, thing->Release()); }
  IThing* thing = nullptr;
};

struct InvokeCase {
  const char* what;
  DISPID id;
  WORD flags;
  std::function<std::vector<VARIANT>()> args;
  HRESULT expected;
  std::function<void(const Call&)> check;
};

class DispatchInvoke : public Dispatch, public ::testing::WithParamInterface<InvokeCase> {};

TEST_P(DispatchInvoke, CallsTheMethodOrRefuses) {
  const InvokeCase& c = GetParam();
  Call call;
  Invoke(thing, c.id, c.flags, c.args(), &call);
  EXPECT_EQ(c.expected, call.hr);
  if (c.check) c.check(call);
}

auto ResultIs(VARTYPE vt, LONG value) {
  return [vt, value](const Call& c) {
    EXPECT_EQ(vt, c.result.vt);
    EXPECT_EQ(value, vt == VT_BOOL ? c.result.boolVal : c.result.lVal);
  };
}
auto TextIs(const wchar_t* text) {
  return [text](const Call& c) {
    ASSERT_EQ(VT_BSTR, c.result.vt);
    EXPECT_STREQ(text, c.result.bstrVal);
  };
}
auto ArgErrIs(UINT index) {
  return [index](const Call& c) { EXPECT_EQ(index, c.argErr); };
}

constexpr WORD kMethod = DISPATCH_METHOD;

INSTANTIATE_TEST_SUITE_P(
    Table, DispatchInvoke,
    ::testing::Values(
        InvokeCase{"add", 1, kMethod, [] { return std::vector<VARIANT>{I4(2), I4(3)}; }, S_OK, ResultIs(VT_I4, 5)},
        InvokeCase{"add_method_or_get", 1, kMethod | DISPATCH_PROPERTYGET,
                   [] { return std::vector<VARIANT>{I4(2), I4(3)}; }, S_OK, ResultIs(VT_I4, 5)},
        InvokeCase{"add_coerces", 1, kMethod, [] { return std::vector<VARIANT>{Text(L"40"), R8(2.0)}; }, S_OK,
                   ResultIs(VT_I4, 42)},
        InvokeCase{"add_bad_first", 1, kMethod, [] { return std::vector<VARIANT>{Text(L"x"), I4(1)}; },
                   DISP_E_TYPEMISMATCH, ArgErrIs(1)},
        InvokeCase{"add_bad_second", 1, kMethod, [] { return std::vector<VARIANT>{I4(1), Text(L"y")}; },
                   DISP_E_TYPEMISMATCH, ArgErrIs(0)},
        InvokeCase{"add_too_few", 1, kMethod, [] { return std::vector<VARIANT>{I4(1)}; }, DISP_E_BADPARAMCOUNT,
                   nullptr},
        InvokeCase{"add_too_many", 1, kMethod, [] { return std::vector<VARIANT>{I4(1), I4(2), I4(3)}; },
                   DISP_E_BADPARAMCOUNT, nullptr},
        InvokeCase{"join", 2, kMethod, [] { return std::vector<VARIANT>{Text(L"ab"), I4(12)}; }, S_OK,
                   TextIs(L"ab12")},
        InvokeCase{"negate_number", 5, kMethod, [] { return std::vector<VARIANT>{I4(0)}; }, S_OK,
                   ResultIs(VT_BOOL, VARIANT_TRUE)},
        InvokeCase{"negate_bool", 5, kMethod, [] { return std::vector<VARIANT>{Bool(true)}; }, S_OK,
                   ResultIs(VT_BOOL, VARIANT_FALSE)},
        InvokeCase{"twice", 6, kMethod, [] { return std::vector<VARIANT>{UI4(21)}; }, S_OK, ResultIs(VT_UI4, 42)},
        // A signed argument for an unsigned parameter keeps its bits, as VariantChangeType gives it.
        InvokeCase{"twice_negative", 6, kMethod, [] { return std::vector<VARIANT>{I4(-1)}; }, S_OK,
                   ResultIs(VT_UI4, -2)},
        InvokeCase{"twice_text", 6, kMethod, [] { return std::vector<VARIANT>{Text(L"x")}; }, DISP_E_TYPEMISMATCH,
                   ArgErrIs(0)},
        InvokeCase{"echo_variant", 4, kMethod, [] { return std::vector<VARIANT>{Text(L"as is")}; }, S_OK,
                   TextIs(L"as is")},
        InvokeCase{"unknown_member", 99, kMethod, [] { return std::vector<VARIANT>{}; }, DISP_E_MEMBERNOTFOUND,
                   nullptr},
        InvokeCase{"method_as_put", 1, DISPATCH_PROPERTYPUT, [] { return std::vector<VARIANT>{I4(1), I4(2)}; },
                   DISP_E_MEMBERNOTFOUND, nullptr},
        InvokeCase{"refused", 9, kMethod, [] { return std::vector<VARIANT>{}; }, DISP_E_EXCEPTION,
                   [](const Call& c) {
                     EXPECT_EQ(E_ACCESSDENIED, c.excep.scode);
                     EXPECT_EQ(VT_EMPTY, c.result.vt);
                   }}),
    [](const ::testing::TestParamInfo<InvokeCase>& info) { return std::string(info.param.what); });

TEST_F(Dispatch, PropertyPutThenGet) {
  Call put;
  Invoke(thing, 3, DISPATCH_PROPERTYPUT, {Text(L"qx")}, &put, true);
  EXPECT_EQ(S_OK, put.hr);
  Call get;
  Invoke(thing, 3, DISPATCH_PROPERTYGET, {}, &get);
  EXPECT_EQ(S_OK, get.hr);
  ASSERT_EQ(VT_BSTR, get.result.vt);
  EXPECT_STREQ(L"qx", get.result.bstrVal);
  Call named;
  Invoke(thing, 1, kMethod, {I4(1), I4(2)}, &named, true);  // only a put names its value
  EXPECT_EQ(DISP_E_NONAMEDARGS, named.hr);
}

TEST_F(Dispatch, ByReferenceArgumentsAndObjects) {
  LONG seven = 7;
  VARIANT byRef = I4(0);
  byRef.vt = VT_BYREF | VT_I4;
  byRef.plVal = &seven;
  Call echo;
  Invoke(thing, 4, kMethod, {byRef}, &echo);
  EXPECT_EQ(S_OK, echo.hr);
  EXPECT_EQ(VT_I4, echo.result.vt);
  EXPECT_EQ(7, echo.result.lVal);
  Call add;
  Invoke(thing, 1, kMethod, {byRef, I4(1)}, &add);
  EXPECT_EQ(8, add.result.lVal);

  VARIANT self = I4(0);
  self.vt = VT_DISPATCH;
  self.pdispVal = thing;
  thing->AddRef();
  Call identity;  // VT_DISPATCH coerced to the declared VT_UNKNOWN
  Invoke(thing, 7, kMethod, {self}, &identity);
  ASSERT_EQ(S_OK, identity.hr);
  ASSERT_EQ(VT_UNKNOWN, identity.result.vt);
  IUnknown* unknown = nullptr;
  thing->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown));
  EXPECT_EQ(unknown, identity.result.punkVal);
  unknown->Release();
  Call selfCall;
  Invoke(thing, 8, kMethod, {}, &selfCall);
  ASSERT_EQ(VT_DISPATCH, selfCall.result.vt);
  EXPECT_EQ(static_cast<IDispatch*>(thing), selfCall.result.pdispVal);
}

TEST_F(Dispatch, NamesAreFoundWithoutRegardToCase) {
  struct NameCase {
    std::vector<const wchar_t*> names;
    HRESULT expected;
    std::vector<DISPID> ids;
  };
  const NameCase cases[] = {{{L"ADD"}, S_OK, {1}},
                            {{L"name"}, S_OK, {3}},
                            {{L"Nothing"}, DISP_E_UNKNOWNNAME, {DISPID_UNKNOWN}},
                            {{L"Add", L"a"}, DISP_E_UNKNOWNNAME, {1, DISPID_UNKNOWN}}};
  for (const NameCase& c : cases) {
    std::vector<LPOLESTR> names;
    for (const wchar_t* n : c.names) names.push_back(const_cast<LPOLESTR>(n));
    std::vector<DISPID> ids(names.size(), 12345);
    EXPECT_EQ(c.expected, thing->GetIDsOfNames(IID_NULL, names.data(), static_cast<UINT>(names.size()), 0,
                                                ids.data()));
    EXPECT_EQ(c.ids, ids);
  }
  LPOLESTR add = const_cast<LPOLESTR>(L"Add");
  DISPID id = 0;
  EXPECT_EQ(DISP_E_UNKNOWNINTERFACE, thing->GetIDsOfNames(IID_IUnknown, &add, 1, 0, &id));
  DISPPARAMS none = {nullptr, nullptr, 0, 0};
  EXPECT_EQ(DISP_E_UNKNOWNINTERFACE, thing->Invoke(9, IID_IUnknown, 0, kMethod, &none, nullptr, nullptr, nullptr));
}

TEST_F(Dispatch, TypeInfoAnswersFromTheSameTable) {
  UINT count = 0;
  EXPECT_EQ(S_OK, thing->GetTypeInfoCount(&count));
  EXPECT_EQ(1u, count);
  ITypeInfo* info = nullptr;
  EXPECT_EQ(DISP_E_BADINDEX, thing->GetTypeInfo(1, 0, &info));
  ASSERT_EQ(S_OK, thing->GetTypeInfo(0, 0, &info));
  LPOLESTR twice = const_cast<LPOLESTR>(L"Twice");
  MEMBERID id = 0;
  EXPECT_EQ(S_OK, info->GetIDsOfNames(&twice, 1, &id));
  EXPECT_EQ(6, id);
  BSTR name = nullptr;
  UINT names = 0;
  EXPECT_EQ(S_OK, info->GetNames(6, &name, 1, &names));
  EXPECT_EQ(1u, names);
  EXPECT_STREQ(L"Twice", name);
  SysFreeString(name);
  EXPECT_EQ(TYPE_E_ELEMENTNOTFOUND, info->GetNames(77, &name, 1, &names));
  VARIANT arg = UI4(5);
  DISPPARAMS params = {&arg, nullptr, 1, 0};
  VARIANT result;
  VariantInit(&result);
  EXPECT_EQ(S_OK, info->Invoke(static_cast<IThing*>(thing), 6, kMethod, &params, &result, nullptr, nullptr));
  EXPECT_EQ(10u, result.ulVal);
  EXPECT_EQ(0u, info->Release());
}

}  // namespace

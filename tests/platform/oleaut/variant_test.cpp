// VARIANT lifetime, copies, references, objects and arrays in conversions.
#include "fake_dispatch.h"
#include "variant_values.h"

namespace {

VARIANT MakeBstrArray(std::initializer_list<const wchar_t*> texts) {
  VARIANT v;
  v.vt = VT_ARRAY | VT_BSTR;
  v.parray = SafeArrayCreateVector(VT_BSTR, 0, static_cast<ULONG>(texts.size()));
  LONG i = 0;
  for (const wchar_t* text : texts) {
    BSTR bstr = SysAllocString(text);
    SafeArrayPutElement(v.parray, &i, bstr);
    SysFreeString(bstr);
    ++i;
  }
  return v;
}

}  // namespace

TEST(Variant, ClearReleasesWhatTheVariantOwns) {
  FakeDispatch object;
  object.AddRef();
  VARIANT v;
  VariantInit(&v);
  EXPECT_EQ(VT_EMPTY, v.vt);
  v.vt = VT_DISPATCH;
  v.pdispVal = &object;
  EXPECT_EQ(S_OK, VariantClear(&v));
  EXPECT_EQ(1u, object.m_cRef);
  EXPECT_EQ(VT_EMPTY, v.vt);
  IUnknown* pUnk = &object;
  v.vt = VT_BYREF | VT_UNKNOWN;
  v.ppunkVal = &pUnk;
  EXPECT_EQ(S_OK, VariantClear(&v));
  EXPECT_EQ(1u, object.m_cRef);
  v.vt = 15;
  EXPECT_EQ(DISP_E_BADVARTYPE, VariantClear(&v));
  v.vt = VT_ARRAY | VT_I4;
  v.parray = SafeArrayCreateVector(VT_I4, 0, 1);
  SafeArrayLock(v.parray);
  EXPECT_EQ(DISP_E_ARRAYISLOCKED, VariantClear(&v));
  SafeArrayUnlock(v.parray);
  EXPECT_EQ(S_OK, VariantClear(&v));
  EXPECT_EQ(E_INVALIDARG, VariantClear(nullptr));
}

TEST(Variant, CopyIsDeepAndAddsReferences) {
  FakeDispatch object;
  VARIANT src, dst;
  VariantInit(&dst);
  src.vt = VT_UNKNOWN;
  src.punkVal = &object;
  ASSERT_EQ(S_OK, VariantCopy(&dst, &src));
  EXPECT_EQ(2u, object.m_cRef);
  src = MakeVariant(Str(L"hello"));
  ASSERT_EQ(S_OK, VariantCopy(&dst, &src));  // releases the object first
  EXPECT_EQ(1u, object.m_cRef);
  EXPECT_NE(src.bstrVal, dst.bstrVal);
  EXPECT_STREQ(L"hello", dst.bstrVal);
  EXPECT_EQ(S_OK, VariantCopy(&src, &src));
  EXPECT_STREQ(L"hello", src.bstrVal);
  VariantClear(&src);
  src.vt = VT_BSTR;
  src.bstrVal = nullptr;
  ASSERT_EQ(S_OK, VariantCopy(&dst, &src));
  EXPECT_EQ(nullptr, dst.bstrVal);
  DECIMAL dec = MakeDec(2, true, 1, 2);
  src.decVal = dec;
  src.vt = VT_DECIMAL;
  ASSERT_EQ(S_OK, VariantCopy(&dst, &src));
  EXPECT_EQ(VT_DECIMAL, dst.vt);
  EXPECT_EQ(1u, dst.decVal.Hi32);
  EXPECT_EQ(DECIMAL_NEG, dst.decVal.u1.s.sign);
  VariantClear(&dst);
}

TEST(Variant, CopyOfNestedArraysOwnsEveryLevel) {
  // VT_ARRAY|VT_VARIANT holding a VT_ARRAY|VT_BSTR and a VT_I4.
  VARIANT outer;
  outer.vt = VT_ARRAY | VT_VARIANT;
  outer.parray = SafeArrayCreateVector(VT_VARIANT, 0, 2);
  VARIANT inner = MakeBstrArray({L"one", L"two"});
  LONG i = 0;
  SafeArrayPutElement(outer.parray, &i, &inner);
  VariantClear(&inner);
  VARIANT number = MakeVariant(I4(42));
  i = 1;
  SafeArrayPutElement(outer.parray, &i, &number);
  VARIANT copy;
  VariantInit(&copy);
  ASSERT_EQ(S_OK, VariantCopy(&copy, &outer));
  EXPECT_NE(outer.parray, copy.parray);
  ASSERT_EQ(S_OK, VariantClear(&outer));  // the copy must stand alone
  VARIANT got;
  i = 0;
  ASSERT_EQ(S_OK, SafeArrayGetElement(copy.parray, &i, &got));
  ASSERT_EQ(VT_ARRAY | VT_BSTR, got.vt);
  BSTR text = nullptr;
  i = 1;
  ASSERT_EQ(S_OK, SafeArrayGetElement(got.parray, &i, &text));
  EXPECT_STREQ(L"two", text);
  SysFreeString(text);
  VariantClear(&got);
  ASSERT_EQ(S_OK, SafeArrayGetElement(copy.parray, &i, &got));
  EXPECT_EQ(VT_I4, got.vt);
  EXPECT_EQ(42, got.lVal);
  VariantClear(&copy);
}

TEST(Variant, CopyIndFollowsOneReference) {
  BSTR text = SysAllocString(L"referenced");
  VARIANT ref, dst;
  VariantInit(&dst);
  ref.vt = VT_BYREF | VT_BSTR;
  ref.pbstrVal = &text;
  ASSERT_EQ(S_OK, VariantCopyInd(&dst, &ref));
  EXPECT_EQ(VT_BSTR, dst.vt);
  EXPECT_NE(text, dst.bstrVal);
  EXPECT_STREQ(L"referenced", dst.bstrVal);
  VARIANT inner = MakeVariant(R8(2.5));
  ref.vt = VT_BYREF | VT_VARIANT;
  ref.pvarVal = &inner;
  ASSERT_EQ(S_OK, VariantCopyInd(&dst, &ref));
  EXPECT_EQ(VT_R8, dst.vt);
  EXPECT_EQ(2.5, dst.dblVal);
  VARIANT self;
  self.vt = VT_BYREF | VT_BSTR;
  self.pbstrVal = &text;
  ASSERT_EQ(S_OK, VariantCopyInd(&self, &self));
  EXPECT_EQ(VT_BSTR, self.vt);
  EXPECT_STREQ(L"referenced", self.bstrVal);
  VariantClear(&self);
  SysFreeString(text);
}

TEST(Variant, ChangeTypeInPlaceAndLeavesTheDestinationOnFailure) {
  VARIANT v = MakeVariant(Str(L"123"));
  ASSERT_EQ(S_OK, VariantChangeType(&v, &v, 0, VT_I4));
  EXPECT_EQ(VT_I4, v.vt);
  EXPECT_EQ(123, v.lVal);
  VARIANT src = MakeVariant(Str(L"not a number")), dst = MakeVariant(I4(9));
  EXPECT_EQ(DISP_E_TYPEMISMATCH, VariantChangeType(&dst, &src, 0, VT_I4));
  EXPECT_EQ(VT_I4, dst.vt);
  EXPECT_EQ(9, dst.lVal);
  EXPECT_EQ(DISP_E_TYPEMISMATCH, VariantChangeType(&src, &src, 0, VT_R8));
  EXPECT_EQ(VT_BSTR, src.vt);
  VariantClear(&src);
  EXPECT_EQ(E_INVALIDARG, VariantChangeType(nullptr, &dst, 0, VT_I4));
}

TEST(Variant, ChangeTypeReadsThroughReferences) {
  LONG value = 7;
  VARIANT ref, dst;
  VariantInit(&dst);
  ref.vt = VT_BYREF | VT_I4;
  ref.plVal = &value;
  ASSERT_EQ(S_OK, VariantChangeType(&dst, &ref, 0, VT_BSTR));
  EXPECT_STREQ(L"7", dst.bstrVal);
  ASSERT_EQ(S_OK, VariantChangeType(&dst, &ref, 0, VT_I4));
  EXPECT_EQ(VT_I4, dst.vt);
  VARIANT inner = MakeVariant(Str(L"25"));  // no separator: the same under every locale
  ref.vt = VT_BYREF | VT_VARIANT;
  ref.pvarVal = &inner;
  ASSERT_EQ(S_OK, VariantChangeType(&ref, &ref, 0, VT_R8));
  EXPECT_EQ(VT_R8, ref.vt);
  EXPECT_EQ(25, ref.dblVal);
  EXPECT_EQ(VT_BSTR, inner.vt);  // the referenced value stays
  VariantClear(&inner);
}

TEST(Variant, ArraysConvertOnlyToTheirOwnType) {
  VARIANT array = MakeBstrArray({L"a"}), dst;
  VariantInit(&dst);
  ASSERT_EQ(S_OK, VariantChangeType(&dst, &array, 0, VT_ARRAY | VT_BSTR));
  EXPECT_NE(array.parray, dst.parray);
  VariantClear(&dst);
  EXPECT_EQ(DISP_E_TYPEMISMATCH, VariantChangeType(&dst, &array, 0, VT_ARRAY | VT_VARIANT));
  EXPECT_EQ(DISP_E_TYPEMISMATCH, VariantChangeType(&dst, &array, 0, VT_BSTR));
  VARIANT number = MakeVariant(R8(1.5));
  EXPECT_EQ(DISP_E_TYPEMISMATCH, VariantChangeType(&dst, &number, 0, VT_ARRAY | VT_R8));
  VariantClear(&array);
}

TEST(Variant, ObjectsConvertThroughTheirValueProperty) {
  FakeDispatch object;
  object.m_vValue = MakeVariant(I4(42));
  VARIANT src = DispatchOf(object), dst;
  VariantInit(&dst);
  ASSERT_EQ(S_OK, VariantChangeType(&dst, &src, 0, VT_BSTR));
  EXPECT_STREQ(L"42", dst.bstrVal);
  VariantClear(&dst);
  EXPECT_EQ(DISP_E_TYPEMISMATCH, VariantChangeType(&dst, &src, VARIANT_NOVALUEPROP, VT_I4));
  EXPECT_EQ(1, object.m_cInvokes);
  LONG l = 0;
  EXPECT_EQ(S_OK, VarI4FromDisp(&object, 0, &l));
  EXPECT_EQ(42, l);
  Bstr text;
  EXPECT_EQ(S_OK, VarBstrFromDisp(&object, 0, 0, text.Out()));
  EXPECT_EQ(L"42", text.str());
  DECIMAL dec{};
  EXPECT_EQ(S_OK, VarDecFromDisp(&object, 0, &dec));
  EXPECT_EQ(42u, dec.u2.Lo64);
  EXPECT_EQ(0, dec.wReserved);
  ASSERT_EQ(S_OK, VariantChangeType(&dst, &src, 0, VT_UNKNOWN));
  EXPECT_EQ(static_cast<IUnknown*>(&object), dst.punkVal);
  EXPECT_EQ(2u, object.m_cRef);
  VariantClear(&dst);
  EXPECT_EQ(1u, object.m_cRef);
  // An object whose value is an object is not followed further.
  VariantClear(&object.m_vValue);
  object.m_vValue.vt = VT_DISPATCH;
  object.m_vValue.pdispVal = &object;
  object.AddRef();
  EXPECT_EQ(DISP_E_TYPEMISMATCH, VariantChangeType(&dst, &src, 0, VT_I4));
  VariantClear(&object.m_vValue);
  VARIANT empty;
  VariantInit(&empty);
  ASSERT_EQ(S_OK, VariantChangeType(&dst, &empty, 0, VT_DISPATCH));
  EXPECT_EQ(VT_DISPATCH, dst.vt);
  EXPECT_EQ(nullptr, dst.pdispVal);
  VARIANT number = MakeVariant(I4(1));
  EXPECT_EQ(DISP_E_TYPEMISMATCH, VariantChangeType(&dst, &number, 0, VT_UNKNOWN));
}

// An object becomes VT_NULL or VT_EMPTY without its value property being
// read and without a reference kept; VT_UNKNOWN takes it but not nothing.
TEST(Variant, ObjectsBecomeNothingAndNothingIsNoUnknown) {
  FakeDispatch object;
  object.m_vValue = MakeVariant(I4(42));
  VARIANT src = DispatchOf(object), dst;
  VariantInit(&dst);
  const VARTYPE nothing[] = {VT_NULL, VT_EMPTY};
  for (VARTYPE vt : nothing) {
    ASSERT_EQ(S_OK, VariantChangeType(&dst, &src, 0, vt));
    EXPECT_EQ(vt, dst.vt);
  }
  src.vt = VT_UNKNOWN;
  ASSERT_EQ(S_OK, VariantChangeType(&dst, &src, 0, VT_NULL));
  EXPECT_EQ(0, object.m_cInvokes);
  EXPECT_EQ(1u, object.m_cRef);
  VARIANT empty;
  VariantInit(&empty);
  EXPECT_EQ(DISP_E_TYPEMISMATCH, VariantChangeType(&dst, &empty, 0, VT_UNKNOWN));
  EXPECT_EQ(VT_NULL, dst.vt);  // a failed change leaves the destination alone
  src.punkVal = nullptr;
  ASSERT_EQ(S_OK, VariantChangeType(&dst, &src, 0, VT_DISPATCH));
  EXPECT_EQ(VT_DISPATCH, dst.vt);
  EXPECT_EQ(nullptr, dst.pdispVal);
}

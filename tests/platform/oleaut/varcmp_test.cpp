// VarCmp and VarBstrCmp.
#include "fake_dispatch.h"
#include "variant_values.h"

namespace {

struct CmpCase {
  Val left, right;
  HRESULT expected;
  ULONG flags = 0;
};

}  // namespace

TEST(VarCmp, ComparesValuesAcrossTypes) {
  const std::vector<CmpCase> cases = {
      {I4(1), I4(2), VARCMP_LT},
      {I4(2), I4(1), VARCMP_GT},
      {R8(2.0), I4(2), VARCMP_EQ},
      {Cy(25000), R8(2.5), VARCMP_EQ},
      {Dec(2, false, 0, 150), Cy(15000), VARCMP_EQ},
      {Dec(1, true, 0, 15), Dec(2, true, 0, 125), VARCMP_LT},
      {Dec(28, false, 0, 1), Dec(0, false, 0, 0), VARCMP_GT},
      {Dec(0, false, 0xFFFFFFFF, 0xFFFFFFFFFFFFFFFFULL), Dec(28, false, 0xFFFFFFFF, 0xFFFFFFFFFFFFFFFFULL), VARCMP_GT},
      {UI8(18446744073709551615ULL), I8(-1), VARCMP_GT},
      {UI4(4294967295LL), I4(-1), VARCMP_GT},
      {I1(-1), UI1(255), VARCMP_LT},
      {Bool(-1), I4(-1), VARCMP_EQ},
      {Date(1), R8(1), VARCMP_EQ},
      {R4(0.5f), R8(0.5), VARCMP_EQ},
      {Str(L"a"), Str(L"b"), VARCMP_LT},
      {Str(L"a"), Str(L"A"), VARCMP_GT},
      {Str(L"a"), Str(L"A"), VARCMP_EQ, NORM_IGNORECASE},
      {Str(L"abc"), Str(L"ab"), VARCMP_GT},
      {Str(L"5"), I4(5), VARCMP_GT},
      {I4(5), Str(L"5"), VARCMP_LT},
      {Empty(), I4(0), VARCMP_EQ},
      {Empty(), I4(-1), VARCMP_GT},
      {Empty(), Empty(), VARCMP_EQ},
      {Empty(), Str(L""), VARCMP_EQ},
      {Empty(), Str(L"x"), VARCMP_LT},
      {Null(), I4(1), VARCMP_NULL},
      {I4(1), Null(), VARCMP_NULL},
      {Null(), Null(), VARCMP_NULL},
      {Err(1), I4(1), DISP_E_TYPEMISMATCH},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    VARIANT l = MakeVariant(cases[i].left), r = MakeVariant(cases[i].right);
    EXPECT_EQ(cases[i].expected, VarCmp(&l, &r, 0x400, cases[i].flags)) << "case " << i;
    VariantClear(&l);
    VariantClear(&r);
  }
}

class VarCmpEachLocale : public EachLocale {};
QX_RUN_UNDER_EACH_LOCALE(VarCmpEachLocale);

// An R4 against an R8 compares at R4 precision; other pairs keep the
// precision of the wider operand.
TEST_P(VarCmpEachLocale, SingleAgainstDoubleComparesAtSinglePrecision) {
  const std::vector<CmpCase> cases = {
      {R4(0.1f), R8(0.1), VARCMP_EQ},
      {R8(0.1), R4(0.1f), VARCMP_EQ},
      {R4(1.1f), R8(1.1), VARCMP_EQ},
      {R4(-2.7f), R8(-2.7), VARCMP_EQ},
      {R4(0.1f), R8(0.1 + 1e-9), VARCMP_EQ},
      {R4(0.5f), R8(0.5000001), VARCMP_LT},
      {R8(0.5000001), R4(0.5f), VARCMP_GT},
      {R4(3.4e38f), R8(1e300), VARCMP_LT},
      {R8(-1e300), R4(-3.4e38f), VARCMP_LT},
      {R8(0.1), R8(0.1 + 1e-9), VARCMP_LT},
      {R4(2.5f), I4(2), VARCMP_GT},
      {R4(0.1f), R4(0.1f), VARCMP_EQ},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    VARIANT l = MakeVariant(cases[i].left), r = MakeVariant(cases[i].right);
    EXPECT_EQ(cases[i].expected, VarCmp(&l, &r, 0x400, cases[i].flags)) << "case " << i;
  }
}

TEST(VarCmp, ReferencesAreFollowedAndObjectsOrArraysRefused) {
  VARIANT value = MakeVariant(I4(7)), ref, other = MakeVariant(I4(7));
  ref.vt = VT_BYREF | VT_I4;
  ref.plVal = &value.lVal;
  EXPECT_EQ(VARCMP_EQ, VarCmp(&ref, &other, 0, 0));
  FakeDispatch object;
  VARIANT disp;
  disp.vt = VT_DISPATCH;
  disp.pdispVal = &object;
  EXPECT_EQ(DISP_E_TYPEMISMATCH, VarCmp(&disp, &other, 0, 0));
  VARIANT array;
  array.vt = VT_ARRAY | VT_I4;
  array.parray = SafeArrayCreateVector(VT_I4, 0, 1);
  EXPECT_EQ(DISP_E_TYPEMISMATCH, VarCmp(&array, &other, 0, 0));
  VariantClear(&array);
  VARIANT bad;
  bad.vt = 15;
  EXPECT_EQ(DISP_E_BADVARTYPE, VarCmp(&bad, &other, 0, 0));
  EXPECT_EQ(E_INVALIDARG, VarCmp(nullptr, &other, 0, 0));
}

TEST(VarBstrCmp, NullEqualsEmptyAndOrderIsByCodeUnit) {
  Bstr empty(L""), a(L"a"), ab(L"ab"), abc(L"abc"), abd(L"abd"), upper(L"ABD");
  EXPECT_EQ(VARCMP_EQ, VarBstrCmp(nullptr, nullptr, 0x400, 0));
  EXPECT_EQ(VARCMP_EQ, VarBstrCmp(nullptr, empty, 0x400, 0));
  EXPECT_EQ(VARCMP_EQ, VarBstrCmp(empty, nullptr, 0x400, 0));
  EXPECT_EQ(VARCMP_LT, VarBstrCmp(nullptr, a, 0x400, 0));
  EXPECT_EQ(VARCMP_GT, VarBstrCmp(a, nullptr, 0x400, 0));
  EXPECT_EQ(VARCMP_GT, VarBstrCmp(ab, a, 0x400, 0));
  EXPECT_EQ(VARCMP_LT, VarBstrCmp(abc, abd, 0x400, 0));
  EXPECT_EQ(VARCMP_GT, VarBstrCmp(abd, upper, 0x400, 0));
  EXPECT_EQ(VARCMP_EQ, VarBstrCmp(abd, upper, 0x400, NORM_IGNORECASE));
  const wchar_t withNul[] = {L'a', L'\0', L'b'};
  BSTR embedded = SysAllocStringLen(withNul, 3);
  EXPECT_EQ(VARCMP_GT, VarBstrCmp(embedded, a, 0x400, 0));
  SysFreeString(embedded);
}

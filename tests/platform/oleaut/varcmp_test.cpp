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
      {Str(L"a"), Str(L"A"), VARCMP_LT},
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

// An R4 against an R8 or a DATE compares at R4 precision; other pairs keep
// the precision of the wider operand.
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
      // A DATE is a double too.
      {R4(0.1f), Date(0.1), VARCMP_EQ},
      {Date(0.1), R4(0.1f), VARCMP_EQ},
      {R4(36526.1f), Date(36526.1), VARCMP_EQ},
      {Date(-1.3), R4(-1.3f), VARCMP_EQ},
      {R4(0.5f), Date(0.5000001), VARCMP_LT},
      {Date(0.5000001), R4(0.5f), VARCMP_GT},
      {Date(0.1), R8(0.1 + 1e-9), VARCMP_LT},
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

// Texts compare as words: letters (a letter by its small form) and digits
// decide first over the whole text, symbols before digits before letters;
// where they agree the first difference in case does, the small letter
// first, unless NORM_IGNORECASE. NUL characters carry no weight, but an
// empty text comes before every other, also one of NULs only. A null BSTR is
// the empty text. The locale is not looked at (LCID 0 too).
TEST(VarBstrCmp, LettersDecideBeforeCaseAndNulCarriesNoWeight) {
  struct Case {
    const wchar_t* left;  // nullptr: a null BSTR
    size_t cchLeft;
    const wchar_t* right;
    size_t cchRight;
    ULONG flags;
    HRESULT expected;
  };
  auto text = [](const wchar_t* chars, size_t cch) { return chars ? SysAllocStringLen(chars, static_cast<UINT>(cch)) : nullptr; };
#define QX_T(s) L"" s, sizeof(L"" s) / sizeof(wchar_t) - 1
  const Case cases[] = {
      {nullptr, 0, nullptr, 0, 0, VARCMP_EQ},
      {nullptr, 0, QX_T(""), 0, VARCMP_EQ},
      {QX_T(""), nullptr, 0, 0, VARCMP_EQ},
      {nullptr, 0, QX_T("a"), 0, VARCMP_LT},
      {QX_T("a"), nullptr, 0, 0, VARCMP_GT},
      {QX_T("ab"), QX_T("a"), 0, VARCMP_GT},
      {QX_T("abc"), QX_T("abd"), 0, VARCMP_LT},
      // Letters of different case.
      {QX_T("a"), QX_T("A"), 0, VARCMP_LT},
      {QX_T("A"), QX_T("a"), 0, VARCMP_GT},
      {QX_T("abd"), QX_T("ABD"), 0, VARCMP_LT},
      {QX_T("abd"), QX_T("ABD"), NORM_IGNORECASE, VARCMP_EQ},
      {QX_T("a"), QX_T("B"), 0, VARCMP_LT},
      {QX_T("B"), QX_T("a"), 0, VARCMP_GT},
      {QX_T("ABC"), QX_T("abd"), 0, VARCMP_LT},
      {QX_T("ab"), QX_T("AC"), NORM_IGNORECASE, VARCMP_LT},
      {QX_T("aB"), QX_T("Ab"), 0, VARCMP_LT},
      {QX_T("Ab"), QX_T("aB"), 0, VARCMP_GT},
      {QX_T("Ab"), QX_T("aB"), NORM_IGNORECASE, VARCMP_EQ},
      {QX_T("abc"), QX_T("AB"), 0, VARCMP_GT},
      {QX_T("\u00E9"), QX_T("\u00C9"), 0, VARCMP_LT},
      {QX_T("\u03C9"), QX_T("\u03A9"), NORM_IGNORECASE, VARCMP_EQ},
      {QX_T("\u044F"), QX_T("\u042F"), NORM_IGNORECASE, VARCMP_EQ},
      {QX_T("\u044F"), QX_T("\u042F"), 0, VARCMP_LT},
      // Symbols before digits before letters.
      {QX_T("_"), QX_T("A"), 0, VARCMP_LT},
      {QX_T("["), QX_T("1"), 0, VARCMP_LT},
      {QX_T("9"), QX_T("a"), 0, VARCMP_LT},
      {QX_T("a1"), QX_T("a_"), 0, VARCMP_GT},
      // Embedded NUL characters.
      {QX_T("a\0"), QX_T("a"), 0, VARCMP_EQ},
      {QX_T("a"), QX_T("a\0"), 0, VARCMP_EQ},
      {QX_T("\0"), nullptr, 0, 0, VARCMP_GT},
      {nullptr, 0, QX_T("\0"), 0, VARCMP_LT},
      {QX_T(""), QX_T("\0"), 0, VARCMP_LT},
      {QX_T("\0"), QX_T(""), 0, VARCMP_GT},
      {QX_T("\0"), QX_T(""), NORM_IGNORECASE, VARCMP_GT},
      {QX_T("\0\0"), QX_T("\0"), 0, VARCMP_EQ},
      {QX_T("a\0b"), QX_T("ab"), 0, VARCMP_EQ},
      {QX_T("a\0b"), QX_T("a"), 0, VARCMP_GT},
      {QX_T("a\0c"), QX_T("ab"), 0, VARCMP_GT},
      {QX_T("a\0b"), QX_T("ac"), 0, VARCMP_LT},
      {QX_T("a\0B"), QX_T("ab"), 0, VARCMP_GT},
      {QX_T("a\0B"), QX_T("ab"), NORM_IGNORECASE, VARCMP_EQ},
  };
#undef QX_T
  for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
    const Case& c = cases[i];
    BSTR left = text(c.left, c.cchLeft), right = text(c.right, c.cchRight);
    for (LCID lcid : {LCID{0x400}, LCID{0}}) {
      EXPECT_EQ(c.expected, VarBstrCmp(left, right, lcid, c.flags)) << "case " << i << ", LCID " << lcid;
      // VarCmp compares two texts the same way.
      VARIANT l, r;
      l.vt = r.vt = VT_BSTR;
      l.bstrVal = left;
      r.bstrVal = right;
      EXPECT_EQ(c.expected, VarCmp(&l, &r, lcid, c.flags)) << "case " << i << ", LCID " << lcid;
    }
    SysFreeString(left);
    SysFreeString(right);
  }
}

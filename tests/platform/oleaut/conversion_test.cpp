// VariantChangeTypeEx over the value types: ranges, banker's rounding,
// number texts, booleans and the special sources, under the "." and the ","
// decimal separator.
#include <cfloat>
#include <cmath>
#include <limits>

#include "variant_values.h"

class Conversion : public EachLocale {};
QX_RUN_UNDER_EACH_LOCALE(Conversion);

TEST_P(Conversion, FloatingToIntegerRoundsHalfToEvenAndChecksTheRange) {
  Run({
      {R8(0.5), VT_I4, S_OK, I4(0)},
      {R8(1.5), VT_I4, S_OK, I4(2)},
      {R8(2.5), VT_I4, S_OK, I4(2)},
      {R8(3.5), VT_I4, S_OK, I4(4)},
      {R8(-0.5), VT_I4, S_OK, I4(0)},
      {R8(-1.5), VT_I4, S_OK, I4(-2)},
      {R8(-2.5), VT_I4, S_OK, I4(-2)},
      {R8(2.5000001), VT_I4, S_OK, I4(3)},
      {R8(2147483647.4), VT_I4, S_OK, I4(2147483647)},
      {R8(2147483647.5), VT_I4, DISP_E_OVERFLOW, {}},
      {R8(-2147483648.5), VT_I4, S_OK, I4(-2147483648LL)},
      {R8(-2147483649.0), VT_I4, DISP_E_OVERFLOW, {}},
      {R8(127.4), VT_I1, S_OK, I1(127)},
      {R8(127.5), VT_I1, DISP_E_OVERFLOW, {}},
      {R8(-128.5), VT_I1, S_OK, I1(-128)},
      {R8(255.5), VT_UI1, DISP_E_OVERFLOW, {}},
      {R8(-0.5), VT_UI1, S_OK, UI1(0)},
      {R8(-0.6), VT_UI1, DISP_E_OVERFLOW, {}},
      {R8(32767.5), VT_I2, DISP_E_OVERFLOW, {}},
      {R8(65535.4), VT_UI2, S_OK, UI2(65535)},
      {R8(4294967295.0), VT_UI4, S_OK, UI4(4294967295LL)},
      {R8(9223372036854775808.0), VT_I8, DISP_E_OVERFLOW, {}},
      {R8(18446744073709549568.0), VT_UI8, S_OK, UI8(18446744073709549568ULL)},
      {R8(std::nan("")), VT_I4, DISP_E_OVERFLOW, {}},
      {R8(1e300), VT_I8, DISP_E_OVERFLOW, {}},
      {R4(2.5f), VT_I2, S_OK, I2(2)},
      {R4(-3.5f), VT_I2, S_OK, I2(-4)},
      {Date(1.5), VT_I4, S_OK, I4(2)},
      {Date(36526.75), VT_I4, S_OK, I4(36527)},
  });
}

TEST_P(Conversion, IntegersCheckTheTargetRange) {
  Run({
      {I4(255), VT_UI1, S_OK, UI1(255)},
      {I4(256), VT_UI1, DISP_E_OVERFLOW, {}},
      {I4(-1), VT_UI2, DISP_E_OVERFLOW, {}},
      {I4(70000), VT_I2, DISP_E_OVERFLOW, {}},
      {I4(-32768), VT_I2, S_OK, I2(-32768)},
      {UI4(4294967295LL), VT_I2, DISP_E_OVERFLOW, {}},
      {UI4(4294967295LL), VT_I8, S_OK, I8(4294967295LL)},
      {I8(2147483648LL), VT_I4, DISP_E_OVERFLOW, {}},
      {UI8(9223372036854775808ULL), VT_I4, DISP_E_OVERFLOW, {}},
      {I8(-1), VT_UI4, DISP_E_OVERFLOW, {}},
      {UI1(200), VT_I2, S_OK, I2(200)},
      {I1(-1), VT_UI2, DISP_E_OVERFLOW, {}},
      {I2(-1), VT_UI4, DISP_E_OVERFLOW, {}},
      {I4(7), VT_INT, S_OK, Int(VT_INT, 7)},
      {Int(VT_UINT, 7), VT_I2, S_OK, I2(7)},
      {I4(3000000), VT_DATE, DISP_E_OVERFLOW, {}},
      {I4(-657434), VT_DATE, S_OK, Date(-657434)},
      {I4(-657435), VT_DATE, DISP_E_OVERFLOW, {}},
      {I4(5), VT_R4, S_OK, R4(5)},
      {I8(922337203685477LL), VT_CY, S_OK, Cy(9223372036854770000LL)},
      {I8(922337203685478LL), VT_CY, DISP_E_OVERFLOW, {}},
      {I4(-3), VT_DECIMAL, S_OK, Dec(0, true, 0, 3)},
      {UI8(18446744073709551615ULL), VT_DECIMAL, S_OK, Dec(0, false, 0, 18446744073709551615ULL)},
  });
}

// Between a signed and an unsigned integer of one size VariantChangeType
// keeps the bits, both ways and for every size; between sizes, and in the
// VarXxxFromYyy functions, the range is still checked.
TEST_P(Conversion, SameSizeSignedAndUnsignedKeepTheirBits) {
  Run({
      {I1(-1), VT_UI1, S_OK, UI1(255)},
      {UI4(4294967295LL), VT_I4, S_OK, I4(-1)},
      {UI1(200), VT_I1, S_OK, I1(-56)},
      {I2(-1), VT_UI2, S_OK, UI2(65535)},
      {UI2(32768), VT_I2, S_OK, I2(-32768)},
      {I8(-1), VT_UI8, S_OK, UI8(18446744073709551615ULL)},
      {UI8(9223372036854775808ULL), VT_I8, S_OK, I8(std::numeric_limits<LONG64>::min())},
      {Int(VT_UINT, 4294967295LL), VT_INT, S_OK, Int(VT_INT, -1)},
      {Int(VT_UINT, 2147483648LL), VT_I4, S_OK, I4(-2147483648LL)},
      {UI4(4294967294LL), VT_INT, S_OK, Int(VT_INT, -2)},
      {I1(5), VT_UI1, S_OK, UI1(5)},
      {I4(-1), VT_UI4, S_OK, UI4(4294967295LL)},
      {I4(-2147483648LL), VT_UINT, S_OK, Int(VT_UINT, 2147483648LL)},
      {Int(VT_INT, -1), VT_UINT, S_OK, Int(VT_UINT, 4294967295LL)},
      {Int(VT_INT, -2), VT_UI4, S_OK, UI4(4294967294LL)},
      {I1(-128), VT_UI1, S_OK, UI1(128)},
      {I2(-32768), VT_UI2, S_OK, UI2(32768)},
      {I8(std::numeric_limits<LONG64>::min()), VT_UI8, S_OK, UI8(9223372036854775808ULL)},
      {I4(2147483647), VT_UI4, S_OK, UI4(2147483647)},
      {I1(-1), VT_UI2, DISP_E_OVERFLOW, {}},
      {I2(-1), VT_UI1, DISP_E_OVERFLOW, {}},
      {UI2(65535), VT_I1, DISP_E_OVERFLOW, {}},
      {UI4(4294967295LL), VT_I8, S_OK, I8(4294967295LL)},
      {I4(-1), VT_UI8, DISP_E_OVERFLOW, {}},
      {Bool(-1), VT_UI2, S_OK, UI2(65535)},
  });
  BYTE b = 0;
  EXPECT_EQ(DISP_E_OVERFLOW, VarUI1FromI1(-1, &b));
  CHAR c = 0;
  EXPECT_EQ(DISP_E_OVERFLOW, VarI1FromUI1(200, &c));
  USHORT us = 0;
  EXPECT_EQ(DISP_E_OVERFLOW, VarUI2FromI2(-1, &us));
  SHORT s = 0;
  EXPECT_EQ(DISP_E_OVERFLOW, VarI2FromUI2(65535, &s));
  LONG l = 0;
  EXPECT_EQ(DISP_E_OVERFLOW, VarI4FromUI4(4294967295u, &l));
  ULONG ul = 0;
  EXPECT_EQ(DISP_E_OVERFLOW, VarUI4FromI4(-1, &ul));
  LONG64 ll = 0;
  EXPECT_EQ(DISP_E_OVERFLOW, VarI8FromUI8(9223372036854775808ULL, &ll));
  ULONG64 ull = 0;
  EXPECT_EQ(DISP_E_OVERFLOW, VarUI8FromI8(-1, &ull));
}

TEST_P(Conversion, CurrencyAndDecimalRoundHalfToEven) {
  Run({
      {Cy(25000), VT_I4, S_OK, I4(2)},
      {Cy(35000), VT_I4, S_OK, I4(4)},
      {Cy(-25000), VT_I4, S_OK, I4(-2)},
      {Cy(14999), VT_I4, S_OK, I4(1)},
      {Cy(15000), VT_R8, S_OK, R8(1.5)},
      {Cy(-1), VT_R8, S_OK, R8(-0.0001)},
      {Cy(15000), VT_DECIMAL, S_OK, Dec(4, false, 0, 15000)},
      {Cy(3276750000LL), VT_I2, DISP_E_OVERFLOW, {}},
      {Dec(1, false, 0, 25), VT_I4, S_OK, I4(2)},
      {Dec(1, false, 0, 35), VT_I4, S_OK, I4(4)},
      {Dec(1, true, 0, 25), VT_I4, S_OK, I4(-2)},
      {Dec(5, false, 0, 123456), VT_CY, S_OK, Cy(12346)},
      {Dec(5, false, 0, 123465), VT_CY, S_OK, Cy(12346)},
      {Dec(5, false, 0, 123475), VT_CY, S_OK, Cy(12348)},
      {Dec(1, false, 0, 15), VT_R8, S_OK, R8(1.5)},
      {Dec(0, false, 0xFFFFFFFF, 0xFFFFFFFFFFFFFFFFULL), VT_I8, DISP_E_OVERFLOW, {}},
      {Dec(29, false, 0, 1), VT_I4, E_INVALIDARG, {}},
      {R8(1.5), VT_CY, S_OK, Cy(15000)},
      {R8(-2.25), VT_CY, S_OK, Cy(-22500)},
      {R8(1e15), VT_CY, DISP_E_OVERFLOW, {}},
      {R8(0.1), VT_DECIMAL, S_OK, Dec(1, false, 0, 1)},
      {R8(1.5), VT_DECIMAL, S_OK, Dec(1, false, 0, 15)},
      {R8(-2), VT_DECIMAL, S_OK, Dec(0, true, 0, 2)},
      {R8(1.0 / 3), VT_DECIMAL, S_OK, Dec(15, false, 0, 333333333333333ULL)},
      {R8(1e30), VT_DECIMAL, DISP_E_OVERFLOW, {}},
      {R4(0.1f), VT_DECIMAL, S_OK, Dec(1, false, 0, 1)},
  });
}

TEST_P(Conversion, BooleansAreMinusOneAndZero) {
  Run({
      {Bool(-1), VT_I4, S_OK, I4(-1)},
      {Bool(0), VT_I4, S_OK, I4(0)},
      {Bool(-1), VT_UI1, S_OK, UI1(255)},
      {Bool(-1), VT_UI4, S_OK, UI4(4294967295LL)},
      {Bool(-1), VT_R8, S_OK, R8(-1)},
      {Bool(-1), VT_CY, S_OK, Cy(-10000)},
      {Bool(-1), VT_DECIMAL, S_OK, Dec(0, true, 0, 1)},
      {Bool(-1), VT_DATE, S_OK, Date(-1)},
      {I4(5), VT_BOOL, S_OK, Bool(-1)},
      {I4(0), VT_BOOL, S_OK, Bool(0)},
      {R8(0.1), VT_BOOL, S_OK, Bool(-1)},
      {R8(std::nan("")), VT_BOOL, S_OK, Bool(-1)},
      {Cy(1), VT_BOOL, S_OK, Bool(-1)},
      {Dec(3, true, 0, 0), VT_BOOL, S_OK, Bool(0)},
      {Bool(-1), VT_BSTR, S_OK, Str(L"-1")},
      {Bool(0), VT_BSTR, S_OK, Str(L"0")},
      {Bool(-1), VT_BSTR, S_OK, Str(L"True"), VARIANT_ALPHABOOL},
      {Bool(0), VT_BSTR, S_OK, Str(L"False"), VARIANT_ALPHABOOL},
      {Bool(-1), VT_BSTR, S_OK, Str(L"True"), VARIANT_LOCALBOOL},
      {Str(L"True"), VT_BOOL, S_OK, Bool(-1)},
      {Str(L"false"), VT_BOOL, S_OK, Bool(0)},
      {Str(L"TRUE"), VT_BOOL, S_OK, Bool(-1)},
      {Str(L"1"), VT_BOOL, S_OK, Bool(-1)},
      {Str(L"0.0"), VT_BOOL, S_OK, Bool(0)},
      {Str(L"0,0"), VT_BOOL, S_OK, Bool(0)},
      {Str(L"0.5"), VT_BOOL, S_OK, Bool(-1)},
      {Str(L"-2.5"), VT_BOOL, S_OK, Bool(-1)},
      {Str(L"1,000.5"), VT_BOOL, S_OK, Bool(-1), Comma(DISP_E_TYPEMISMATCH)},
      {Str(L"1.000,5"), VT_BOOL, DISP_E_TYPEMISMATCH, {}, Comma(Bool(-1))},
      {Str(L"yes"), VT_BOOL, DISP_E_TYPEMISMATCH, {}},
      {Str(L" True"), VT_BOOL, DISP_E_TYPEMISMATCH, {}},
      {Str(L""), VT_BOOL, DISP_E_TYPEMISMATCH, {}},
  });
}

// "True" and "False" in any case, the file forms "#TRUE#" and "#FALSE#"
// only in capitals.
TEST_P(Conversion, BooleanTextsTakeTheFileFormsOnlyInCapitals) {
  Run({
      {Str(L"#False#"), VT_BOOL, DISP_E_TYPEMISMATCH, {}},
      {Str(L"#True#"), VT_BOOL, DISP_E_TYPEMISMATCH, {}},
      {Str(L"#false#"), VT_BOOL, DISP_E_TYPEMISMATCH, {}},
      {Str(L"#tRUE#"), VT_BOOL, DISP_E_TYPEMISMATCH, {}},
      {Str(L"#TRUE#"), VT_BOOL, S_OK, Bool(-1)},
      {Str(L"#FALSE#"), VT_BOOL, S_OK, Bool(0)},
      {Str(L" #TRUE#"), VT_BOOL, DISP_E_TYPEMISMATCH, {}},
      {Str(L"#TRUE"), VT_BOOL, DISP_E_TYPEMISMATCH, {}},
      {Str(L"TRUE#"), VT_BOOL, DISP_E_TYPEMISMATCH, {}},
      {Str(L"fALSE"), VT_BOOL, S_OK, Bool(0)},
  });
  VARIANT_BOOL vb = VARIANT_TRUE;
  EXPECT_EQ(DISP_E_TYPEMISMATCH, VarBoolFromStr(L"#False#", 0x409, 0, &vb));
  EXPECT_EQ(S_OK, VarBoolFromStr(L"#FALSE#", 0x409, 0, &vb));
  EXPECT_EQ(VARIANT_FALSE, vb);
}

// VT_EMPTY and VT_NULL take any value but an error code; an error code
// converts only to itself; nothing becomes an error code, and an empty
// value becomes a null VT_DISPATCH but no VT_UNKNOWN.
TEST_P(Conversion, NullErrorAndUnknownTargets) {
  Run({
      {I4(5), VT_NULL, S_OK, Null()},
      {I4(5), VT_ERROR, DISP_E_TYPEMISMATCH, {}},
      {Err(5), VT_I4, DISP_E_TYPEMISMATCH, {}},
      {Err(5), VT_EMPTY, DISP_E_TYPEMISMATCH, {}},
      {Empty(), VT_UNKNOWN, DISP_E_TYPEMISMATCH, {}},
      {Str(L"x"), VT_NULL, S_OK, Null()},
      {R8(1.5), VT_NULL, S_OK, Null()},
      {Bool(-1), VT_NULL, S_OK, Null()},
      {Cy(1), VT_NULL, S_OK, Null()},
      {Date(1), VT_NULL, S_OK, Null()},
      {Dec(1, false, 0, 15), VT_NULL, S_OK, Null()},
      {I1(-1), VT_NULL, S_OK, Null()},
      {UI8(1), VT_NULL, S_OK, Null()},
      {Int(VT_UINT, 1), VT_NULL, S_OK, Null()},
      {Err(5), VT_NULL, DISP_E_TYPEMISMATCH, {}},
      {Str(L"x"), VT_EMPTY, S_OK, Empty()},
      {Null(), VT_EMPTY, DISP_E_TYPEMISMATCH, {}},
      {Empty(), VT_ERROR, DISP_E_TYPEMISMATCH, {}},
      {Null(), VT_ERROR, DISP_E_TYPEMISMATCH, {}},
      {UI4(5), VT_ERROR, DISP_E_TYPEMISMATCH, {}},
      {Int(VT_INT, 5), VT_ERROR, DISP_E_TYPEMISMATCH, {}},
      {Str(L"5"), VT_ERROR, DISP_E_TYPEMISMATCH, {}},
      {Err(5), VT_UI4, DISP_E_TYPEMISMATCH, {}},
      {Err(5), VT_ERROR, S_OK, Err(5)},
      {Null(), VT_UNKNOWN, DISP_E_TYPEMISMATCH, {}},
      {I4(0), VT_UNKNOWN, DISP_E_TYPEMISMATCH, {}},
      {Str(L""), VT_UNKNOWN, DISP_E_TYPEMISMATCH, {}},
      {Err(0), VT_UNKNOWN, DISP_E_TYPEMISMATCH, {}},
  });
}

TEST_P(Conversion, EmptyNullAndErrorFollowTheirOwnRules) {
  Run({
      {Empty(), VT_I4, S_OK, I4(0)},
      {Empty(), VT_R8, S_OK, R8(0)},
      {Empty(), VT_BOOL, S_OK, Bool(0)},
      {Empty(), VT_DATE, S_OK, Date(0)},
      {Empty(), VT_CY, S_OK, Cy(0)},
      {Empty(), VT_DECIMAL, S_OK, Dec(0, false, 0, 0)},
      {Empty(), VT_BSTR, S_OK, Str(L"")},
      {Empty(), VT_NULL, S_OK, Null()},
      {Null(), VT_NULL, S_OK, Null()},
      {Null(), VT_I4, DISP_E_TYPEMISMATCH, {}},
      {Null(), VT_BSTR, DISP_E_TYPEMISMATCH, {}},
      {Null(), VT_EMPTY, DISP_E_TYPEMISMATCH, {}},
      {I4(5), VT_EMPTY, S_OK, Empty()},
      {Err(5), VT_BSTR, DISP_E_TYPEMISMATCH, {}},
      {Err(5), VT_R8, DISP_E_TYPEMISMATCH, {}},
      {I4(5), VT_VARIANT, DISP_E_BADVARTYPE, {}},
      {I4(5), 15, DISP_E_BADVARTYPE, {}},
      {I4(5), VT_I4 | VT_BYREF, DISP_E_BADVARTYPE, {}},
      {I4(5), VT_ARRAY | VT_I4, DISP_E_TYPEMISMATCH, {}},
  });
}

TEST_P(Conversion, ExportedFunctionsMatchTheMatrix) {
  LONG l = 0;
  EXPECT_EQ(S_OK, VarI4FromR8(2.5, &l));
  EXPECT_EQ(2, l);
  SHORT s = 0;
  EXPECT_EQ(DISP_E_OVERFLOW, VarI2FromI4(40000, &s));
  BYTE b = 0;
  EXPECT_EQ(S_OK, VarUI1FromBool(VARIANT_TRUE, &b));
  EXPECT_EQ(255, b);
  DOUBLE d = 0;
  EXPECT_EQ(S_OK, VarR8FromCy(MakeCy(12345), &d));
  EXPECT_EQ(1.2345, d);
  VARIANT_BOOL vb = 0;
  EXPECT_EQ(S_OK, VarBoolFromStr(L"False", 0x409, 0, &vb));
  EXPECT_EQ(VARIANT_FALSE, vb);
  Bstr text;
  EXPECT_EQ(S_OK, VarBstrFromBool(VARIANT_TRUE, 0x409, 0, text.Out()));
  EXPECT_EQ(L"True", text.str());
  EXPECT_EQ(S_OK, VarBstrFromBool(VARIANT_FALSE, 0x409, VAR_LOCALBOOL, text.Out()));
  EXPECT_EQ(L"False", text.str());
  DECIMAL dec = MakeDec(2, false, 0, 150);
  EXPECT_EQ(S_OK, VarBstrFromDec(&dec, 0x409, 0, text.Out()));
  EXPECT_EQ(IsComma() ? L"1,5" : L"1.5", text.str());
  EXPECT_EQ(S_OK, VarR8FromStr(L"2,5", 0x409, 0, &d));
  EXPECT_EQ(IsComma() ? 2.5 : 25, d);
  EXPECT_EQ(E_INVALIDARG, VarI4FromR8(1.0, nullptr));
  EXPECT_EQ(E_INVALIDARG, VarBstrFromDec(nullptr, 0, 0, text.Out()));
}

#include <gtest/gtest.h>

#include "com/registrar.h"
#include "kernel/utf.h"

namespace {

using qx::RegistrarKey;
using qx::RegistrarMark;
using qx::RegistrarScript;
using qx::RegistrarValueType;

const std::vector<qx::RegistrarReplacement> kReplacements = {{L"MODULE", L"/opt/qx/lib it's.so"}, {L"Name", L"N"}};

RegistrarScript Parse(const wchar_t* text) {
  RegistrarScript script;
  qx::RegistrarError error;
  EXPECT_EQ(S_OK, qx::ParseRegistrarScript(text, kReplacements, &script, &error))
      << error.line << ": " << qx::WideToUtf8(error.message);
  return script;
}

TEST(RegistrarParse, ClassScriptBecomesATreeOfKeys) {
  RegistrarScript s = Parse(
      L"HKCR\r\n{\r\n"
      L"\tQx.Thing.1 = s 'Thing Class'\r\n\t{\r\n\t\tCLSID = s '{A646D401-3C4F-4EED-9753-0D23783AB6C3}'\r\n\t}\r\n"
      L"\tNoRemove CLSID\r\n\t{\r\n"
      L"\t\tForceRemove {A646D401-3C4F-4EED-9753-0D23783AB6C3} = s 'Thing Class'\r\n\t\t{\r\n"
      L"\t\t\tForceRemove 'Programmable'\r\n"
      L"\t\t\tInprocServer32 = s '%MODULE%'\r\n\t\t\t{\r\n\t\t\t\tval ThreadingModel = s 'Apartment'\r\n\t\t\t}\r\n"
      L"\t\t\t'MiscStatus' = s '0'\r\n\t\t\t{\r\n\t\t\t\t'1' = s '131473'\r\n\t\t\t}\r\n"
      L"\t\t}\r\n\t}\r\n}\r\n");
  ASSERT_EQ(1u, s.roots.size());
  EXPECT_EQ(qx::RegistrarRootKey::kClassesRoot, s.roots[0].root);
  ASSERT_EQ(2u, s.roots[0].keys.size());
  const RegistrarKey& progId = s.roots[0].keys[0];
  EXPECT_EQ(L"Qx.Thing.1", progId.name);
  EXPECT_EQ(RegistrarMark::kNone, progId.mark);
  ASSERT_TRUE(progId.hasDefault);
  EXPECT_EQ(L"Thing Class", progId.defaultValue.text);
  ASSERT_EQ(1u, progId.subkeys.size());
  const RegistrarKey& clsidRoot = s.roots[0].keys[1];
  EXPECT_EQ(RegistrarMark::kNoRemove, clsidRoot.mark);
  EXPECT_FALSE(clsidRoot.hasDefault);
  const RegistrarKey& cls = clsidRoot.subkeys.at(0);
  EXPECT_EQ(L"{A646D401-3C4F-4EED-9753-0D23783AB6C3}", cls.name);
  EXPECT_EQ(RegistrarMark::kForceRemove, cls.mark);
  ASSERT_EQ(3u, cls.subkeys.size());
  EXPECT_EQ(L"Programmable", cls.subkeys[0].name);
  EXPECT_FALSE(cls.subkeys[0].hasDefault);
  const RegistrarKey& server = cls.subkeys[1];
  EXPECT_EQ(L"/opt/qx/lib it's.so", server.defaultValue.text);  // replaced after tokenising: quotes stay
  ASSERT_EQ(1u, server.values.size());
  EXPECT_EQ(L"ThreadingModel", server.values[0].first);
  EXPECT_EQ(L"Apartment", server.values[0].second.text);
  EXPECT_EQ(L"131473", cls.subkeys[2].subkeys.at(0).defaultValue.text);
}

struct ValueCase {
  const wchar_t* text;
  qx::RegistrarValue expected;
};

class RegistrarValues : public ::testing::TestWithParam<ValueCase> {};

TEST_P(RegistrarValues, ValueTypesAndTexts) {
  std::wstring script = std::wstring(L"HKLM { K { val V = ") + GetParam().text + L" } }";
  RegistrarScript s = Parse(script.c_str());
  ASSERT_EQ(1u, s.roots.size());
  ASSERT_EQ(1u, s.roots[0].keys.at(0).values.size());
  EXPECT_EQ(GetParam().expected, s.roots[0].keys[0].values[0].second);
}

qx::RegistrarValue TextValue(std::wstring t) { return {RegistrarValueType::kString, std::move(t), 0, {}}; }
qx::RegistrarValue Number(DWORD n) { return {RegistrarValueType::kNumber, L"", n, {}}; }
qx::RegistrarValue Bytes(std::vector<BYTE> b) { return {RegistrarValueType::kBinary, L"", 0, std::move(b)}; }
qx::RegistrarValue Multi(std::wstring t) { return {RegistrarValueType::kMultiString, std::move(t), 0, {}}; }

INSTANTIATE_TEST_SUITE_P(
    Table, RegistrarValues,
    ::testing::Values(ValueCase{L"s 'two words'", TextValue(L"two words")}, ValueCase{L"s 'it''s'", TextValue(L"it's")},
                      ValueCase{L"s ''", TextValue(L"")}, ValueCase{L"s bare", TextValue(L"bare")},
                      ValueCase{L"S '100%%'", TextValue(L"100%")}, ValueCase{L"s '%name%-%MODULE%'",
                                                                        TextValue(L"N-/opt/qx/lib it's.so")},
                      ValueCase{L"d '55'", Number(55)}, ValueCase{L"d '0x20191'", Number(0x20191)},
                      ValueCase{L"d '4294967295'", Number(0xFFFFFFFF)}, ValueCase{L"b '00ff10'", Bytes({0, 0xFF, 0x10})},
                      ValueCase{L"b ''", Bytes({})}, ValueCase{L"m 'a\\0bc'", Multi(std::wstring(L"a\0bc", 4))}));

TEST(RegistrarParse, MarksAndRootsInAnyCase) {
  RegistrarScript s = Parse(
      L"hkey_current_user { forceremove A noremove B delete C 'Delete' }\n"
      L"HKEY_LOCAL_MACHINE { }\nHKEY_CLASSES_ROOT { 'val' = s 'x' }");
  ASSERT_EQ(3u, s.roots.size());
  EXPECT_EQ(qx::RegistrarRootKey::kCurrentUser, s.roots[0].root);
  EXPECT_EQ(qx::RegistrarRootKey::kLocalMachine, s.roots[1].root);
  const auto& keys = s.roots[0].keys;
  ASSERT_EQ(4u, keys.size());
  EXPECT_EQ(RegistrarMark::kForceRemove, keys[0].mark);
  EXPECT_EQ(RegistrarMark::kNoRemove, keys[1].mark);
  EXPECT_EQ(RegistrarMark::kDelete, keys[2].mark);
  EXPECT_EQ(L"C", keys[2].name);
  EXPECT_EQ(RegistrarMark::kNone, keys[3].mark);  // quoted: a name, not a keyword
  EXPECT_EQ(L"Delete", keys[3].name);
  EXPECT_EQ(L"val", s.roots[2].keys.at(0).name);
}

struct BadCase {
  const char* what;
  const wchar_t* text;
  int line;
};

class RegistrarBad : public ::testing::TestWithParam<BadCase> {};

TEST_P(RegistrarBad, IsRefusedWithItsLineAndNothingParsed) {
  RegistrarScript script;
  script.roots.emplace_back();
  qx::RegistrarError error;
  EXPECT_EQ(DISP_E_EXCEPTION, qx::ParseRegistrarScript(GetParam().text, kReplacements, &script, &error));
  EXPECT_TRUE(script.roots.empty());
  EXPECT_FALSE(error.message.empty());
  EXPECT_EQ(GetParam().line, error.line);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RegistrarBad,
    ::testing::Values(BadCase{"unknown_root", L"HKU { }", 1}, BadCase{"no_brace", L"HKCR\n  K", 2},
                      BadCase{"unclosed", L"HKCR {\n K {\n", 2}, BadCase{"unterminated_quote", L"HKCR {\n 'K }", 2},
                      BadCase{"unknown_type", L"HKCR { K = x 'v' }", 1}, BadCase{"missing_value", L"HKCR { K = s }", 1},
                      BadCase{"val_at_root", L"HKCR { val V = s 'v' }", 1},
                      BadCase{"val_without_equals", L"HKCR { K { val V s 'v' } }", 1},
                      BadCase{"bad_number", L"HKCR { K = d '12a' }", 1},
                      BadCase{"number_too_big", L"HKCR { K = d '4294967296' }", 1},
                      BadCase{"negative_number", L"HKCR { K = d '-1' }", 1},
                      BadCase{"odd_hex", L"HKCR { K = b 'abc' }", 1}, BadCase{"bad_hex", L"HKCR { K = b 'zz' }", 1},
                      BadCase{"unknown_replacement", L"HKCR {\n\n K = s '%NOPE%' }", 3},
                      BadCase{"unterminated_replacement", L"HKCR { K = s '%MODULE' }", 1},
                      BadCase{"empty_name", L"HKCR { '' }", 1}, BadCase{"backslash_in_key", L"HKCR { 'a\\b' }", 1},
                      BadCase{"delete_with_value", L"HKCR { Delete K = s 'v' }", 1},
                      BadCase{"stray_open", L"HKCR { { } }", 1}, BadCase{"stray_equals", L"HKCR { = }", 1},
                      BadCase{"mark_without_name", L"HKCR { NoRemove }", 1}),
    [](const ::testing::TestParamInfo<BadCase>& info) { return std::string(info.param.what); });

TEST(RegistrarParse, NestingIsBounded) {
  std::wstring deep = L"HKCR ";
  for (int i = 0; i < qx::kRegistrarMaxDepth + 1; ++i) deep += L"{ K ";
  for (int i = 0; i < qx::kRegistrarMaxDepth + 1; ++i) deep += L"} ";
  RegistrarScript script;
  qx::RegistrarError error;
  EXPECT_EQ(DISP_E_EXCEPTION, qx::ParseRegistrarScript(deep, {}, &script, &error));
  EXPECT_EQ(L"keys nested too deep", error.message);
}

TEST(RegistrarParse, EmptyScriptIsNoWork) {
  RegistrarScript s = Parse(L" \r\n\t");
  EXPECT_TRUE(s.roots.empty());
}

TEST(RegistrarText, BytesInUtf8OrUtf16) {
  const char utf8[] = "\xEF\xBB\xBFHKCR { 'K\xC3\xA4' }";
  EXPECT_EQ(L"HKCR { 'K\u00e4' }", qx::RegistrarTextFromBytes(utf8, sizeof(utf8) - 1));
  const unsigned char utf16[] = {0xFF, 0xFE, 'H', 0, 'K', 0, 0xE4, 0};
  EXPECT_EQ(L"HK\u00e4", qx::RegistrarTextFromBytes(utf16, sizeof(utf16)));
  EXPECT_EQ(L"", qx::RegistrarTextFromBytes(nullptr, 4));
}

}  // namespace

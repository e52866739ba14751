#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/locale.h"
#include "kernel/modules.h"
#include "kernel/resources.h"
#include "kernel/utf.h"

namespace {

// The test module's resources, loaded for each test.
class ResourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    module_ = LoadLibraryW(L"qxtestmodule");
    ASSERT_NE(nullptr, module_);
  }
  void TearDown() override { FreeLibrary(module_); }

  // The bytes of a resource, or nothing with the last error set.
  bool Bytes(LPCWSTR type, LPCWSTR name, std::string* bytes) {
    HRSRC info = FindResourceW(module_, name, type);
    if (!info) return false;
    HGLOBAL loaded = LoadResource(module_, info);
    const auto* data = static_cast<const char*>(LockResource(loaded));
    if (!data) {
      ADD_FAILURE() << "a found resource that cannot be locked";
      return false;
    }
    *bytes = std::string(data, SizeofResource(module_, info));
    return true;
  }

  HMODULE module_ = nullptr;
};

TEST_F(ResourceTest, AnHtmlResourceIsTheFileByteForByte) {
  // CR LF and trailing blanks as in the file: nothing may touch them.
  const std::string expected = "<html>\r\n  <body>   \r\n\t<p>%s</p>  \r\n</body>\r\n\r\n";
  std::string bytes;
  ASSERT_TRUE(Bytes(RT_HTML, MAKEINTRESOURCEW(2010), &bytes));
  EXPECT_EQ(expected, bytes);
}

TEST_F(ResourceTest, TypesAndNamesByNumberOrByName) {
  struct Case {
    const char* what;
    LPCWSTR type;
    LPCWSTR name;
    size_t size;
    DWORD error;  // 0: found
  } cases[] = {
      {"html by number", RT_HTML, MAKEINTRESOURCEW(2010), 46, 0},
      {"html by number text", L"#23", L"#2010", 46, 0},
      {"named type and name", L"REGISTRY", L"IDR_TESTCLASS", 44, 0},
      {"names without regard to case", L"registry", L"idr_TestClass", 44, 0},
      {"numbered type folder", MAKEINTRESOURCEW(240), MAKEINTRESOURCEW(7), 4, 0},
      {"empty file", RT_RCDATA, L"EMPTY", 0, 0},
      {"missing id", RT_HTML, MAKEINTRESOURCEW(9999), 0, ERROR_RESOURCE_NAME_NOT_FOUND},
      {"id given as a name", RT_HTML, L"2010", 0, ERROR_RESOURCE_NAME_NOT_FOUND},
      {"missing type", RT_BITMAP, MAKEINTRESOURCEW(1), 0, ERROR_RESOURCE_TYPE_NOT_FOUND},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bytes;
    SetLastError(0);
    EXPECT_EQ(c.error == 0, Bytes(c.type, c.name, &bytes));
    EXPECT_EQ(c.error, GetLastError());
    EXPECT_EQ(c.size, bytes.size());
  }
  EXPECT_NE(nullptr, FindResourceExW(module_, RT_HTML, MAKEINTRESOURCEW(2010), MAKELANGID(0x07, SUBLANG_DEFAULT)));
  EXPECT_NE(nullptr, FindResourceA(module_, "IDR_TESTCLASS", "REGISTRY"));
}

TEST_F(ResourceTest, ModulesWithoutResourcesAndUnknownHandles) {
  EXPECT_EQ(nullptr, FindResourceW(GetModuleHandleW(L"qxplatform"), MAKEINTRESOURCEW(2010), RT_HTML));
  EXPECT_EQ(static_cast<DWORD>(ERROR_RESOURCE_DATA_NOT_FOUND), GetLastError());
  HRSRC bogus = reinterpret_cast<HRSRC>(&bogus);
  EXPECT_EQ(nullptr, LoadResource(module_, bogus));
  EXPECT_EQ(0u, SizeofResource(module_, bogus));
}

TEST_F(ResourceTest, StringsLoadWithWindowsTruncation) {
  struct Case {
    UINT id;
    std::wstring text;  // empty: missing
  } cases[] = {
      {130, L"qxFFdrv.dll could not be loaded."},
      {131, L"Tab\there, line\r\nend \\ and \"quotes\""},
      {132, L"  blanks kept inside quotes  "},
      {133, L"trailing blanks kept   "},
      {152, L"invalid address"},
      {200, L"Gr\u00fc\u00dfe \u20ac \U0001F600"},
      {201, L""},  // an empty text counts as missing
      {999, L""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    wchar_t buffer[128] = {L'#'};
    EXPECT_EQ(static_cast<int>(c.text.size()), LoadStringW(module_, c.id, buffer, 128));
    EXPECT_EQ(c.text, std::wstring(buffer));
    const wchar_t* direct = nullptr;
    EXPECT_EQ(static_cast<int>(c.text.size()), LoadStringW(module_, c.id, reinterpret_cast<LPWSTR>(&direct), 0));
    if (!c.text.empty()) {
      EXPECT_EQ(c.text, std::wstring(direct, c.text.size()));
    }
  }
  wchar_t small[6] = {};
  EXPECT_EQ(5, LoadStringW(module_, 152, small, 6));
  EXPECT_EQ(std::wstring(L"inval"), small);
}

TEST_F(ResourceTest, NarrowStringsAreUtf8AndNeverCutInsideACharacter) {
  char buffer[64];
  EXPECT_EQ(15, LoadStringA(module_, 152, buffer, 64));
  EXPECT_STREQ("invalid address", buffer);
  EXPECT_EQ(4, LoadStringA(module_, 200, buffer, 5));
  EXPECT_STREQ("Gr\xC3\xBC", buffer);
  EXPECT_EQ(2, LoadStringA(module_, 200, buffer, 4));  // room for half the u-umlaut only
  EXPECT_STREQ("Gr", buffer);
}

TEST(Resources, UnloadingTheModuleTakesItsResourcesAway) {
  HMODULE module = LoadLibraryW(L"qxtestmodule");
  ASSERT_NE(nullptr, module);
  ASSERT_NE(nullptr, FindResourceW(module, MAKEINTRESOURCEW(2010), RT_HTML));
  FreeLibrary(module);
  EXPECT_EQ(nullptr, FindResourceW(module, MAKEINTRESOURCEW(2010), RT_HTML));
  wchar_t buffer[8];
  EXPECT_EQ(0, LoadStringW(module, 130, buffer, 8));
}

}  // namespace

namespace {

// Which language's bytes a request finds, with the thread's interface
// language set for the time of the case.
TEST_F(ResourceTest, ALanguageIsChosenByRequestThenThreadThenNeutralThenEnglish) {
  struct Case {
    const char* what;
    WORD thread;
    WORD asked;  // 0: FindResource
    UINT id;
    const char* bytes;
  } cases[] = {
      {"the thread's language", 1031, 0, 9, "german"},
      {"the other thread language", 1033, 0, 9, "english"},
      {"asked beats the thread", 1033, 1031, 9, "german"},
      {"no match: English", 1036, 0, 9, "english"},
      {"the same primary language", MAKELANGID(LANG_GERMAN, 2), 0, 9, "german"},
      {"no match: neutral before any other", 1031, 0, 10, "neutral"},
      {"an exact match beats neutral", 1036, 0, 10, "french"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetThreadUILanguage(c.thread);
    HRSRC info = c.asked ? FindResourceExW(module_, RT_RCDATA, MAKEINTRESOURCEW(c.id), c.asked)
                         : FindResourceW(module_, MAKEINTRESOURCEW(c.id), RT_RCDATA);
    ASSERT_NE(nullptr, info);
    const auto* data = static_cast<const char*>(LockResource(LoadResource(module_, info)));
    EXPECT_EQ(c.bytes, std::string(data, SizeofResource(module_, info)));
  }
  SetThreadUILanguage(0);
}

TEST_F(ResourceTest, StringsOfTheThreadsLanguageComeFirst) {
  auto text = [&](UINT id) {
    wchar_t buffer[64] = {};
    LoadStringW(module_, id, buffer, 64);
    return std::wstring(buffer);
  };
  SetThreadUILanguage(1031);
  EXPECT_EQ(L"ung\u00fcltige Adresse", text(152));
  EXPECT_EQ(L"qxFFdrv.dll could not be loaded.", text(130));  // only in the neutral table
  SetThreadUILanguage(1033);
  EXPECT_EQ(L"invalid address", text(152));
  SetThreadUILanguage(0);
}

}  // namespace

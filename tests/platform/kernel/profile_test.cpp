/*
 * Checks the INI-file calls on a sample file that the fixture writes anew for each test: single
 * values, lists of names, numbers, truncation, encodings and writes. Reads take a default for what
 * is not there, and most checks compare both the buffer and the returned length. The expected
 * results follow the sample byte for byte, so a change to it has to be carried into the lists of
 * names and the full text expected after the writes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/profile.h"
#include "support/named_pipe.h"
#include "support/temp_folder.h"

namespace {

using qxtest::ReadBytes;
using qxtest::TempFolder;
using qxtest::WriteBytes;

// The blanks after Endress+Hauser, the blanks inside the quotes and the unmatched quote are all
// test data. Key 26 occurs in two sections, and the first section's name comes again at the end.
const char kIni[] =
    "; manufacturer names\r\n"
    "[Manufacturers Code]\r\n"
    "26=Endress+Hauser   \r\n"
    "  42 = \"  Quoted Name  \"\r\n"
    "7='single'\r\n"
    "8=\"unbalanced\r\n"
    "; 9=commented out\r\n"
    "noequals\r\n"
    "\r\n"
    "[Other]\r\n"
    "key=value ; not a comment\r\n"
    "26=second section\r\n"
    "[Numbers]\r\n"
    "plain=102\r\n"
    "suffix=102abc\r\n"
    "negative=-5\r\n"
    "text=abc\r\n"
    "empty=\r\n"
    "[Manufacturers Code]\r\n"
    "99=in a repeated section\r\n";

class ProfileTest : public ::testing::Test {
 protected:
  void SetUp() override { WriteBytes(dir_.Path("DevManID.ini"), kIni); }
  std::wstring File() const { return dir_.WidePath("DevManID.ini"); }

  TempFolder dir_;
};

TEST_F(ProfileTest, ValuesAreFoundAsWindowsFindsThem) {
  // Names match in any case. Blanks around a value go, then one matching pair of quotes, whose
  // inner blanks stay. A key without an equals sign exists with an empty value, so its default is
  // not used. Key 99 stands only in the repeated section, which a lookup does not reach. The
  // default loses its trailing blanks too, and a null default counts as empty.
  struct Case {
    const wchar_t* section;
    const wchar_t* key;
    const wchar_t* defaultValue;
    std::wstring expected;
  } cases[] = {
      {L"Manufacturers Code", L"26", L"", L"Endress+Hauser"},
      {L"MANUFACTURERS CODE", L"42", L"", L"  Quoted Name  "},
      {L"manufacturers code", L"7", L"", L"single"},
      {L"Manufacturers Code", L"8", L"", L"\"unbalanced"},
      {L"Manufacturers Code", L"9", L"none", L"none"},
      {L"Manufacturers Code", L"NOEQUALS", L"x", L""},
      {L"Manufacturers Code", L"99", L"first section only", L"first section only"},
      {L"Other", L"key", L"", L"value ; not a comment"},
      {L"Other", L"26", L"", L"second section"},
      {L"Missing", L"26", L"default  ", L"default"},
      {L"Manufacturers Code", L"1234", nullptr, L""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(qx::WideToUtf8(c.key));
    wchar_t buffer[260];
    const DWORD n = GetPrivateProfileStringW(c.section, c.key, c.defaultValue, buffer, 260, File().c_str());
    EXPECT_EQ(c.expected, std::wstring(buffer));
    // The result counts the characters without the terminator.
    EXPECT_EQ(c.expected.size(), n);
  }
}

// Takes the length from the call, since the list holds nulls between its names and would otherwise
// end at the first one.
std::wstring List(const wchar_t* buffer, DWORD n) { return std::wstring(buffer, n); }

TEST_F(ProfileTest, NullSectionOrKeyListsNames) {
  wchar_t buffer[260];
  DWORD n = GetPrivateProfileStringW(nullptr, L"ignored", L"", buffer, 260, File().c_str());
  // Each name counts with its null: 19 + 6 + 8 + 19 = 52. The repeated section is listed twice.
  EXPECT_EQ(std::wstring(L"Manufacturers Code\0Other\0Numbers\0Manufacturers Code\0", 52), List(buffer, n));
  // One more null closes the list and is not counted in the result.
  EXPECT_EQ(0, buffer[n]);
  n = GetPrivateProfileStringW(L"other", nullptr, L"", buffer, 260, File().c_str());
  // The literal is split because \026 would be read as a single octal escape.
  EXPECT_EQ(std::wstring(L"key\0" L"26\0", 7), List(buffer, n));
  EXPECT_EQ(0, buffer[n]);
  // A missing section gives an empty list here, not the default.
  n = GetPrivateProfileStringW(L"missing", nullptr, L"default", buffer, 260, File().c_str());
  EXPECT_EQ(0u, n);
  EXPECT_EQ(0, buffer[0]);
}

TEST_F(ProfileTest, SmallBuffersTruncateAsWindowsDoes) {
  // A value that does not fit is cut to size - 1 characters: size 5 gives "Endr" and returns 4. A
  // list needs two closing nulls and is cut to size - 2: size 7 holds key, a null, the digit 2 and
  // two nulls, and returns 5.
  struct Case {
    const wchar_t* section;
    const wchar_t* key;
    DWORD size;
    DWORD result;
    std::wstring content;  // buffer up to and including the result's terminator(s)
  } cases[] = {
      {L"Manufacturers Code", L"26", 5, 4, std::wstring(L"Endr\0", 5)},
      {L"Manufacturers Code", L"26", 15, 14, std::wstring(L"Endress+Hauser\0", 15)},
      {L"Manufacturers Code", L"26", 1, 0, std::wstring(L"\0", 1)},
      {L"Other", nullptr, 6, 4, std::wstring(L"key\0\0\0", 6)},
      {L"Other", nullptr, 8, 7, std::wstring(L"key\0" L"26\0\0", 8)},
      {L"Other", nullptr, 7, 5, std::wstring(L"key\0" L"2\0\0", 7)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    std::vector<wchar_t> buffer(c.size + 4, L'#');
    EXPECT_EQ(c.result, GetPrivateProfileStringW(c.section, c.key, L"", buffer.data(), c.size, File().c_str()));
    EXPECT_EQ(c.content, std::wstring(buffer.data(), c.content.size()));
    EXPECT_EQ(L'#', buffer[c.size]);  // nothing written past the buffer
  }
  // With size 0 there is no room even for a terminator, so the buffer must stay as it was.
  wchar_t untouched = L'#';
  EXPECT_EQ(0u, GetPrivateProfileStringW(L"Other", L"key", L"", &untouched, 0, File().c_str()));
  EXPECT_EQ(L'#', untouched);
}

TEST_F(ProfileTest, AMissingFileGivesTheDefault) {
  wchar_t buffer[32];
  const std::wstring missing = dir_.WidePath("missing.ini");
  EXPECT_EQ(3u, GetPrivateProfileStringW(L"s", L"k", L"abc", buffer, 32, missing.c_str()));
  EXPECT_EQ(std::wstring(L"abc"), buffer);
  // The last error tells a default given for want of a file from a value that was really read.
  EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), GetLastError());
  EXPECT_EQ(7u, GetPrivateProfileIntW(L"s", L"k", 7, missing.c_str()));
}

// What is no file gives the default at once: a named pipe is not waited on
// for a writer.
TEST_F(ProfileTest, WhatIsNoFileGivesTheDefaultAtOnce) {
  const std::string pipe = dir_.Path("pipe.ini");
  ASSERT_TRUE(qxtest::MakeNamedPipe(pipe));
  const struct {
    const char* what;
    std::wstring path;
  } cases[] = {{"a folder", dir_.WidePath()}, {"a named pipe", dir_.WidePath("pipe.ini")}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    wchar_t buffer[32] = {};
    DWORD length = 0, error = 0;
    UINT number = 0;
    // The lambda only stores its results, and the checks follow once the calls are known to have
    // ended without waiting for the pipe.
    ASSERT_TRUE(qxtest::EndsWithoutWaiting(pipe, [&] {
      length = GetPrivateProfileStringW(L"s", L"k", L"abc", buffer, 32, c.path.c_str());
      // Read at once, since the next profile call may set it anew.
      error = GetLastError();
      number = GetPrivateProfileIntW(L"s", L"k", 7, c.path.c_str());
    }));
    EXPECT_EQ(3u, length);
    EXPECT_EQ(std::wstring(L"abc"), buffer);
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_DATA), error);
    EXPECT_EQ(7u, number);
  }
}

TEST_F(ProfileTest, IntegersAreTheLeadingNumber) {
  // Reading stops at the first character that is not part of the number, so 102abc gives 102. Text
  // without a number gives 0, and only a missing key gives the default 77. The negative value
  // comes back wrapped: -5 is 4294967291 as a UINT.
  struct Case {
    const wchar_t* key;
    UINT expected;
  } cases[] = {{L"plain", 102}, {L"suffix", 102}, {L"negative", static_cast<UINT>(-5)},
               {L"text", 0},    {L"empty", 0},    {L"missing", 77}};
  for (const auto& c : cases) {
    SCOPED_TRACE(qx::WideToUtf8(c.key));
    EXPECT_EQ(c.expected, GetPrivateProfileIntW(L"numbers", c.key, 77, File().c_str()));
  }
  EXPECT_EQ(102u, GetPrivateProfileIntA("Numbers", "plain", 77, dir_.Path("DevManID.ini").c_str()));
}

TEST_F(ProfileTest, NarrowCallsUseUtf8) {
  // The file starts with a UTF-8 byte order mark, which must be skipped for [S] to be seen as a
  // section. The literal is split before the e because that would count as another hex digit of
  // \x9F.
  WriteBytes(dir_.Path("u.ini"), "\xEF\xBB\xBF[S]\nname=Gr\xC3\xBC\xC3\x9F" "e\n");
  char buffer[32];
  const std::string file = dir_.Path("u.ini");
  // Narrow lengths are in bytes: the two non-ASCII letters take two each, so 2 + 2 + 2 + 1 = 7.
  // The wide call below returns 5 for the same value.
  EXPECT_EQ(7u, GetPrivateProfileStringA("s", "NAME", "", buffer, 32, file.c_str()));
  EXPECT_STREQ("Gr\xC3\xBC\xC3\x9F" "e", buffer);
  wchar_t wide[32];
  EXPECT_EQ(5u, GetPrivateProfileStringW(L"S", L"name", L"", wide, 32, qx::Utf8ToWide(file).c_str()));
  EXPECT_EQ(std::wstring(L"Gr\u00fc\u00dfe"), wide);
}

TEST_F(ProfileTest, Utf16FilesAreRead) {
  const std::wstring text = L"[S]\r\nk=\u20ac 5\r\n";
  // The byte order mark FF FE announces little-endian UTF-16.
  std::string bytes = "\xFF\xFE";
  for (auto b : qx::WideToUtf16Le(text)) bytes += static_cast<char>(b);
  WriteBytes(dir_.Path("w.ini"), bytes);
  wchar_t buffer[32];
  EXPECT_EQ(3u, GetPrivateProfileStringW(L"S", L"k", L"", buffer, 32, dir_.WidePath("w.ini").c_str()));
  EXPECT_EQ(std::wstring(L"\u20ac 5"), buffer);
}

TEST_F(ProfileTest, WritesKeepTheRestOfTheFile) {
  const std::wstring file = File();
  // The section is found in any case and its heading keeps the spelling in the file. The whole
  // line is replaced, so the old trailing blanks go with it.
  ASSERT_TRUE(WritePrivateProfileStringW(L"manufacturers code", L"26", L"E+H", file.c_str()));
  // A new key goes into the first section of that name, after its last line of text and before the
  // blank line that sets off the next section.
  ASSERT_TRUE(WritePrivateProfileStringW(L"Manufacturers Code", L"300", L"New Maker", file.c_str()));
  // A null value deletes the key, and in the next call a null key deletes the section together
  // with its heading.
  ASSERT_TRUE(WritePrivateProfileStringW(L"Other", L"key", nullptr, file.c_str()));
  ASSERT_TRUE(WritePrivateProfileStringW(L"Numbers", nullptr, nullptr, file.c_str()));
  // A section that does not exist yet is added at the end of the file.
  ASSERT_TRUE(WritePrivateProfileStringW(L"Added", L"a", L"1", file.c_str()));
  const std::string expected =
      "; manufacturer names\r\n"
      "[Manufacturers Code]\r\n"
      "26=E+H\r\n"
      "  42 = \"  Quoted Name  \"\r\n"
      "7='single'\r\n"
      "8=\"unbalanced\r\n"
      "; 9=commented out\r\n"
      "noequals\r\n"
      "300=New Maker\r\n"
      "\r\n"
      "[Other]\r\n"
      "26=second section\r\n"
      "[Manufacturers Code]\r\n"
      "99=in a repeated section\r\n"
      "[Added]\r\n"
      "a=1\r\n";
  EXPECT_EQ(expected, ReadBytes(dir_.Path("DevManID.ini")));
}

TEST_F(ProfileTest, WritingCreatesAMissingFile) {
  const std::wstring file = dir_.WidePath("new.ini");
  EXPECT_TRUE(WritePrivateProfileStringW(L"S", L"k", nullptr, file.c_str()));  // deleting from nothing
  EXPECT_EQ("", ReadBytes(dir_.Path("new.ini")));
  // Both the heading and the key are written, with Windows line ends.
  ASSERT_TRUE(WritePrivateProfileStringA("S", "k", "v", dir_.Path("new.ini").c_str()));
  EXPECT_EQ("[S]\r\nk=v\r\n", ReadBytes(dir_.Path("new.ini")));
  // A missing file is created, but a missing folder is not.
  EXPECT_FALSE(WritePrivateProfileStringW(L"S", L"k", L"v", dir_.WidePath("no/new.ini").c_str()));
  EXPECT_EQ(static_cast<DWORD>(ERROR_PATH_NOT_FOUND), GetLastError());
  // Without a section name there is no place to write to, so the call is refused as an invalid
  // parameter.
  EXPECT_FALSE(WritePrivateProfileStringW(nullptr, L"k", L"v", file.c_str()));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetLastError());
}

}  // namespace

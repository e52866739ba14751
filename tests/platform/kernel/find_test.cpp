#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/files.h"
#include "support/temp_folder.h"

namespace {

using qxtest::TempFolder;
using qxtest::WriteBytes;

// A folder with names of mixed case, as schema folders have them.
class FindTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"FdtFFFmsSchema.xml", "FDTDataTypesSchema.xml", "b.txt", "a.TXT", "noext",
                             "\xC3\xA4nderung.txt"})
      WriteBytes(dir_.Path(name), "12345");
    CreateDirectoryA(dir_.Path("sub1").c_str(), nullptr);
    CreateDirectoryA(dir_.Path("Sub2").c_str(), nullptr);
  }

  // Names found for a pattern (relative to the folder, '\' separated), or
  // the error when nothing was found.
  std::vector<std::wstring> Find(const std::wstring& pattern, FINDEX_SEARCH_OPS op, DWORD* error) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW data;
    const std::wstring full = dir_.WidePath() + L"\\" + pattern;
    HANDLE h = FindFirstFileExW(full.c_str(), FindExInfoStandard, &data, op, nullptr, 0);
    *error = h == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
    if (h == INVALID_HANDLE_VALUE) return names;
    for (int guard = 0; guard < 100; ++guard) {
      names.push_back(data.cFileName);
      if (!FindNextFileW(h, &data)) break;
    }
    EXPECT_EQ(static_cast<DWORD>(ERROR_NO_MORE_FILES), GetLastError());
    EXPECT_TRUE(FindClose(h));
    return names;
  }

  TempFolder dir_;
};

TEST_F(FindTest, PatternsMatchWithoutRegardToCase) {
  struct Case {
    std::wstring pattern;
    FINDEX_SEARCH_OPS op;
    std::vector<std::wstring> names;
    DWORD error;
  } cases[] = {
      {L"FdtFFFMSSchema.xml", FindExSearchNameMatch, {L"FdtFFFmsSchema.xml"}, 0},
      {L"fdtdatatypesschema.XML", FindExSearchNameMatch, {L"FDTDataTypesSchema.xml"}, 0},
      {L"*.xml", FindExSearchNameMatch, {L"FDTDataTypesSchema.xml", L"FdtFFFmsSchema.xml"}, 0},
      {L"*",
       FindExSearchNameMatch,
       {L".", L"..", L"a.TXT", L"b.txt", L"FDTDataTypesSchema.xml", L"FdtFFFmsSchema.xml", L"noext", L"sub1", L"Sub2",
        L"\u00e4nderung.txt"},
       0},
      {L"*.*",
       FindExSearchNameMatch,
       {L".", L"..", L"a.TXT", L"b.txt", L"FDTDataTypesSchema.xml", L"FdtFFFmsSchema.xml", L"noext", L"sub1", L"Sub2",
        L"\u00e4nderung.txt"},
       0},
      {L"?.txt", FindExSearchNameMatch, {L"a.TXT", L"b.txt"}, 0},
      {L"S*", FindExSearchNameMatch, {L"sub1", L"Sub2"}, 0},
      {L"\u00c4NDERUNG.TXT", FindExSearchNameMatch, {L"\u00e4nderung.txt"}, 0},
      {L"*", FindExSearchLimitToDirectories, {L".", L"..", L"sub1", L"Sub2"}, 0},
      {L"*.xml", FindExSearchLimitToDirectories, {}, ERROR_FILE_NOT_FOUND},
      {L"missing.xml", FindExSearchNameMatch, {}, ERROR_FILE_NOT_FOUND},
      {L"nodir\\*", FindExSearchNameMatch, {}, ERROR_PATH_NOT_FOUND},
      {L"", FindExSearchNameMatch, {}, ERROR_FILE_NOT_FOUND},  // the folder with a trailing separator
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(qx::WideToUtf8(c.pattern));
    DWORD error = 0;
    EXPECT_EQ(c.names, Find(c.pattern, c.op, &error));
    EXPECT_EQ(c.error, error);
  }
}

TEST_F(FindTest, EntriesCarryAttributesAndSizes) {
  WIN32_FIND_DATAW data;
  HANDLE h = FindFirstFileW((dir_.WidePath() + L"/b.txt").c_str(), &data);
  ASSERT_NE(INVALID_HANDLE_VALUE, h);
  EXPECT_EQ(5u, data.nFileSizeLow);
  EXPECT_EQ(0u, data.nFileSizeHigh);
  EXPECT_FALSE(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_NE(0u, data.ftLastWriteTime.dwHighDateTime);
  FindClose(h);
  h = FindFirstFileW((dir_.WidePath() + L"/SUB1").c_str(), &data);
  ASSERT_NE(INVALID_HANDLE_VALUE, h);
  EXPECT_EQ(std::wstring(L"sub1"), data.cFileName);
  EXPECT_TRUE(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
  FindClose(h);
}

TEST_F(FindTest, NarrowSearchGivesUtf8Names) {
  WIN32_FIND_DATAA data;
  HANDLE h = FindFirstFileA((dir_.Path() + "\\\xC3\x84NDERUNG.txt").c_str(), &data);
  ASSERT_NE(INVALID_HANDLE_VALUE, h);
  EXPECT_STREQ("\xC3\xA4nderung.txt", data.cFileName);
  EXPECT_FALSE(FindNextFileA(h, &data));
  EXPECT_EQ(static_cast<DWORD>(ERROR_NO_MORE_FILES), GetLastError());
  EXPECT_TRUE(FindClose(h));
  EXPECT_FALSE(FindClose(h));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), GetLastError());
}

}  // namespace

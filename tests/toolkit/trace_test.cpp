// The trace log: registry switches, file name, line prefixes, switch bits,
// the first and last DTM object, and many threads posting at once.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kernel/time.h"
#include "qxFDT_EnumDef.h"
#include "qxFDT_HexText.h"
#include "qxFDT_Serialization.h"
#include "qxFDT_Trace.h"
#include "support/scoped_env.h"
#include "toolkit_test_support.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr ULONGLONG kFakeTick = 0x1234ABCD;

ULONGLONG FakeTick() { return kFakeTick; }
void FakeLocalTime(LPSYSTEMTIME st) { *st = SYSTEMTIME{2024, 3, 2, 5, 7, 8, 9, 12}; }

// A traced method as the toolkit writes them.
void TracedMethod(bool bFail) {
  QXFDT_TRACE_METHOD(L"CTraceTest::TracedMethod");
  QXFDT_ASSERT(!bFail);
}

class TraceLogTest : public qxtest::RegistryTest {
 protected:
  void SetUp() override {
    RegistryTest::SetUp();
    qx::ClockHooks hooks;
    hooks.tickCount64 = FakeTick;
    hooks.localTime = FakeLocalTime;
    qx::SetClockHooks(&hooks);
  }
  void TearDown() override {
    qx::SetClockHooks(nullptr);
    RegistryTest::TearDown();
  }

  void SwitchOn(DWORD flags, const std::wstring& path) {
    SetDWord(QXFDT_LOG_REGISTRY_KEY, L"LoggingFlags", flags);
    SetString(QXFDT_LOG_REGISTRY_KEY, L"LoggingPath", path);
  }

  static std::string FileName(const void* instance) {
    char name[64];
    snprintf(name, sizeof name, "qxFFVovaDir_log_%08X_%08X.txt", static_cast<unsigned>(kFakeTick),
             static_cast<unsigned>(reinterpret_cast<uintptr_t>(instance)));
    return name;
  }

  // The lines of the log file, without their line ends.
  std::vector<std::string> Lines(const std::string& folder, const void* instance) {
    std::string text = qxtest::ReadBytes(folder + "/" + FileName(instance));
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
      lines.push_back(text.substr(start, end - start));
    EXPECT_EQ(start, text.size()) << "a line without \\r\\n at the end of the file";
    return lines;
  }

  static std::string Prefix() {
    char prefix[64];
    snprintf(prefix, sizeof prefix, "[TID %u][2024-03-05 07:08:09:012] ", static_cast<unsigned>(GetCurrentThreadId()));
    return prefix;
  }

  qxtest::TempFolder logs_;
  int dtm_ = 0;  // stands in for a DTM object: its address is the instance number
};

TEST_F(TraceLogTest, FlagsSelectTheLinesAndTheOpenAndCloseLinesAreAlwaysThere) {
  struct Case {
    DWORD flags;
    bool entry, start, end;
  } cases[] = {{0x4, false, false, true}, {0x1, true, false, false}, {0x2, false, true, false}, {0x7, true, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    qxtest::TempFolder folder;
    SwitchOn(c.flags, folder.WidePath());
    OpenTraceLog(&dtm_);
    TracedMethod(true);
    CloseTraceLog(&dtm_);
    std::vector<std::string> lines = Lines(folder.Path(), &dtm_);
    ASSERT_GE(lines.size(), 4u);
    char instance[16];
    snprintf(instance, sizeof instance, "0x%08X", TraceInstanceNumber(&dtm_));
    char started[96];
    snprintf(started, sizeof started, "started logging for instance (%s) flags=0x%08X", instance,
             static_cast<unsigned>(c.flags));
    EXPECT_EQ(Prefix() + " " + started, lines.front());
    EXPECT_EQ(Prefix() + "ended logging for instance (" + instance + ")", lines.back());
    EXPECT_EQ(Prefix() + " ending logging for instance (" + instance + ")", lines[lines.size() - 2]);
    std::string all;
    for (auto& l : lines) all += l + "\n";
    EXPECT_THAT(all, HasSubstr("ASSERTION in " __FILE__ " ("));
    EXPECT_THAT(all, HasSubstr("): !bFail\n"));
    EXPECT_EQ(c.entry, all.find(__FILE__ "(") != std::string::npos) << all;
    EXPECT_EQ(c.entry, all.find(") : CTraceTest::TracedMethod\n") != std::string::npos);
    EXPECT_EQ(c.start, std::regex_search(all, std::regex("  CTraceTest::TracedMethod function start \\(\\d+\\)\n")));
    EXPECT_EQ(c.end, std::regex_search(all, std::regex("  CTraceTest::TracedMethod function end \\(\\d+\\) \\(0 ms\\)\n")));
  }
}

TEST_F(TraceLogTest, NoFlagsNoLog) {
  for (bool present : {false, true}) {
    qxtest::TempFolder folder;
    if (present) SwitchOn(0, folder.WidePath());
    OpenTraceLog(&dtm_);
    EXPECT_FALSE(IsTraceLogOpen());
    TracedMethod(true);
    CloseTraceLog(&dtm_);
    EXPECT_TRUE(std::filesystem::is_empty(folder.Path()));
  }
}

TEST_F(TraceLogTest, EmptyPathMeansTheTemporaryFolder) {
  qxtest::TempFolder temp;
  {
    qxtest::ScopedEnv tmpdir("TMPDIR", temp.Path().c_str());
    SwitchOn(0x4, L"");
    OpenTraceLog(&dtm_);
    CloseTraceLog(&dtm_);
  }
  EXPECT_TRUE(std::filesystem::exists(temp.Path(FileName(&dtm_))));
}

// A temporary folder GetTempPath cannot give (here one too long for its
// buffer) means no log, not one in the root folder.
TEST_F(TraceLogTest, EmptyPathWithoutATemporaryFolderMeansNoLog) {
  const std::string tooLong = "/" + std::string(MAX_PATH + 20, 'x');
  const std::string inRoot = "/" + FileName(&dtm_);
  {
    qxtest::ScopedEnv tmpdir("TMPDIR", tooLong.c_str());
    SwitchOn(0x4, L"");
    OpenTraceLog(&dtm_);
    EXPECT_FALSE(IsTraceLogOpen());
    CloseTraceLog(&dtm_);
  }
  EXPECT_FALSE(std::filesystem::exists(inRoot));
  std::error_code ignored;
  std::filesystem::remove(inRoot, ignored);
}

TEST_F(TraceLogTest, SecondDtmSharesTheLogUntilBothAreGone) {
  SwitchOn(0x4, logs_.WidePath());
  int second = 0;
  OpenTraceLog(&dtm_);
  OpenTraceLog(&second);
  CloseTraceLog(&dtm_);
  EXPECT_TRUE(IsTraceLogOpen());
  LogTraceLine("still open\r\n");
  CloseTraceLog(&second);
  EXPECT_FALSE(IsTraceLogOpen());
  EXPECT_FALSE(std::filesystem::exists(logs_.Path(FileName(&second))));
  std::vector<std::string> lines = Lines(logs_.Path(), &dtm_);
  char text[64];
  snprintf(text, sizeof text, "starting logging for another instance (0x%08X)", TraceInstanceNumber(&second));
  ASSERT_EQ(6u, lines.size());
  EXPECT_EQ(Prefix() + " " + text, lines[1]);
  EXPECT_EQ(Prefix() + " still open", lines[3]);
  snprintf(text, sizeof text, "ended logging for instance (0x%08X)", TraceInstanceNumber(&second));
  EXPECT_EQ(Prefix() + text, lines.back());
}

TEST_F(TraceLogTest, ManyThreadsPostingAtOnceLoseNoLineAndKeepEachThreadsOrder) {
  SwitchOn(0x4, logs_.WidePath());
  OpenTraceLog(&dtm_);
  constexpr int kThreads = 8, kLines = 200;
  std::vector<std::thread> threads;
  std::atomic<int> ready{0};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &ready] {
      ++ready;
      // Start together if the others come soon; go on alone if they do not.
      for (int spins = 0; ready < kThreads && spins < 1000000; ++spins) std::this_thread::yield();
      for (int i = 0; i < kLines; ++i) LogTraceFormat("thread %d line %d\r\n", t, i);
    });
  }
  for (auto& th : threads) th.join();
  CloseTraceLog(&dtm_);
  std::vector<std::string> lines = Lines(logs_.Path(), &dtm_);
  ASSERT_EQ(static_cast<size_t>(kThreads * kLines + 3), lines.size());
  std::vector<int> next(kThreads, 0);
  std::regex line("\\[TID \\d+\\]\\[2024-03-05 07:08:09:012\\]  thread (\\d+) line (\\d+)");
  for (size_t i = 1; i + 2 < lines.size(); ++i) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[i], m, line)) << lines[i];
    int t = std::stoi(m[1]);
    EXPECT_EQ(next[t]++, std::stoi(m[2]));
  }
}

TEST_F(TraceLogTest, NothingIsPostedOnceTheLastDtmClosed) {
  SwitchOn(0x4, logs_.WidePath());
  OpenTraceLog(&dtm_);
  std::atomic<bool> stop{false};
  std::thread poster([&stop] {
    // Far more posts than the close takes; the count only bounds a stuck close.
    for (int i = 0; i < 1000000 && !stop; ++i) LogTraceLine("racing\r\n");
  });
  Sleep(20);
  CloseTraceLog(&dtm_);
  LogTraceLine("after the close\r\n");
  stop = true;
  poster.join();
  std::vector<std::string> lines = Lines(logs_.Path(), &dtm_);
  ASSERT_FALSE(lines.empty());
  EXPECT_THAT(lines.back(), HasSubstr("] ended logging for instance"));
  for (auto& l : lines) EXPECT_THAT(l, Not(HasSubstr("after the close")));
}

TEST_F(TraceLogTest, ALongLineIsCutNotLost) {
  SwitchOn(0x4, logs_.WidePath());
  OpenTraceLog(&dtm_);
  std::string longText(150000, 'x');
  LogTraceFormat("%s", longText.c_str());
  LogTraceLine("next\r\n");
  CloseTraceLog(&dtm_);
  std::string text = qxtest::ReadBytes(logs_.Path(FileName(&dtm_)));
  // The cut line keeps its line end, so a reader of the log still sees "next" as a line of its own.
  std::string cut = Prefix() + " " + std::string(QXFDT_LOG_MAX_LINE - 2, 'x') + "\r\n" + Prefix() + " next\r\n";
  EXPECT_NE(std::string::npos, text.find(cut));
}

// No file, no log and no writer thread; the next DTM tries again.
TEST_F(TraceLogTest, AFileThatCannotBeCreatedMeansNoLogUntilALaterDtmCanCreateOne) {
  SwitchOn(0x7, logs_.WidePath("missing/folder"));
  OpenTraceLog(&dtm_);
  EXPECT_FALSE(IsTraceLogOpen());
  EXPECT_EQ(0u, g_qxFDT_TraceLog.dwWriterThreadId.load());
  TracedMethod(true);
  int second = 0;
  SwitchOn(0x7, logs_.WidePath(""));
  OpenTraceLog(&second);
  EXPECT_TRUE(IsTraceLogOpen());
  CloseTraceLog(&dtm_);
  EXPECT_TRUE(IsTraceLogOpen()) << "the second DTM still lives";
  CloseTraceLog(&second);
  EXPECT_FALSE(IsTraceLogOpen());
  std::vector<std::string> lines = Lines(logs_.Path(), &second);
  ASSERT_FALSE(lines.empty());
  EXPECT_THAT(lines.back(), HasSubstr("ended logging"));
}

// The folder is read whatever its length; one too long for a path gives no
// log, never a cut path or an overflow.
TEST_F(TraceLogTest, ALoggingPathOfAnyLengthIsReadAndATooLongOneGivesNoLog) {
  std::string folder = logs_.Path();
  for (int i = 0; i < 11; ++i) folder += "/" + std::string(200, static_cast<char>('a' + i));
  ASSERT_TRUE(std::filesystem::create_directories(folder));
  ASSERT_GT(folder.size(), 2000u);
  SwitchOn(0x1, qx::Utf8ToWide(folder));
  OpenTraceLog(&dtm_);
  EXPECT_TRUE(IsTraceLogOpen());
  CloseTraceLog(&dtm_);
  EXPECT_THAT(Lines(folder, &dtm_).back(), HasSubstr("ended logging"));
  SwitchOn(0x1, std::wstring(QXFDT_LOG_MAX_PATH + 10, L'p'));
  OpenTraceLog(&dtm_);
  EXPECT_FALSE(IsTraceLogOpen());
  CloseTraceLog(&dtm_);
  EXPECT_EQ(0, g_qxFDT_TraceLog.nDtmCount);
}

TEST_F(TraceLogTest, ClosedLogCostsNothingAndWritesNothing) {
  EXPECT_FALSE(IsTraceLogOpen());
  TracedMethod(true);
  LogTraceLine("nowhere\r\n");
  CloseTraceLog(&dtm_);  // a close without an open is harmless
  EXPECT_FALSE(IsTraceLogOpen());
}

struct SDWordRecord : public CqxVAPacker {
  DWORD m_dwValue = 0;
  bool Serialize() override { return CqxVAPacker::Serialize(m_dwValue); }
};
struct SIntRecord : public CqxVAPacker {
  int m_nValue = 0;
  bool Serialize() override { return CqxVAPacker::Serialize(m_nValue); }
};

TEST_F(TraceLogTest, AssertionLinesQuoteTheExpressionAsTheMacrosExpandIt) {
  SwitchOn(0x4, logs_.WidePath());
  OpenTraceLog(&dtm_);
  struct Case {
    void (*provoke)();
    const char* text;
  } cases[] = {
      {[] {
         SDWordRecord dword;
         CComVariant packed;
         dword.ToVariant(&packed);
         SIntRecord().FromVariant(packed);
       },
       "(((HRESULT)(hRes)) >= 0) && VT_I4 == ((&vVal)->vt)"},
      {[] { SIntRecord().FromVariant(CComVariant(1)); }, "(VT_ARRAY | VT_VARIANT) == ((&vVal)->vt)"},
      {[] {
         DWORD count = 0;
         GetEnumerationCount(CComVariant(1), &count);
       },
       "((&vEnumDef)->vt) == (VT_ARRAY | VT_BSTR)"},
      {[] {
         BYTE buffer[1];
         DWORD capacity = 1;
         HexBstrToByteArray(buffer, &capacity, CComBSTR(L"0102"));
       },
       "!\"buffer too small!\""},
      {[] { ByteArrayToHexBstr(static_cast<VARIANT*>(nullptr), nullptr); }, "vtArray != 0 && bsResult != 0"},
  };
  for (const Case& c : cases) c.provoke();
  CloseTraceLog(&dtm_);
  std::string all;
  for (auto& line : Lines(logs_.Path(), &dtm_)) all += line + "\n";
  for (const Case& c : cases) EXPECT_THAT(all, HasSubstr(std::string("): ") + c.text + "\n")) << c.text;
}

}  // namespace

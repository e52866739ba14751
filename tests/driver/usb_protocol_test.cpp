// The pipe protocol against scripted pipes: what the driver makes of the
// bytes and transfer counts that come up from an interface.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "UsbProtocol.h"
#include "qxFFdrv.h"

namespace {

// Each read takes the next step of the script: a run of bytes, or a failure.
struct ReadStep {
  std::vector<BYTE> bytes;
  bool fails = false;
};

class ScriptedPipes : public CUsbPipes {
 public:
  explicit ScriptedPipes(std::deque<ReadStep> reads, int failWriteAt = -1)
      : reads_(std::move(reads)), failWriteAt_(failWriteAt) {}
  bool WritePipe(const BYTE* buffer, ULONG length) override {
    written_.emplace_back(buffer, buffer + length);
    return static_cast<int>(written_.size()) != failWriteAt_ + 1;
  }
  // A step shorter than the read is a short transfer.
  bool ReadPipe(BYTE* buffer, ULONG length) override {
    if (reads_.empty()) return false;  // a silent device times out
    ReadStep step = std::move(reads_.front());
    reads_.pop_front();
    std::copy_n(step.bytes.begin(), std::min<size_t>(length, step.bytes.size()), buffer);
    return !step.fails && step.bytes.size() == length;
  }
  const std::vector<std::vector<BYTE>>& written() const { return written_; }

 private:
  std::deque<ReadStep> reads_;
  int failWriteAt_;
  std::vector<std::vector<BYTE>> written_;
};

std::deque<ReadStep> ByteSteps(std::initializer_list<BYTE> bytes) {
  std::deque<ReadStep> steps;
  for (BYTE b : bytes) steps.push_back({{b}});
  return steps;
}

}  // namespace

TEST(UsbProtocol, SynchronisationWaitsForTheExactSequence) {
  struct Case {
    const char* what;
    std::deque<ReadStep> reads;
    int failWriteAt;
    BYTE result;
  } cases[] = {
      {"the sequence", ByteSteps({1, 2, 3, 4, 5}), -1, QXFF_OK},
      {"stray bytes first", ByteSteps({0xAA, 5, 1, 2, 1, 2, 3, 4, 5}), -1, QXFF_OK},
      {"a sequence out of order never ends it", ByteSteps({1, 2, 3, 5, 4}), -1, QXFF_FAILURE},
      {"one byte missing", ByteSteps({1, 2, 4, 5}), -1, QXFF_FAILURE},
      {"a failed read", {{{1}}, {{2}}, {{}, true}}, -1, QXFF_FAILURE},
      {"a read of no bytes", {{{1}}, {{}}, {{3}}, {{4}}, {{5}}}, -1, QXFF_FAILURE},
      {"a failed write", ByteSteps({1, 2, 3, 4, 5}), 2, QXFF_FAILURE},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedPipes pipes(c.reads, c.failWriteAt);
    EXPECT_EQ(c.result, usbproto::SyncPipes(pipes));
    if (c.failWriteAt < 0) {
      ASSERT_EQ(5u, pipes.written().size());
      for (BYTE i = 0; i < 5; ++i) EXPECT_EQ((std::vector<BYTE>{0xD4, static_cast<BYTE>(i + 1)}), pipes.written()[i]);
    }
  }
}

TEST(UsbProtocol, SynchronisationGivesUpOnEndlessStrayBytes) {
  std::deque<ReadStep> reads;
  for (int i = 0; i < usbproto::kSyncReadLimit + 10; ++i) reads.push_back({{0xEE}});
  ScriptedPipes pipes(reads);
  EXPECT_EQ(QXFF_FAILURE, usbproto::SyncPipes(pipes));
}

TEST(UsbProtocol, CommandStatusDecidesTheResult) {
  struct Case {
    const char* what;
    std::deque<ReadStep> reads;
    BYTE result;
  } cases[] = {
      {"status 1", ByteSteps({1}), QXFF_OK},
      {"status 0xFF", ByteSteps({0xFF}), QXFF_OK},
      {"status 0 is a refusal", ByteSteps({0}), QXFF_COMMAND_REJECTED},
      {"no status", {}, QXFF_FAILURE},
      {"a status read of no bytes", {{{}}}, QXFF_FAILURE},
  };
  BYTE frame[QXFF_FRAME_SIZE];
  for (int i = 0; i < QXFF_FRAME_SIZE; ++i) frame[i] = static_cast<BYTE>(i);
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedPipes pipes(c.reads);
    EXPECT_EQ(c.result, usbproto::ExchangeCommand(pipes, frame));
    ASSERT_EQ(1u, pipes.written().size());
    const auto& sent = pipes.written()[0];
    ASSERT_EQ(258u, sent.size());
    EXPECT_EQ(0xB1, sent[0]);
    EXPECT_EQ(0x00, sent[1]);
    EXPECT_EQ(0, std::memcmp(frame, sent.data() + 2, QXFF_FRAME_SIZE));
  }
}

TEST(UsbProtocol, ReportIsGivenOnlyWhenAllOfItCame) {
  const std::vector<BYTE> full(QXFF_FRAME_SIZE, 0x42);
  const std::vector<BYTE> shortBody(QXFF_FRAME_SIZE - 1, 0x42);
  struct Case {
    const char* what;
    std::deque<ReadStep> reads;
    BYTE result;
  } cases[] = {
      {"a whole report", {{{1}}, {full}}, QXFF_OK},
      {"status 0: none pending", {{{0}}}, QXFF_NO_REPORT},
      {"255 bytes of 256", {{{1}}, {shortBody}}, QXFF_FAILURE},
      {"no report after the status", {{{1}}}, QXFF_FAILURE},
      {"a failed body read", {{{1}}, {full, true}}, QXFF_FAILURE},
      {"no status", {}, QXFF_FAILURE},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedPipes pipes(c.reads);
    BYTE report[QXFF_FRAME_SIZE] = {};
    EXPECT_EQ(c.result, usbproto::ExchangeReport(pipes, report));
    ASSERT_EQ(1u, pipes.written().size());
    EXPECT_EQ((std::vector<BYTE>{0xB2}), pipes.written()[0]);
    if (c.result == QXFF_OK) {
      EXPECT_EQ(0x42, report[255]);
    }
  }
}

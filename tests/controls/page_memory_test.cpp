// Opening and closing a page again and again keeps nothing more: the
// window layer's windows and handles go back to what they were, the
// toolkit caches no pixmaps for a page (their keys would stay for good), and
// the memory the process holds stops growing.
#include "controls_test_support.h"

#include <malloc.h>

namespace qxcontrolstest {
namespace {

struct SHeld {
  int windows = -1;
  int objects = -1;
  int pixmapKilobytes = -1;
};

class PageMemory : public ControlsTest {
 protected:
  // Opens and closes the page of a function n times; the frame's log of
  // calls, which grows with every call by design, is emptied as it goes.
  void OpenAndClose(long lFunctionId, int n) {
    for (int i = 0; i < n; ++i) {
      std::wstring invokeId;
      ASSERT_EQ(S_OK, host_->Open(session_->Dtm(), qxframe::CControlHost::FunctionCall(lFunctionId), &invokeId));
      bool closed = false;
      ASSERT_EQ(S_OK, host_->Close(invokeId, &closed));
      ASSERT_TRUE(closed);
      if (i % 50 == 49) session_->Frame().Log().Clear();
    }
    Settle();
    session_->Frame().Log().Clear();
  }
  // What the window layer holds once the last page's release has run: the
  // same twice in a row, 20 ms apart (within 2 s).
  SHeld Held() {
    SHeld last, now;
    for (int i = 0; i < 100; ++i) {
      Settle();
      OnPage([&] { QxUiHeld(&now.windows, &now.objects, &now.pixmapKilobytes); });
      if (i > 0 && now.windows == last.windows && now.objects == last.objects &&
          now.pixmapKilobytes == last.pixmapKilobytes)
        break;
      last = now;
      Sleep(20);
    }
    return now;
  }
  // The bytes the process's allocator has handed out, after it gave back
  // what it could.
  static size_t Allocated() {
    malloc_trim(0);
    return mallinfo2().uordblks;
  }
};

TEST_F(PageMemory, OpeningAndClosingAPageAgainAndAgainKeepsNothingMore) {
  struct {
    long lFunctionId;
    const char* page;
  } pages[] = {{1, "configuration"}, {3, "device list"}};
  for (const auto& p : pages) {
    SCOPED_TRACE(p.page);
    // The first opens fill what is made once (classes, translations, fonts).
    OpenAndClose(p.lFunctionId, 20);
    if (HasFatalFailure()) return;
    const SHeld before = Held();
    const size_t bytesBefore = Allocated();
    OpenAndClose(p.lFunctionId, 180);
    if (HasFatalFailure()) return;
    const SHeld after = Held();
    const size_t bytesAfter = Allocated();
    EXPECT_EQ(before.windows, after.windows);
    EXPECT_EQ(before.objects, after.objects);
    // Nor does the toolkit cache what it drew for a page while it is shown:
    // each key it would cache stays with it for good.
    std::wstring invokeId;
    ASSERT_EQ(S_OK, host_->Open(session_->Dtm(), qxframe::CControlHost::FunctionCall(p.lFunctionId), &invokeId));
    int pixmapKilobytes = -1;
    OnPage([&] {
      UpdateWindow(host_->Window(invokeId));
      QxUiProcessEvents();
      QxUiHeld(nullptr, nullptr, &pixmapKilobytes);
    });
    EXPECT_EQ(0, pixmapKilobytes);
    bool closed = false;
    ASSERT_EQ(S_OK, host_->Close(invokeId, &closed));
    // The allocator's own bookkeeping settles within some 150 opens (about
    // 100 kB); a configuration page kept some 8 kB each before.
    EXPECT_LE(bytesAfter, bytesBefore + 512 * 1024) << bytesAfter - bytesBefore << " bytes more";
  }
}

}  // namespace
}  // namespace qxcontrolstest

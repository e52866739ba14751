// A DTM that has run (the texts it kept until then delivered and cleared
// from the log), with a user who may write, and the states it is moved
// along by hand, as a channel and the frame would move it.
#pragma once

#include "dtm_test_support.h"

namespace qxdtmtest {

class RunningDtmTest : public DtmTest {
 protected:
  void SetUp() override {
    DtmTest::SetUp();
    GiveEnvironment(false);
    ASSERT_EQ(S_OK, base_->SetDTMState(dsRUNNING));
    Settle();
    log_->Clear();
    dtm_->m_dwUserLevel = FUR_PLANNING_ENGINEER;
  }

  // From dsRUNNING along the states to the given one.
  void GoTo(EqxFdtDtmState state) {
    const EqxFdtDtmState road[] = {dsCONFIGURED, dsCOMMUNICATIONSET, dsGOINGONLINE, dsONLINE};
    for (EqxFdtDtmState step : road) {
      ASSERT_EQ(S_OK, base_->SetDTMState(step));
      if (step == state) break;
    }
    ASSERT_EQ(state, dtm_->m_eDtmState.load());
  }
};

}  // namespace qxdtmtest

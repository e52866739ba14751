// The slave and PA block dialogs against the simulated master: change slave
// address, the MSAC2 dialog, and the physical block, analog input and
// properties dialogs with their read loops and writes. Every flow leaves no
// DP-V1 connection open.
#include <fstream>

#include "PaTexts.h"
#include "kernel/utf.h"
#include "pa_fixture.h"

namespace browsertest {
namespace {

bool Enabled(HWND dlg, int id) { return IsWindowEnabled(GetDlgItem(dlg, id)) != FALSE; }
// Returns the raw button state rather than a bool, since the lock box of the physical block has a
// third state, BST_INDETERMINATE, which the tests must tell from checked and unchecked.
UINT Check(HWND dlg, int id) { return static_cast<UINT>(SendMessageW(GetDlgItem(dlg, id), BM_GETCHECK, 0, 0)); }
LRESULT Selection(HWND dlg, int id) { return SendMessageW(GetDlgItem(dlg, id), CB_GETCURSEL, 0, 0); }
// Splits a 16-bit value with the high byte first, the order the simulated device keeps: Word(6976)
// is 1B,40 in hexadecimal, since 27 * 256 + 64 = 6976.
mbsim::Frame Word(uint16_t v) { return {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)}; }
// Gives the form in which the device keeps a fixed-length text: n blanks with the text copied over
// the front, so Padded("PT-1", 32) is four characters and 28 blanks. The copy has no limit of its
// own, so the text must not be longer than n.
mbsim::Frame Padded(const std::string& text, std::size_t n) {
  mbsim::Frame bytes(n, ' ');
  std::copy(text.begin(), text.end(), bytes.begin());
  return bytes;
}
mbsim::Frame FloatBytes(float v) {
  uint8_t b[4];
  pat::PutFloat(b, v);
  return mbsim::Frame(b, b + 4);
}
// A scale as the device keeps it: the value at 100 %, then the one at 0 %.
mbsim::Frame Scale(float at100, float at0) {
  mbsim::Frame bytes = FloatBytes(at100);
  const mbsim::Frame low = FloatBytes(at0);
  bytes.insert(bytes.end(), low.begin(), low.end());
  return bytes;
}

// Fixture for the dialog tests. Block() finds the node a dialog belongs to, RunBlockDialog() opens
// the dialog and drives it once its values are read, and Value() looks up what the simulated
// device holds afterwards, which shows whether a write took effect and not merely that it was
// sent.
class PADialogs : public PABrowser {
 protected:
  // The device's blocks read; the block of `index`.
  CPABlockNode* Block(uint8_t index, CDPSlaveNode* slave = nullptr) {
    if (!slave) slave = Slave(4);
    // A slave without children has not had its blocks read yet. Later calls in the same test reuse
    // the nodes, so only the first call causes the traffic of ReadBlocks().
    if (!slave->m_pFirstChild) {
      EXPECT_TRUE(ReadBlocks(slave));
    }
    // The cast passes over children that are not block nodes. When no block has the index the
    // result is null, so a caller has to test it before using the node.
    for (CBusNode* n = slave->m_pFirstChild; n; n = n->m_pNextSibling)
      if (auto* b = dynamic_cast<CPABlockNode*>(n); b && b->m_nIndex == index) return b;
    return nullptr;
  }
  // Opens a dialog with `command` on `node`, waits in it until its read loop
  // has ended (Update enabled again), then runs `act`.
  void RunBlockDialog(CBusNode* node, UINT command, const std::wstring& caption, int update,
                      const std::function<void(HWND)>& act) {
    // OnCommand returns only when the dialog has closed, so the handler, and act inside it, run
    // during that call. That is why locals can be captured by reference and seen can be tested
    // right after it. It also means that act must end the dialog, by a button that closes it.
    bool seen = false;
    uitest::DialogRobot robot;
    robot.OnDialog(caption, [&](HWND dlg) {
      seen = true;
      // Update stays disabled while the read loop runs, so its becoming enabled is the sign that
      // the controls hold the device's values. A timeout is only recorded here: act still runs, so
      // that the dialog gets closed.
      EXPECT_TRUE(uitest::PumpUntil([&] { return Enabled(dlg, update); }));
      act(dlg);
    });
    node->OnCommand(command);
    EXPECT_TRUE(seen) << qx::WideToUtf8(caption);
  }
  mbsim::Frame Value(uint8_t index, uint8_t station = 4) { return sim.PaValue(3, 0, station, -1, 1, index); }
};

TEST_F(PADialogs, ChangeSlaveAddressSendsTheChangeAndTheNextLiveListShowsIt) {
  CDPSlaveNode* slave = Slave(7);
  ASSERT_NE(nullptr, slave);
  struct Case {
    const wchar_t* address;
    bool lock;
    bool refused;  // by the dialog
  } cases[] = {{L"126", false, true}, {L"abc", false, true}, {L"-1", false, true}, {L"7", false, false}};
  // The first three entries must each bring one message box. The last, 7, is the slave's present
  // address: the dialog accepts it silently, and the frame count after the loop proves that it led
  // to no request either.
  for (const Case& c : cases) {
    int refusals = 0;
    uitest::DialogRobot robot;
    robot.OnDialog(L"Change slave address", [&](HWND dlg) {
      EXPECT_EQ(L"7", Item(dlg, IDC_SLAVE_NEW_ADDRESS));
      EXPECT_EQ(BST_UNCHECKED, Check(dlg, IDC_SLAVE_NO_MORE_CHANGES));
      SetItem(dlg, IDC_SLAVE_NEW_ADDRESS, c.address);
      // The inner robot has to be armed before OK is clicked, because the message box comes up
      // inside that click and would otherwise wait for an answer.
      uitest::DialogRobot inner;
      inner.Then(IsMessageBox, [&](HWND box) {
        ++refusals;
        ClickItem(box, IDOK);
      });
      ClickItem(dlg, IDOK);
      // After a refusal the dialog is still open and needs Cancel, or OnCommand would not return.
      // After an accepted entry the window is already gone, hence the IsWindow test.
      if (IsWindow(dlg)) ClickItem(dlg, IDCANCEL);
    });
    slave->OnCommand(ID_CHANGE_ADDRESS);
    EXPECT_EQ(c.refused ? 1 : 0, refusals) << qx::WideToUtf8(c.address);
  }
  // Neither a refused address nor the same one without the lock sends anything.
  EXPECT_EQ(0u, sim.Count(3, 0, dpf::kChangeSlaveAddress));

  // A new address: the frame, then the next live list has the slave there.
  uitest::DialogRobot robot;
  robot.OnDialog(L"Change slave address", [&](HWND dlg) {
    SetItem(dlg, IDC_SLAVE_NEW_ADDRESS, L"20");
    ClickItem(dlg, IDC_SLAVE_NO_MORE_CHANGES);
    ClickItem(dlg, IDOK);
  });
  slave->OnCommand(ID_CHANGE_ADDRESS);
  const auto frame = sim.Last(3, 0, dpf::kChangeSlaveAddress);
  ASSERT_FALSE(frame.empty());
  // Byte 1 is the present address, byte 3 the new one, bytes 4 and 5 the ident number with which
  // the slave is asked, and byte 6 the box for no further changes, ticked above.
  EXPECT_EQ(7, frame[1]);
  EXPECT_EQ(20, frame[3]);
  EXPECT_EQ(0x1234, dpf::Word(&frame[4]));
  EXPECT_EQ(1, frame[6]);
  EXPECT_EQ(0, frame[7]);
  // The wait covers the whole change: the slave has appeared at 20, nothing is left at 7, and the
  // channel is back in state 1. From here on the pointer taken for address 7 must not be used, so
  // the slave is looked up again.
  ASSERT_TRUE(uitest::PumpUntil([&] { return Slave(20) && !Slave(7) && Channel()->m_nState == 1; }));
  // No further changes: the slave refuses the next one.
  slave = Slave(20);
  // The node can be in the live list before its ident number is known. The next request carries
  // that number, so the test waits for it; otherwise the refusal could have another cause than the
  // lock.
  ASSERT_TRUE(uitest::PumpUntil([&] { return Slave(20) && Slave(20)->m_wIdentNumber == 0x1234; }));
  slave = Slave(20);
  std::vector<std::wstring> boxes;
  uitest::DialogRobot second;
  second.OnDialog(L"Change slave address", [&](HWND dlg) {
    SetItem(dlg, IDC_SLAVE_NEW_ADDRESS, L"21");
    ClickItem(dlg, IDOK);
  });
  // This step follows the dialog's in the same robot, because the box reports the slave's answer
  // and not a bad entry. The answer may arrive after OnCommand has returned, so the messages are
  // pumped below until the box has been seen.
  second.Then(IsMessageBox, [&](HWND box) {
    boxes.push_back(Item(box, QX_MB_TEXT_ID));
    ClickItem(box, IDOK);
  });
  slave->OnCommand(ID_CHANGE_ADDRESS);
  EXPECT_TRUE(uitest::PumpUntil([&] { return !boxes.empty(); }));
  EXPECT_EQ((std::vector<std::wstring>{L"ChangeSlaveAddress.req failed"}), boxes);
  EXPECT_NE(nullptr, Slave(20));
}

TEST_F(PADialogs, TheMsac2DialogReadsAndWritesAnySlotAndIndex) {
  CDPSlaveNode* device = Slave(4);
  std::vector<std::wstring> messages;
  uitest::DialogRobot robot;
  robot.OnDialog(L"acyclic data access (MSAC2)", [&](HWND dlg) {
    EXPECT_EQ(L"0", Item(dlg, IDC_MSAC2_SLOT));
    EXPECT_EQ(L"0", Item(dlg, IDC_MSAC2_INDEX));
    // A non-zero m_nMaxDataLength means that the Initiate has been answered, so the reads and
    // writes below run on an established connection with the slave's own length limit.
    ASSERT_TRUE(uitest::PumpUntil([&] { return sim.OpenConnections(3, 0) == 1 && device->m_nMaxDataLength; }));
    // A write of the tag and its read back.
    SetItem(dlg, IDC_MSAC2_SLOT, L"1");
    // Slot 1, index 82 is the tag of the analog input, the same object that Value(kAi + 2) looks
    // up below.
    SetItem(dlg, IDC_MSAC2_INDEX, L"82");
    // 50,54,2d,31 are the characters "PT-1"; the loop adds 28 blanks (20) to reach the tag's full
    // 32 bytes. The lower-case d is deliberate input: the dialog must accept it, and shows 2D when
    // the data is read back.
    std::wstring tag = L"50,54,2d,31";
    for (int i = 4; i < 32; ++i) tag += L",20";
    SetItem(dlg, IDC_MSAC2_DATA, tag.c_str());
    ClickItem(dlg, IDC_MSAC2_WRITE);
    ASSERT_TRUE(uitest::PumpUntil([&] { return Value(kAi + 2) == Padded("PT-1", 32); }));
    // The field is emptied so that any text in it afterwards must come from the read and not from
    // what was typed for the write.
    SetItem(dlg, IDC_MSAC2_DATA, L"");
    ClickItem(dlg, IDC_MSAC2_READ);
    ASSERT_TRUE(uitest::PumpUntil([&] { return !Item(dlg, IDC_MSAC2_DATA).empty(); }));
    // A find() result of 0 means that the text begins with these bytes; the rest of the 32 is not
    // compared.
    EXPECT_EQ(0u, Item(dlg, IDC_MSAC2_DATA).find(L"50,54,2D,31,20"));
    // Negative answers show their error texts.
    struct Error {
      const wchar_t* index;
      const wchar_t* data;  // null: a read
      const wchar_t* text;
    } errors[] = {{L"200", nullptr, L"MSAC2 error: invalid index"},
                  {L"82", L"01,02", L"MSAC2 error: write length error"},
                  {L"40", L"04", L"MSAC2 error: invalid range"}};
    for (const Error& e : errors) {
      // The status is cleared before each request, so a text left by the previous one cannot
      // satisfy the wait. The slot is still 1. Two bytes for index 82 are too few for the 32-byte
      // tag, which gives the length error.
      SetItem(dlg, IDC_MSAC2_STATUS, L"");
      SetItem(dlg, IDC_MSAC2_INDEX, e.index);
      if (e.data) SetItem(dlg, IDC_MSAC2_DATA, e.data);
      ClickItem(dlg, e.data ? IDC_MSAC2_WRITE : IDC_MSAC2_READ);
      EXPECT_TRUE(uitest::PumpUntil([&] { return Item(dlg, IDC_MSAC2_STATUS) == e.text; })) << qx::WideToUtf8(e.text);
    }
    // Refused entries: the dialog says why and sends nothing.
    const size_t sent = sim.Log(3, 0).size();
    struct Bad {
      const wchar_t* slot;
      const wchar_t* data;
    } bads[] = {{L"256", L"01"}, {L"", L"01"}, {L"1", L"01,,02"}, {L"1", L"01 02"}, {L"1", L"123"}};
    // Each entry has one fault. The first two fail on the slot (256 does not fit in a byte, then
    // an empty field), the other three on the data: an empty element, a blank as separator, and
    // three digits for one byte. The messages are compared in this order after the dialog has
    // closed.
    for (const Bad& b : bads) {
      SetItem(dlg, IDC_MSAC2_SLOT, b.slot);
      SetItem(dlg, IDC_MSAC2_DATA, b.data);
      uitest::DialogRobot inner;
      inner.Then(IsMessageBox, [&](HWND box) {
        messages.push_back(Item(box, QX_MB_TEXT_ID));
        ClickItem(box, IDOK);
      });
      ClickItem(dlg, IDC_MSAC2_WRITE);
      EXPECT_TRUE(inner.Done());
    }
    // An unchanged log length shows that none of the five clicks on Write put a request on the
    // wire.
    EXPECT_EQ(sent, sim.Log(3, 0).size());
    ClickItem(dlg, IDC_MSAC2_CLOSE);
  });
  device->OnCommand(ID_ACYCLIC_ACCESS);
  // An ASSERT, because the lines below index the vector and would read past its end if a box had
  // not come.
  ASSERT_EQ(5u, messages.size());
  EXPECT_EQ(L"please enter valid numbers for slot and index", messages[0]);
  EXPECT_EQ(L"please enter valid numbers for slot and index", messages[1]);
  for (int i = 2; i < 5; ++i)
    EXPECT_EQ(L"wrong format in data, use hexadecimal numbers separated by comma, e.g. 3A,E4,08,1F...", messages[i]);
  // Close aborted the slot once, and nothing is left open.
  EXPECT_EQ(1u, Dpv1(dpf::kDpv1Abort).size());
  EXPECT_TRUE(NothingOpen());
  EXPECT_EQ(nullptr, device->m_pOpenDialog);
}

TEST_F(PADialogs, TheMsac2ReadLengthIs240UntilTheInitiateAnswerGivesTheSlaves) {
  // Station 9 lies behind the link at address 5, so the link's children have to be read before it
  // can be found. The Initiate answer for that station is then held back, which leaves time for a
  // read before the slave's length is known.
  CDPSlaveNode* link = Slave(5);
  ASSERT_TRUE(ReadBlocks(link));
  CDPSlaveNode* station = Slave(9, link);
  ASSERT_TRUE(sim.AcyclicFault(3, 0, 5, 9, dpf::kDpv1Initiate, -1, -1, false, 300, 0, -1, 1));
  uitest::DialogRobot robot;
  robot.OnDialog(L"acyclic data access (MSAC2)", [&](HWND dlg) {
    SetItem(dlg, IDC_MSAC2_SLOT, L"1");
    ClickItem(dlg, IDC_MSAC2_READ);
    // The request is logged within the click, so it can be checked without pumping messages. That
    // matters here: pumping could let the delayed answer in and end the state under test.
    EXPECT_EQ(240, Dpv1(dpf::kDpv1Read).back()[dpf::kDpv1Length]);
    ASSERT_TRUE(uitest::PumpUntil([&] { return station->m_nMaxDataLength == 64; }));
    ClickItem(dlg, IDC_MSAC2_READ);
    EXPECT_EQ(64, Dpv1(dpf::kDpv1Read).back()[dpf::kDpv1Length]);
    ClickItem(dlg, IDC_MSAC2_CLOSE);
  });
  station->OnCommand(ID_ACYCLIC_ACCESS);
  EXPECT_TRUE(NothingOpen());
}

// The slave goes while one of its dialogs is open: the dialog ends without touching it.
TEST_F(PADialogs, ADialogWhoseSlaveGoesEndsAndLeavesNothingOpen) {
  struct Case {
    const char* what;
    UINT command;
    bool block;
  } cases[] = {{"MSAC2, offline", ID_GO_OFFLINE, false}, {"physical block, new live list", ID_NEW_LIVELIST, true}};
  for (const Case& c : cases) {
    // The first case leaves the channel offline, so the second has to bring it online again before
    // it can look for a block.
    if (Channel()->m_nState == 0) {
      ASSERT_TRUE(GoOnline(Channel())) << c.what;
    }
    CBusNode* node = c.block ? static_cast<CBusNode*>(Block(kPb)) : Slave(4);
    ASSERT_NE(nullptr, node) << c.what;
    // This copy of the shared flag outlives the slave node, so the test can see the node go
    // without touching freed memory. Neither node nor the slave may be used once the command below
    // has run.
    const std::shared_ptr<bool> alive = Slave(4)->m_pAlive;
    // The block dialog's reads come late, so that the loop still runs.
    if (c.block) {
      ASSERT_TRUE(sim.AcyclicFault(3, 0, 4, -1, dpf::kDpv1Read, -1, -1, false, 200));
    }
    bool ended = false;
    uitest::DialogRobot robot;
    // The two dialogs have different captions, so each is recognised by a control that it has: the
    // read button of the MSAC2 dialog or the reset button of the physical block's.
    robot.Then([](HWND h) { return GetDlgItem(h, IDC_MSAC2_READ) || GetDlgItem(h, IDC_PB_RESET); },
               [&](HWND) {
                 // Going away with no connection open would prove little, so the command is sent
                 // only once the dialog has its connection.
                 uitest::PumpUntil([&] { return sim.OpenConnections(3, 0) == 1; });
                 Channel()->OnCommand(c.command);
                 // The slave goes and tells the dialog, which ends when this returns.
                 ended = uitest::PumpUntil([&] { return !*alive; });
               });
    node->OnCommand(c.block ? ID_BLOCK_PARAMETER : ID_ACYCLIC_ACCESS);
    EXPECT_TRUE(ended) << c.what;
    // The condition is never true, so this simply handles messages for 300 ms, longer than the 200
    // by which the reads were delayed. Late answers thus arrive after the dialog has gone, and
    // must not leave a connection open.
    uitest::PumpUntil([] { return false; }, 300);
    EXPECT_TRUE(NothingOpen()) << c.what;
    sim.ClearAcyclicFaults(3, 0);
  }
}

TEST_F(PADialogs, ThePhysicalBlockShowsEveryRowAndWritesTheChangedOnes) {
  CPABlockNode* pb = Block(kPb);
  ASSERT_NE(nullptr, pb);
  RunBlockDialog(pb, ID_BLOCK_PARAMETER, L"Physical Block - Parameters", IDC_PA_UPDATE, [&](HWND dlg) {
    struct Row {
      int id;
      const wchar_t* text;
    } rows[] = {{IDC_PB_SOFTWARE, L"2.01"},
                {IDC_PB_HARDWARE, L"1.0"},
                {IDC_PB_MANUFACTURER, L"Velkor Technologies"},
                {IDC_PB_DEVICE_ID, L"Velkor PT-100"},
                {IDC_PB_SERIAL, L"SN 0042-7"},
                {IDC_PB_DESCRIPTOR, L""},
                {IDC_PB_CERTIFICATION, L"PTB 26 ATEX 0001"},
                {IDC_PB_DIAGNOSIS, L"extended diagnosis information is available"}};
    for (const Row& r : rows) EXPECT_EQ(r.text, Item(dlg, r.id)) << r.id;
    EXPECT_EQ(BST_INDETERMINATE, Check(dlg, IDC_PB_WRITE_LOCKING));  // 2457: neither of ours
    EXPECT_EQ(BST_CHECKED, Check(dlg, IDC_PB_LOCAL_OP));
    EXPECT_EQ(BST_UNCHECKED, Check(dlg, IDC_PB_HW_PROTECTION));
    EXPECT_FALSE(Enabled(dlg, IDC_PB_HW_PROTECTION));
    EXPECT_EQ(1, Selection(dlg, IDC_PB_IDENT_SELECTOR));
    // Reset is available only after one of its radio buttons has been chosen, as the factory reset
    // test shows.
    EXPECT_FALSE(Enabled(dlg, IDC_PB_RESET));
    // Changes: a descriptor longer than its row, local operation off, the
    // ident selector, and the lock (written last).
    SetItem(dlg, IDC_PB_DESCRIPTOR, L"Tank 7 inlet pressure, north side, level 2");
    ClickItem(dlg, IDC_PB_LOCAL_OP);
    // CB_SETCURSEL sends the dialog no selection-change notification, so the dialog has to find
    // this change by looking at the control when OK is clicked.
    SendMessageW(GetDlgItem(dlg, IDC_PB_IDENT_SELECTOR), CB_SETCURSEL, 0, 0);
    ClickItem(dlg, IDC_PB_WRITE_LOCKING);
    EXPECT_EQ(BST_CHECKED, Check(dlg, IDC_PB_WRITE_LOCKING));
    ClickItem(dlg, IDOK);
  });
  // The text typed was longer than the 32 bytes of the row, so it is cut there, in the middle of
  // "side".
  EXPECT_EQ(Padded("Tank 7 inlet pressure, north sid", 32), Value(kPb + 20));
  EXPECT_EQ(mbsim::Frame{0}, Value(kPb + 23));
  EXPECT_EQ(mbsim::Frame{0}, Value(kPb + 24));
  // 0 is the locked state and 6976 the unlocked one. Had the lock been written before the other
  // rows, the device would not have taken them, so the three values above also prove the order.
  EXPECT_EQ(Word(0), Value(kPb + 18));
  EXPECT_TRUE(NothingOpen());
  // Locked: the box is checked; unlocking writes 6976 first, then the change takes.
  RunBlockDialog(pb, ID_BLOCK_PARAMETER, L"Physical Block - Parameters", IDC_PA_UPDATE, [&](HWND dlg) {
    EXPECT_EQ(BST_CHECKED, Check(dlg, IDC_PB_WRITE_LOCKING));
    EXPECT_EQ(L"Tank 7 inlet pressure, north sid", Item(dlg, IDC_PB_DESCRIPTOR));
    ClickItem(dlg, IDC_PB_WRITE_LOCKING);
    SetItem(dlg, IDC_PB_MESSAGE, L"serviced");
    ClickItem(dlg, IDC_PA_UPDATE);
    // Update writes the changes and then starts the read loop again, so once the button is enabled
    // the controls show what the device returned and not what was typed.
    EXPECT_TRUE(uitest::PumpUntil([&] { return Enabled(dlg, IDC_PA_UPDATE); }));
    EXPECT_EQ(BST_UNCHECKED, Check(dlg, IDC_PB_WRITE_LOCKING));
    EXPECT_EQ(L"serviced", Item(dlg, IDC_PB_MESSAGE));
    ClickItem(dlg, IDCANCEL);
  });
  EXPECT_EQ(Word(6976), Value(kPb + 18));
  EXPECT_EQ(Padded("serviced", 32), Value(kPb + 21));
  EXPECT_TRUE(NothingOpen());
}

TEST_F(PADialogs, FactoryResetWritesTheChosenValueAndCloses) {
  struct Case {
    int radio;
    bool moves;
  } cases[] = {{IDC_PB_RESET_PARAMETERS, false}, {IDC_PB_RESET_ADDRESS, true}};
  // The order of the cases matters: the second moves the slave away from address 4, where Block()
  // looks for it, so it has to come last.
  for (const Case& c : cases) {
    CPABlockNode* pb = Block(kPb);
    ASSERT_NE(nullptr, pb);
    RunBlockDialog(pb, ID_BLOCK_PARAMETER, L"Physical Block - Parameters", IDC_PA_UPDATE, [&](HWND dlg) {
      // A descriptor is stored first so that the parameter reset has something visible to undo;
      // after it the row must be 32 blanks again.
      SetItem(dlg, IDC_PB_DESCRIPTOR, L"before");
      ClickItem(dlg, IDC_PA_UPDATE);
      EXPECT_TRUE(uitest::PumpUntil([&] { return Enabled(dlg, IDC_PA_UPDATE); }));
      ClickItem(dlg, c.radio);
      EXPECT_TRUE(Enabled(dlg, IDC_PB_RESET));
      ClickItem(dlg, IDC_PB_RESET);
      const auto write = Dpv1(dpf::kDpv1Write).back();
      EXPECT_EQ(kPb + 19, write[dpf::kDpv1Index]);
      // 1 asks for the reset of the parameters, 2712 for that of the address. After the latter the
      // slave answers at 126, but the browser learns this only from the new live list requested
      // below.
      EXPECT_EQ(c.moves ? 2712 : 1, dpf::Word(&write[dpf::kDpv1Data]));
    });
    EXPECT_TRUE(NothingOpen());
    if (c.moves) {
      Channel()->OnCommand(ID_NEW_LIVELIST);
      EXPECT_TRUE(uitest::PumpUntil([&] { return Slave(126) && !Slave(4) && Channel()->m_nState == 1; }));
    } else {
      EXPECT_EQ(Padded("", 32), Value(kPb + 20));
    }
  }
}

TEST_F(PADialogs, ABlockThatRefusesEveryReadShowsNotImplementedEverywhere) {
  CPABlockNode* pb = Block(kPb);
  // The fault names no slot or index and so refuses each read of the device. It has to follow
  // Block(), whose own reads would be refused as well.
  ASSERT_TRUE(sim.AcyclicFault(3, 0, 4, -1, dpf::kDpv1Read, -1, -1, false, 0, 0xB0));
  RunBlockDialog(pb, ID_BLOCK_PARAMETER, L"Physical Block - Parameters", IDC_PA_UPDATE, [&](HWND dlg) {
    for (int id : {IDC_PB_SOFTWARE, IDC_PB_HARDWARE, IDC_PB_MANUFACTURER, IDC_PB_DEVICE_ID, IDC_PB_SERIAL,
                   IDC_PB_DESCRIPTOR, IDC_PB_MESSAGE, IDC_PB_INSTAL_DATE, IDC_PB_CERTIFICATION, IDC_PB_DIAGNOSIS}) {
      EXPECT_EQ(L"not implemented", Item(dlg, id)) << id;
      EXPECT_FALSE(Enabled(dlg, id)) << id;
    }
    for (int id : {IDC_PB_WRITE_LOCKING, IDC_PB_LOCAL_OP, IDC_PB_HW_PROTECTION, IDC_PB_RESET_PARAMETERS}) {
      EXPECT_FALSE(Enabled(dlg, id)) << id;
    }
    // Entry 4 is what the selector shows when its value could not be read.
    EXPECT_EQ(4, Selection(dlg, IDC_PB_IDENT_SELECTOR));
    EXPECT_TRUE(Enabled(dlg, IDC_PA_UPDATE));
    // OK writes nothing that was not read.
    ClickItem(dlg, IDOK);
  });
  // The controls now show "not implemented" instead of values. Taking that text for an entry would
  // send it to the device, so OK must leave unread rows alone.
  EXPECT_EQ(0u, Dpv1(dpf::kDpv1Write).size());
  EXPECT_TRUE(NothingOpen());
}

TEST_F(PADialogs, TheManufacturerComesFromTheListOrShowsItsNumber) {
  const std::string ini = dir_ + "/DevManID.ini";
  // The list has only code 43 while the device reports 42, so the dialog falls back on the number,
  // 0x002A. The stream is a temporary: the file is closed, and thus written out, at the end of
  // this statement.
  std::ofstream(ini) << "[Manufacturers Code]\n43=Someone Else\n";
  g_strManufacturerFile = CString(ini.c_str());
  RunBlockDialog(Block(kPb), ID_BLOCK_PARAMETER, L"Physical Block - Parameters", IDC_PA_UPDATE, [&](HWND dlg) {
    EXPECT_EQ(L"0x002A (unknown)", Item(dlg, IDC_PB_MANUFACTURER));
    ClickItem(dlg, IDCANCEL);
  });
  // The file name is a global, so it is cleared again to keep this list out of the tests that
  // follow.
  g_strManufacturerFile = CString();
  EXPECT_TRUE(NothingOpen());
}

TEST_F(PADialogs, TheAnalogInputShowsItsRowsAndWritesOnlyWhatParses) {
  CPABlockNode* ai = Block(kAi);
  ASSERT_NE(nullptr, ai);
  // The device has no simulation.
  ASSERT_TRUE(sim.AcyclicFault(3, 0, 4, -1, dpf::kDpv1Read, 1, kAi + 34, false, 0, 0xB0, -1, 1));
  // The refusal of the simulation row set up above holds for a single read. The first loop
  // therefore shows "not implemented", while the loop started by Update reads the row, which lets
  // the test enable the simulation afterwards.
  RunBlockDialog(ai, ID_BLOCK_PARAMETER, L"Analog Input Function Block", IDC_AI_UPDATE, [&](HWND dlg) {
    struct Row {
      int id;
      const wchar_t* text;
    } rows[] = {
        {IDC_AI_OUT_VALUE, L"1.013"},  // read before the output scale: "%.3f"
        {IDC_AI_OUT_STATUS, L"0x80"},
        {IDC_AI_IN_0, L"0.000"},  // the 0-10 bar transmitter
        {IDC_AI_IN_100, L"10.000"},
        {IDC_AI_OUT_0, L"0.00"},  // two decimal places from here on
        {IDC_AI_OUT_100, L"10.00"},
        {IDC_AI_UNIT_CODE, L"1137"},
        {IDC_AI_DECIMALS, L"2"},
        {IDC_AI_UNIT_FIRST, L"bar"},
        {IDC_AI_UNIT_LAST, L"bar"},
        {IDC_AI_HI_HI, L"9.50"},
        {IDC_AI_HI, L"9.00"},
        {IDC_AI_LO, L"1.00"},
        {IDC_AI_LO_LO, L"0.50"},
        {IDC_AI_HYSTERESIS, L"0.50"},
        {IDC_AI_LINEARISATION, L"0"},
        {IDC_AI_FILTER, L"0.50"},
        {IDC_AI_UNIT_TEXT, L"bar"},
        {IDC_AI_SIM_VALUE, L"not implemented"},
        {IDC_AI_FSAFE_VALUE, L"0.00"},
    };
    for (const Row& r : rows) EXPECT_EQ(r.text, Item(dlg, r.id)) << r.id;
    EXPECT_FALSE(Enabled(dlg, IDC_AI_SIM_VALUE));
    EXPECT_EQ(1, Selection(dlg, IDC_AI_FSAFE_TYPE));
    // Changes: some parse, some do not.
    SetItem(dlg, IDC_AI_HI_HI, L"9.75");
    // Three entries must be dropped without a write: "9.x" has trailing text, 1e40 is beyond the
    // range of a float (about 3.4e38), and 300 does not fit in the single byte of the
    // linearisation. The re-read then puts the device's value back, for example 9.00.
    SetItem(dlg, IDC_AI_HI, L"9.x");
    SetItem(dlg, IDC_AI_LO, L"1e40");
    SetItem(dlg, IDC_AI_LINEARISATION, L"300");
    SetItem(dlg, IDC_AI_UNIT_TEXT, L"mbar");
    SetItem(dlg, IDC_AI_IN_0, L"5");
    ClickItem(dlg, IDC_AI_UPDATE);
    EXPECT_TRUE(uitest::PumpUntil([&] { return Enabled(dlg, IDC_AI_UPDATE); }));
    EXPECT_EQ(L"9.75", Item(dlg, IDC_AI_HI_HI));
    EXPECT_EQ(L"9.00", Item(dlg, IDC_AI_HI));
    EXPECT_EQ(L"mbar", Item(dlg, IDC_AI_UNIT_TEXT));
    EXPECT_EQ(L"5.00", Item(dlg, IDC_AI_IN_0));  // the output scale's places hold from the first loop on
    EXPECT_EQ(L"10.00", Item(dlg, IDC_AI_IN_100));
    // Simulation: now read, then enabled with a value and a status.
    ClickItem(dlg, IDC_AI_SIM_ENABLE);
    SetItem(dlg, IDC_AI_SIM_VALUE, L"2.5");
    SetItem(dlg, IDC_AI_SIM_STATUS, L"0x40");
    ClickItem(dlg, IDOK);
  });
  EXPECT_EQ(FloatBytes(9.75f), Value(kAi + 21));
  EXPECT_EQ(FloatBytes(9.0f), Value(kAi + 23));
  EXPECT_EQ(FloatBytes(1.0f), Value(kAi + 25));
  EXPECT_EQ(mbsim::Frame{0}, Value(kAi + 13));
  EXPECT_EQ(Padded("mbar", 16), Value(kAi + 35));
  // Only the 0 % end was edited, but the scale is one object, so both ends are written: 10 for 100
  // % first, then 5.
  EXPECT_EQ(Scale(10.0f, 5.0f), Value(kAi + 11));
  // The simulation row is one record of six bytes: the status 0x40, the four bytes of 2.5, then 1
  // for enabled. The three controls edited above must therefore end up in a single value.
  mbsim::Frame simulate{0x40};
  const auto value = FloatBytes(2.5f);
  simulate.insert(simulate.end(), value.begin(), value.end());
  simulate.push_back(1);
  EXPECT_EQ(simulate, Value(kAi + 34));
  // The output value, the output scale and the fail-safe type are never written.
  for (const auto& f : Dpv1(dpf::kDpv1Write))
    for (int rel : {10, 12, 17}) EXPECT_NE(kAi + rel, f[dpf::kDpv1Index]);
  EXPECT_TRUE(NothingOpen());
}

// Both scales show the value at 0 % under "0 %" and the one at 100 % under
// "100 %"; the input scale goes back to the device in its own order, and the
// dialog opened again shows what was entered.
TEST_F(PADialogs, TheScalesShowEachEndUnderItsPercentageAndAreWrittenBackAsShown) {
  CPABlockNode* ai = Block(kAi);
  ASSERT_NE(nullptr, ai);
  // The output scale's object is longer than its two ends, so only the first eight bytes, two
  // floats, are compared.
  const mbsim::Frame outScale = Value(kAi + 12);
  ASSERT_EQ(Scale(10.0f, 0.0f), mbsim::Frame(outScale.begin(), outScale.begin() + 8));
  struct Shown {
    std::wstring in0, in100, out0, out100;
  };
  // Opens the dialog, notes the four fields before anything is edited, and closes it. With an edit
  // function it ends with OK and so writes; with an empty one it ends with Cancel, so that looking
  // at the values cannot change them.
  auto show = [&](const std::function<void(HWND)>& edit) {
    Shown shown;
    RunBlockDialog(ai, ID_BLOCK_PARAMETER, L"Analog Input Function Block", IDC_AI_UPDATE, [&](HWND dlg) {
      shown = {Item(dlg, IDC_AI_IN_0), Item(dlg, IDC_AI_IN_100), Item(dlg, IDC_AI_OUT_0), Item(dlg, IDC_AI_OUT_100)};
      if (edit) edit(dlg);
      ClickItem(dlg, edit ? IDOK : IDCANCEL);
    });
    return shown;
  };
  Shown first = show([](HWND dlg) {
    SetItem(dlg, IDC_AI_IN_0, L"-2.5");
    SetItem(dlg, IDC_AI_IN_100, L"12");
  });
  EXPECT_EQ(L"0.000", first.in0);  // read before the output scale gives the places
  EXPECT_EQ(L"10.000", first.in100);
  EXPECT_EQ(L"0.00", first.out0);
  EXPECT_EQ(L"10.00", first.out100);
  EXPECT_EQ(Scale(12.0f, -2.5f), Value(kAi + 11));
  // The second opening is a new dialog, which again reads the input scale before the decimal
  // places are known. Hence -2.500 with three places, although the output scale shows two.
  Shown again = show({});
  EXPECT_EQ(L"-2.500", again.in0);
  EXPECT_EQ(L"12.000", again.in100);
  EXPECT_EQ(L"0.00", again.out0);
  EXPECT_EQ(L"10.00", again.out100);
  EXPECT_TRUE(NothingOpen());
}

// The fail-safe type the device answers selects its entry; 3 and above "not
// implemented". The simulated device keeps only 0-2, so its answer is lost and
// the test's own comes in its place.
TEST_F(PADialogs, TheFailSafeTypeSelectsItsEntryOrNotImplemented) {
  CPABlockNode* ai = Block(kAi);
  ASSERT_NE(nullptr, ai);
  const uint8_t index = kAi + 17;
  struct Case {
    uint8_t value;
    LRESULT selection;
  } cases[] = {{0, 0}, {2, 2}, {3, 3}, {0xFF, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.value));
    ASSERT_TRUE(sim.AcyclicFault(3, 0, 4, -1, dpf::kDpv1Read, 1, index, true, 0, 0, -1, 1));
    // Notes how many reads are already logged, so that the search below finds only the request of
    // this dialog and not one from an earlier case.
    const size_t reads = Dpv1(dpf::kDpv1Read).size();
    LRESULT selection = -1;
    bool seen = false;
    // RunBlockDialog() cannot be used here: it waits for the read loop to end before it calls act,
    // but the loop is waiting for the very answer that the handler has to supply.
    uitest::DialogRobot robot;
    robot.OnDialog(L"Analog Input Function Block", [&](HWND dlg) {
      seen = true;
      mbsim::Frame read;
      ASSERT_TRUE(uitest::PumpUntil([&] {
        const auto frames = Dpv1(dpf::kDpv1Read);
        for (size_t i = reads; i < frames.size(); ++i)
          if (frames[i][dpf::kDpv1Index] == index) read = frames[i];
        return !read.empty();
      }));
      mbsim::Frame answer(dpf::kFrameSize);
      answer[0] = dpf::kIndication;
      // The answer repeats the slot number of the request, so that it is matched to the dialog's
      // connection; the block's slot, the index and a length of one byte complete it.
      answer[dpf::kSlotNumber] = read[dpf::kSlotNumber];
      answer[dpf::kDpv1Function] = dpf::kDpv1Read;
      answer[dpf::kDpv1Slot] = 1;
      answer[dpf::kDpv1Index] = index;
      answer[dpf::kDpv1Length] = 1;
      answer[dpf::kDpv1Data] = c.value;
      ASSERT_TRUE(sim.Inject(3, 0, answer));
      EXPECT_TRUE(uitest::PumpUntil([&] { return Enabled(dlg, IDC_AI_UPDATE); }));
      // The selection is kept in a variable outside the handler because the control is gone once
      // Cancel has closed the dialog.
      selection = Selection(dlg, IDC_AI_FSAFE_TYPE);
      ClickItem(dlg, IDCANCEL);
    });
    ai->OnCommand(ID_BLOCK_PARAMETER);
    EXPECT_TRUE(seen);
    EXPECT_EQ(c.selection, selection);
  }
  EXPECT_TRUE(NothingOpen());
}

TEST_F(PADialogs, ThePropertiesShowTheModesAndAlarmsAndWriteTagStrategyAndAlertKey) {
  CPABlockNode* ai = Block(kAi);
  RunBlockDialog(ai, ID_BLOCK_PROPERTIES, L"Analog Input Function Block, Compact class B", IDC_PA_UPDATE,
                 [&](HWND dlg) {
                   EXPECT_EQ(L"3.0", Item(dlg, IDC_PAP_PROFILE_REV));
                   EXPECT_EQ(L"1", Item(dlg, IDC_PAP_ST_REV));
                   EXPECT_EQ(L"0", Item(dlg, IDC_PAP_STRATEGY));
                   EXPECT_EQ(L"00,00,00,00,00,00,00,00", Item(dlg, IDC_PAP_ALARM_RAW));
                   // The star comes from the mode block: below, where that read is refused, the
                   // same button shows the text without it.
                   EXPECT_EQ(L"Automatic (Auto)*", Item(dlg, 1087));
                   EXPECT_EQ(L"Manual (Man)", Item(dlg, 1086));
                   EXPECT_EQ(BST_CHECKED, Check(dlg, 1087));
                   // Permitted: O/S, Man, Auto.
                   for (int id = IDC_PAP_MODE_FIRST; id <= IDC_PAP_MODE_LAST; ++id)
                     EXPECT_EQ(id == 1083 || id == 1086 || id == 1087, Enabled(dlg, id)) << id;
                   SetItem(dlg, IDC_PAP_TAG, L"PT-101");
                   SetItem(dlg, IDC_PAP_STRATEGY, L"12");
                   // 300 does not fit in the one byte of the alert key, so it is not written and
                   // the key is still 0 afterwards, while the tag and the strategy from the same
                   // OK are stored.
                   SetItem(dlg, IDC_PAP_ALERT_KEY, L"300");
                   ClickItem(dlg, IDOK);
                 });
  EXPECT_EQ(Padded("PT-101", 32), Value(kAi + 2));
  EXPECT_EQ(Word(12), Value(kAi + 3));
  EXPECT_EQ(mbsim::Frame{0}, Value(kAi + 4));
  EXPECT_TRUE(NothingOpen());
  // A refused mode block clears the group.
  ASSERT_TRUE(sim.AcyclicFault(3, 0, 4, -1, dpf::kDpv1Read, 1, kAi + 6, false, 0, 0xB0, -1, 1));
  RunBlockDialog(ai, ID_BLOCK_PROPERTIES, L"Analog Input Function Block, Compact class B", IDC_PA_UPDATE,
                 [&](HWND dlg) {
                   // Only the mode block's read is refused this time, so the tag written in the
                   // first half still appears. The mode buttons must not keep a state that was not
                   // read: they are disabled and unchecked.
                   EXPECT_EQ(L"PT-101", Item(dlg, IDC_PAP_TAG));
                   EXPECT_EQ(L"Automatic (Auto)", Item(dlg, 1087));
                   for (int id = IDC_PAP_MODE_FIRST; id <= IDC_PAP_MODE_LAST; ++id) {
                     EXPECT_FALSE(Enabled(dlg, id)) << id;
                     EXPECT_EQ(BST_UNCHECKED, Check(dlg, id)) << id;
                   }
                   ClickItem(dlg, IDCANCEL);
                 });
  EXPECT_TRUE(NothingOpen());
}

}  // namespace
}  // namespace browsertest

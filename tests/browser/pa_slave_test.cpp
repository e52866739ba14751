// A PROFIBUS slave's acyclic access against the simulated master: the PA
// block directory and its blocks, a DP/PA link's stations, the routing of
// the answers by request slot, slaves that go while an exchange runs, and
// the texts the slave and block dialogs build.
#include <set>

#include "PaTexts.h"
#include "kernel/utf.h"
#include "pa_fixture.h"

namespace browsertest {
namespace {

TEST(PATexts, BlockNamesByKindAndClass) {
  struct Case {
    uint8_t kind, parent, cls;
    const wchar_t* name;
  } cases[] = {
      {1, 0, 0, L"Physical Block"},
      {2, 1, 1, L"Analog Input Function Block"},
      {2, 3, 3, L"LAB Device Control Function Block"},
      {2, 5, 7, L"reserved Calculation Function Block"},
      {2, 5, 8, L"Totaliser Function Block"},
      {2, 5, 9, L"unknown Function Block"},
      {2, 4, 1, L"unknown Function Block"},
      {3, 1, 0, L"Pressure Transducer Block"},
      {3, 9, 0, L"Alarm Transducer Block"},
      {3, 10, 0, L"unknown Transducer Block"},
      {3, 0, 0, L"unknown Transducer Block"},
      {4, 1, 1, L"unknown Block"},
      {0, 1, 1, L"unknown Block"},
  };
  for (const Case& c : cases) EXPECT_EQ(CString(c.name), pat::BlockName(c.kind, c.parent, c.cls)) << int(c.kind);
}

TEST(PATexts, Msac2StatusTextsByDecodeClassAndCode) {
  struct Case {
    uint8_t decode, code;
    const wchar_t* text;
  } cases[] = {
      {0x80, 0xA0, L"read error"},        {0x80, 0xA9, L"feature not supported"}, {0x80, 0xA3, L"unknown"},
      {0x80, 0xB0, L"invalid index"},     {0x80, 0xB6, L"access denied"},         {0x80, 0xBA, L"read only"},
      {0x80, 0xBC, L"unknown"},           {0x80, 0xBD, L"reserved parameter"},    {0x80, 0xBE, L"unknown"},
      {0x80, 0xC3, L"resource unavailable"}, {0x80, 0xC4, L"unknown"},            {0x80, 0xD0, L"unknown"},
      {0x80, 0x00, L"unknown"},           {0xFE, 0xB0, L"unknown"},               {0x00, 0xA0, L"unknown"},
  };
  for (const Case& c : cases) EXPECT_EQ(CString(c.text), pat::Msac2StatusText(c.decode, c.code)) << int(c.code);
}

TEST(PATexts, TheMsac2ParserTakesOnlyHexBytesSeparatedBySingleCommas) {
  struct Case {
    const wchar_t* text;
    std::vector<uint8_t> bytes;  // empty: refused
  } cases[] = {
      {L"3A,E4,8,1F", {0x3A, 0xE4, 0x08, 0x1F}},
      {L"ff", {0xFF}},
      {L"0", {0x00}},
      {L"3A,,E4", {}},
      {L"3A, E4", {}},
      {L"3AE", {}},
      {L"3A,", {}},
      {L",3A", {}},
      {L"", {}},
      {L"G1", {}},
      {L"3A;E4", {}},
  };
  for (const Case& c : cases) {
    const auto parsed = pat::ParseHexBytes(c.text);
    EXPECT_EQ(!c.bytes.empty(), parsed.has_value()) << qx::WideToUtf8(c.text);
    if (parsed) {
      EXPECT_EQ(c.bytes, *parsed);
    }
  }
  // As many bytes as a Write holds, and not one more.
  CString many = L"01";
  for (int i = 1; i < 240; ++i) many += L",01";
  ASSERT_TRUE(pat::ParseHexBytes(many).has_value());
  EXPECT_EQ(240u, pat::ParseHexBytes(many)->size());
  EXPECT_FALSE(pat::ParseHexBytes(many + L",01").has_value());
  EXPECT_EQ(L"3A,E4,08", pat::FormatHexBytes(std::vector<uint8_t>{0x3A, 0xE4, 0x08}.data(), 3));
  // Slot and index: decimal 0-255.
  for (const wchar_t* bad : {L"", L"256", L"-1", L"1x", L"0x10"}) EXPECT_FALSE(pat::ParseByteNumber(bad)) << qx::WideToUtf8(bad);
  EXPECT_EQ(255, *pat::ParseByteNumber(L"255"));
}

// Published pairs of the engineering-unit code list, from every part of it.
TEST(PATexts, TheUnitTableHoldsEveryPublishedCodeWithItsSymbol) {
  struct Pair {
    uint16_t code;
    const wchar_t* symbol;
  } published[] = {
      {1000, L"K"},           {1001, L"\u00B0C"},      {1002, L"\u00B0F"},         {1003, L"\u00B0R"},
      {1005, L"\u00B0"},      {1010, L"m"},            {1013, L"mm"},              {1014, L"\u00B5m"},
      {1017, L"\u00C5"},      {1018, L"ft"},           {1019, L"in"},              {1023, L"m\u00B2"},
      {1034, L"m\u00B3"},     {1038, L"L"},            {1041, L"hl"},              {1048, L"gal"},
      {1054, L"s"},           {1056, L"ms"},           {1059, L"h"},               {1061, L"m/s"},
      {1077, L"Hz"},          {1083, L"1/min"},        {1088, L"kg"},              {1092, L"t"},
      {1100, L"g/cm\u00B3"},  {1105, L"g/L"},          {1120, L"N"},               {1123, L"mN"},
      {1130, L"Pa"},          {1131, L"GPa"},          {1132, L"MPa"},             {1133, L"kPa"},
      {1137, L"bar"},         {1138, L"mbar"},         {1141, L"psi"},             {1142, L"psia"},
      {1143, L"psig"},        {1147, L"inH2O (4 \u00B0C)"}, {1148, L"inH2O (68 \u00B0F)"}, {1149, L"mmH2O"},
      {1156, L"inHg (0 \u00B0C)"}, {1158, L"mmHg (0 \u00B0C)"}, {1175, L"W\u00B7h"}, {1179, L"kW\u00B7h"},
      {1181, L"kcal"},        {1190, L"kW"},           {1209, L"A"},               {1211, L"mA"},
      {1221, L"A\u00B7h"},    {1240, L"V"},            {1243, L"mV"},              {1281, L"\u03A9"},
      {1283, L"M\u03A9"},     {1322, L"kg/s"},         {1324, L"kg/h"},            {1342, L"%"},
      {1347, L"m\u00B3/s"},   {1349, L"m\u00B3/h"},    {1353, L"L/h"},             {1384, L"mol"},
      {1422, L"pH"},          {1423, L"ppm"},          {1552, L"\u00B5S/cm"},      {1566, L"mg/m\u00B3"},
      // Sound intensity as the base of its multiples (1376-1378), as irradiance is at 1308.
      {1308, L"W/m\u00B2"},  {1375, L"W/m\u00B2"},    {1376, L"mW/m\u00B2"},
      // The reciprocal electronvolt cubic metre beside the reciprocal joule one; mg/L a second time.
      {1417, L"1/J\u00B7m\u00B3"}, {1418, L"1/eV\u00B7m\u00B3"}, {1558, L"mg/L"}, {1565, L"mg/L"},
  };
  for (const Pair& p : published) EXPECT_EQ(CString(p.symbol), pat::UnitText(p.code)) << p.code;
  // Codes the list leaves unassigned, and codes outside it.
  for (uint16_t unknown : {0, 999, 1521, 1535, 1550, 1567, 65535})
    EXPECT_EQ(L"???", pat::UnitText(unknown)) << unknown;
  // Every other code of 1000-1566 has a symbol.
  std::set<uint16_t> codes;
  for (const pat::UnitSymbol& u : pat::UnitTable()) {
    EXPECT_TRUE(u.symbol && *u.symbol) << u.code;
    codes.insert(u.code);
  }
  for (uint16_t code = pat::kFirstUnitCode; code <= pat::kLastUnitCode; ++code) {
    const bool unassigned = code >= 1521 && code <= 1550;
    EXPECT_NE(unassigned, codes.count(code) == 1) << code;
  }
  EXPECT_EQ(537u, pat::UnitTable().size());
}

TEST(PATexts, DiagnosisFloatsAndNumbers) {
  struct Diag {
    uint8_t bytes[4];
    const wchar_t* text;
  } diags[] = {
      {{0, 0, 0, 0x80}, L"extended diagnosis information is available"},
      {{0, 0, 0, 0}, L""},
      {{0x01, 0, 0, 0}, L"Hardware failure of the electronic, "},
      {{0x80, 0x08, 0xFF, 0x7F}, L"Selfcalibration failed, New-start-up (warmstart up) carried out, "},
      {{0x21, 0x80, 0, 0x80},
       L"Hardware failure of the electronic, Failure in measurement, IDENT_NUMBER violation, extended diagnosis "
       L"information is available"},
  };
  for (const Diag& d : diags) EXPECT_EQ(CString(d.text), pat::DiagnosisText(d.bytes));
  struct Format {
    int places;
    const wchar_t* format;
  } formats[] = {{0, L"%.0f"}, {2, L"%.2f"}, {9, L"%.9f"}, {10, L"%.3f"}, {255, L"%.3f"}, {-1, L"%.3f"}};
  for (const Format& f : formats) EXPECT_EQ(CString(f.format), pat::FloatFormat(f.places)) << f.places;
  EXPECT_EQ(L"1.50", pat::FormatFloat(1.5f, pat::FloatFormat(2)));
  uint8_t bytes[4];
  pat::PutFloat(bytes, 10.0f);
  EXPECT_EQ((std::vector<uint8_t>{0x41, 0x20, 0, 0}), std::vector<uint8_t>(bytes, bytes + 4));
  EXPECT_EQ(10.0f, pat::GetFloat(bytes));
  // Typed numbers: the whole text, within the type.
  EXPECT_EQ(2.5f, *pat::ParseFloat(L" 2.5 "));
  for (const wchar_t* bad : {L"", L"2.5x", L"abc", L"1e39", L"nan", L"inf"}) EXPECT_FALSE(pat::ParseFloat(bad)) << qx::WideToUtf8(bad);
  EXPECT_EQ(255, *pat::ParseInteger(L"255", 0, 255));
  EXPECT_FALSE(pat::ParseInteger(L"256", 0, 255));
  EXPECT_FALSE(pat::ParseInteger(L"12a", 0, 255));
  EXPECT_FALSE(pat::ParseInteger(L"99999999999999999999", 0, 65535));
  EXPECT_EQ(0x80, *pat::ParseHexInteger(L"0x80", 0, 255));
  EXPECT_FALSE(pat::ParseHexInteger(L"0x100", 0, 255));
  // Texts cut to a row and blank-padded; read back without the padding.
  const auto text = pat::TextBytes(L"abc", 5);
  EXPECT_EQ((std::vector<uint8_t>{'a', 'b', 'c', ' ', ' '}), text);
  EXPECT_EQ((std::vector<uint8_t>{'a', 'b'}), pat::TextBytes(L"abc", 2));
  EXPECT_EQ(L"abc", pat::BytesText(text.data(), text.size()));
}

TEST(PATexts, ManufacturerNamesComeFromTheListBesideTheProgram) {
  const CString file = pat::DefaultManufacturerFile();
  EXPECT_EQ(L"Velkor Technologies", pat::ManufacturerName(42, file));
  EXPECT_EQ(L"0x1234 (unknown)", pat::ManufacturerName(0x1234, file));
  EXPECT_EQ(L"0x002A (unknown)", pat::ManufacturerName(42, L"/nonexistent/DevManID.ini"));
}

class PASlaves : public PABrowser {};

TEST_F(PASlaves, APaDeviceListsItsBlocksInDirectoryOrder) {
  CDPSlaveNode* device = Slave(4);
  ASSERT_NE(nullptr, device);
  EXPECT_EQ(1u, device->CanExecute(ID_PROFIBUS_PA));
  EXPECT_EQ(1u, device->CanExecute(ID_CHANGE_ADDRESS));
  EXPECT_EQ(0u, device->CanExecute(ID_NODE_PROPERTIES));
  ASSERT_TRUE(ReadBlocks(device));
  EXPECT_EQ((std::vector<CString>{L"Physical Block", L"Pressure Transducer Block", L"Analog Input Function Block"}),
            ChildNames(device));
  auto* ai = static_cast<CPABlockNode*>(device->ChildAt(2));
  EXPECT_EQ(L"1", ai->GetColumnText(1));
  EXPECT_EQ(L"80", ai->GetColumnText(2));
  EXPECT_EQ(L"36", ai->GetColumnText(3));
  EXPECT_EQ(1u, ai->CanExecute(ID_BLOCK_PARAMETER));
  EXPECT_EQ(0u, device->ChildAt(1)->CanExecute(ID_BLOCK_PARAMETER));
  EXPECT_EQ(1u, device->ChildAt(1)->CanExecute(ID_BLOCK_PROPERTIES));
  EXPECT_EQ(0u, ai->CanExecute(ID_VIEW_OBJECT));
  EXPECT_EQ(240, device->m_nMaxDataLength);
  EXPECT_EQ(0x9700, device->m_wProfileIdent);
  EXPECT_TRUE(NothingOpen());
  // Selected, the list shows them with their columns.
  Doc()->m_pSelectedNode = device;
  Doc()->UpdateAllViews(nullptr);
  EXPECT_EQ((std::vector<CString>{L"Block", L"Slot", L"Index", L"Blocklength"}), ListHeaders());
  EXPECT_EQ((std::vector<CString>{L"16", L"48", L"80"}), ListColumn(2));
}

// The directory read as the device answers it: each case a fault or a device
// of its own, and the blocks that stay.
TEST_F(PASlaves, TheDirectoryReadEndsCleanlyWhateverTheDeviceAnswers) {
  struct Case {
    const char* what;
    const char* device;  // extra keys of station 4
    int slot, index;     // the fault's target (-1: none)
    uint8_t error;
    int truncate;
    std::vector<CString> blocks;
  } cases[] = {
      {"13 directory objects", "dir-objects=13", -1, -1, 0, -1, {}},
      {"padding entries", "dir-pad=3", -1, -1, 0, -1,
       {L"Physical Block", L"Pressure Transducer Block", L"Analog Input Function Block"}},
      {"a negative answer mid-directory", "", 1, 2, 0xB0, -1, {}},
      {"a negative block object", "", 1, kTb, 0xA0, -1, {L"Analog Input Function Block"}},
      {"a short header", "", 1, 0, 0, 11, {}},
      {"a short block object", "", 1, kTb, 0, 19, {L"Physical Block", L"Analog Input Function Block"}},
      {"a negative Initiate", "", -2, -2, 0xC3, -1, {}},
  };
  for (const Case& c : cases) {
    std::string segment = kPaSegment;
    segment.replace(segment.find("pa=yes"), 6, std::string("pa=yes ") + c.device);
    ASSERT_EQ("", sim.Load(segment)) << c.what;
    Close();
    OpenWithBoards();
    ASSERT_TRUE(GoOnline(Channel())) << c.what;
    if (c.slot == -2) {
      ASSERT_TRUE(sim.AcyclicFault(3, 0, 4, -1, dpf::kDpv1Initiate, -1, -1, false, 0, c.error));
    } else if (c.slot >= 0) {
      ASSERT_TRUE(sim.AcyclicFault(3, 0, 4, -1, dpf::kDpv1Read, c.slot, c.index, false, 0, c.error, c.truncate));
    }
    CDPSlaveNode* device = Slave(4);
    ASSERT_TRUE(ReadBlocks(device)) << c.what;
    EXPECT_EQ(c.blocks, ChildNames(device)) << c.what;
    EXPECT_TRUE(NothingOpen()) << c.what;
    EXPECT_EQ(255, device->m_nRequestSlot) << c.what;
    // Padding is never read as a block.
    for (const auto& f : Dpv1(dpf::kDpv1Read)) {
      EXPECT_FALSE(f[dpf::kDpv1Slot] == 0 && f[dpf::kDpv1Length] == 20) << c.what;
    }
    sim.ClearAcyclicFaults(3, 0);
  }
}

TEST_F(PASlaves, ALinkListsItsStationsWithTheirIdentsAndReadsTheirBlocksThroughIt) {
  CDPSlaveNode* link = Slave(5);
  ASSERT_NE(nullptr, link);
  EXPECT_EQ(L"DP/PA Link 5", link->m_strName);
  EXPECT_EQ(CBusNode::GetKindIcon(IDI_KIND_DP_PA_LINK), link->m_nIconIndex);
  EXPECT_EQ(0u, link->CanExecute(ID_PROFIBUS_PA));
  EXPECT_EQ(0u, link->CanExecute(ID_CHANGE_ADDRESS));
  // A short record for station 9: it keeps ident 0.
  ASSERT_TRUE(sim.AcyclicFault(3, 0, 5, -1, dpf::kDpv1Read, 0, 9, false, 0, 0, 5));
  EXPECT_TRUE(link->Expand());
  ASSERT_TRUE(uitest::PumpUntil([&] { return !link->Reading(); }));
  EXPECT_EQ((std::vector<CString>{L"Slave 8", L"Slave 9"}), ChildNames(link));
  EXPECT_EQ(0x9701, Slave(8, link)->m_wIdentNumber);
  EXPECT_EQ(0, Slave(9, link)->m_wIdentNumber);
  EXPECT_FALSE(Slave(9, link)->Expand());
  EXPECT_TRUE(NothingOpen());
  Doc()->m_pSelectedNode = link;
  Doc()->UpdateAllViews(nullptr);
  EXPECT_EQ((std::vector<CString>{L"Address", L"Type", L"Identnumber"}), ListHeaders());
  EXPECT_EQ((std::vector<CString>{L"0x9701", L""}), ListColumn(2));
  // A PA station behind the link: its channel is the link's, its Initiate goes through the link.
  CDPSlaveNode* station = Slave(8, link);
  EXPECT_EQ(Channel(), station->GetChannel());
  EXPECT_EQ(0u, station->CanExecute(ID_CHANGE_ADDRESS));
  ASSERT_TRUE(ReadBlocks(station));
  EXPECT_EQ(3u, ChildNames(station).size());
  const auto initiate = Dpv1(dpf::kDpv1Initiate).back();
  EXPECT_EQ(5, initiate[dpf::kStation]);
  EXPECT_EQ(1, initiate[26]);
  EXPECT_EQ(9, initiate[27]);
  EXPECT_EQ(8, initiate[38]);
  EXPECT_EQ(0x2710, dpf::Word(&initiate[16]));
  EXPECT_TRUE(NothingOpen());
  // Reading the link again deletes the stations with their blocks.
  ASSERT_TRUE(ReadBlocks(link));
  EXPECT_EQ(2u, ChildNames(link).size());
  EXPECT_EQ(nullptr, Slave(8, link)->m_pFirstChild);
  EXPECT_TRUE(NothingOpen());
}

TEST_F(PASlaves, ASecondExpandEndsTheRunningReadFirst) {
  CDPSlaveNode* device = Slave(4);
  // The first block object comes late: the second read starts meanwhile.
  ASSERT_TRUE(sim.AcyclicFault(3, 0, 4, -1, dpf::kDpv1Read, 1, kAi, false, 400, 0, -1, 1));
  device->OnCommand(ID_PROFIBUS_PA);
  ASSERT_TRUE(uitest::PumpUntil([&] { return device->m_nReadStep == CDPSlaveNode::kBlockStep; }));
  const BYTE first = device->m_nRequestSlot;
  ASSERT_TRUE(ReadBlocks(device));
  EXPECT_NE(first, Dpv1(dpf::kDpv1Initiate).back()[dpf::kSlotNumber]);
  // The first slot was aborted, the late answer finds it empty and changes nothing.
  bool aborted = false;
  for (const auto& f : Dpv1(dpf::kDpv1Abort)) aborted |= f[dpf::kSlotNumber] == first;
  EXPECT_TRUE(aborted);
  uitest::PumpUntil([] { return false; }, 600);
  EXPECT_EQ(3u, ChildNames(device).size());
  EXPECT_TRUE(NothingOpen());
}

// A slave that goes while its read runs ends its exchange: new live list,
// going offline, closing the channel.
TEST_F(PASlaves, ASlaveThatGoesMidReadAbortsAndFreesItsSlot) {
  struct Case {
    const char* what;
    UINT command;  // 0: the channel is closed
  } cases[] = {{"new live list", ID_NEW_LIVELIST}, {"go offline", ID_GO_OFFLINE}, {"close", 0}};
  for (const Case& c : cases) {
    CDPChannelNode* channel = Channel();
    if (channel->m_nState == 0) {
      ASSERT_TRUE(GoOnline(channel)) << c.what;
    }
    CDPSlaveNode* link = Slave(5);
    ASSERT_TRUE(ReadBlocks(link)) << c.what;
    CDPSlaveNode* station = Slave(8, link);
    // Reads of the station behind the link and of the device, both held up.
    ASSERT_TRUE(sim.AcyclicFault(3, 0, 5, 8, dpf::kDpv1Read, -1, -1, false, 300));
    ASSERT_TRUE(sim.AcyclicFault(3, 0, 4, -1, dpf::kDpv1Read, -1, -1, false, 300));
    station->OnCommand(ID_PROFIBUS_PA);
    Slave(4)->OnCommand(ID_PROFIBUS_PA);
    ASSERT_TRUE(uitest::PumpUntil([&] { return sim.OpenConnections(3, 0) == 2; })) << c.what;
    const size_t aborts = Dpv1(dpf::kDpv1Abort).size();
    if (c.command) {
      channel->OnCommand(c.command);
    } else {
      channel->Close();
    }
    // Every exchange was aborted (when the stations went), no slot points at a slave that is gone.
    EXPECT_TRUE(uitest::PumpUntil([&] { return Dpv1(dpf::kDpv1Abort).size() == aborts + 2; })) << c.what;
    EXPECT_EQ(aborts + 2, Dpv1(dpf::kDpv1Abort).size()) << c.what;
    for (int s = 1; s <= CDPChannelNode::kRequestSlots; ++s) {
      CDPSlaveNode* owner = channel->SlotOwner(static_cast<BYTE>(s));
      EXPECT_TRUE(!owner || channel->IsAncestorOf(owner)) << c.what;
    }
    // The late answers reach nobody.
    uitest::PumpUntil([] { return false; }, 500);
    EXPECT_TRUE(NothingOpen()) << c.what;
    sim.ClearAcyclicFaults(3, 0);
  }
}

// A dialog's read loop without a window, with rows of its own.
class RowLoop : public CSlaveDlg {
 public:
  RowLoop(CDPSlaveNode* slave, BYTE index, std::vector<Row> rows) : CSlaveDlg(0, slave, 1, index) { m_Rows = rows; }
  void Start() { StartReadLoop(); }
  bool Running() const { return m_bReading; }
  std::vector<int> shown, refused;

 protected:
  void ShowRow(int row, const BYTE*, std::size_t) override { shown.push_back(row); }
  void RefuseRow(int row) override { refused.push_back(row); }
};

TEST_F(PASlaves, TheReadLoopRefusesWrappingShortAndNegativeRowsAndMovesOnlyOnItsOwnAnswers) {
  CDPSlaveNode* device = Slave(4);
  // From block index 80: 80+200 wraps past 255, the OUT_SCALE row comes short, index 81+... is refused.
  RowLoop loop(device, kAi, {{10, 5}, {200, 1}, {12, 11}, {120, 1}, {11, 8}});
  ASSERT_TRUE(sim.AcyclicFault(3, 0, 4, -1, dpf::kDpv1Read, 1, kAi + 12, false, 0, 0, 10));
  device->m_pOpenDialog = &loop;
  const size_t reads = Dpv1(dpf::kDpv1Read).size();
  loop.Start();
  ASSERT_TRUE(uitest::PumpUntil([&] { return !loop.Running(); }));
  EXPECT_EQ((std::vector<int>{0, 4}), loop.shown);
  EXPECT_EQ((std::vector<int>{1, 2, 3}), loop.refused);
  // Four reads: the wrapping row was never sent.
  const auto all = Dpv1(dpf::kDpv1Read);
  EXPECT_EQ(reads + 4, all.size());
  for (size_t i = reads; i < all.size(); ++i) EXPECT_NE(static_cast<uint8_t>(kAi + 200), all[i][dpf::kDpv1Index]);
  // An answer for another index of the same slot does not move a running loop on.
  RowLoop stray(device, kAi, {{10, 5}, {11, 8}});
  device->m_pOpenDialog = &stray;
  KillTimer(Tree()->m_hWnd, Tree()->m_nTimer);  // the test hands the answers over
  stray.Start();
  BYTE answer[dpf::kFrameSize] = {dpf::kIndication, stray.m_nRequestSlot};
  answer[dpf::kDpv1Function] = dpf::kDpv1Read;
  answer[dpf::kDpv1Slot] = 1;
  answer[dpf::kDpv1Index] = kAi + 11;
  answer[dpf::kDpv1Length] = 8;
  stray.OnIndication(answer);
  EXPECT_EQ(0, stray.m_nRow);
  answer[dpf::kDpv1Index] = kAi + 10;
  stray.OnIndication(answer);  // 8 bytes for the 5-byte row: shown
  EXPECT_EQ(1, stray.m_nRow);
  EXPECT_EQ((std::vector<int>{0}), stray.shown);
  stray.EndExchange();
  device->m_pOpenDialog = nullptr;
  Tree()->m_nTimer = Tree()->SetTimer(1, 10, nullptr);
  EXPECT_TRUE(NothingOpen());
}

TEST_F(PASlaves, WaitingForOneSlotKeepsTheOtherReportsForThePoll) {
  CDPChannelNode* channel = Channel();
  CDPSlaveNode* device = Slave(4);
  KillTimer(Tree()->m_hWnd, Tree()->m_nTimer);  // the test drives the ticks
  // A read runs on one slot; the answer of another slot is waited for.
  device->OnCommand(ID_PROFIBUS_PA);
  const BYTE reading = device->m_nRequestSlot;
  const BYTE other = channel->AllocRequestSlot(Slave(7));
  sim.Inject(3, 0, {dpf::kIndication, other, 0, 7, 0, 0, 0, 0, 0, 0, 0, 0, dpf::kDpv1Initiate});
  BYTE answer[dpf::kFrameSize] = {};
  ASSERT_EQ(0, channel->WaitDpReport(other, answer));
  EXPECT_EQ(other, answer[dpf::kSlotNumber]);
  // The read's Initiate answer came first and was kept, in order.
  EXPECT_EQ(1u, channel->HeldReports());
  EXPECT_EQ(0, device->m_nReadStep);
  for (int i = 0; i < 200 && device->Reading(); ++i) {
    Device()->Poll();
    Sleep(1);
  }
  EXPECT_FALSE(device->Reading());
  EXPECT_EQ(3u, ChildNames(device).size());
  EXPECT_EQ(0u, channel->HeldReports());
  (void)reading;
  // Nothing for that slot: 40 empty reads, then 7.
  const DWORD start = GetTickCount();
  EXPECT_EQ(7, channel->WaitDpReport(other, nullptr));
  EXPECT_GE(GetTickCount() - start, 1500u);
  // A master that keeps sending others' reports: still 40 reads, the rest stay with the master.
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(sim.Inject(3, 0, {dpf::kIndication, 0}));
  EXPECT_EQ(7, channel->WaitDpReport(other, nullptr));
  EXPECT_EQ(40u, channel->HeldReports());
  BYTE frame[dpf::kFrameSize];
  int left = 0;
  while (left < 200 && g_ProfibusDriver.GetReport(3, 0, frame) == 0) ++left;
  EXPECT_EQ(60, left);
  for (int i = 0; i < 40; ++i) Device()->Poll();  // slot 0 is nobody's: dropped
  EXPECT_EQ(0u, channel->HeldReports());
  channel->FreeRequestSlot(other);
}

}  // namespace
}  // namespace browsertest

/*
 * Brings a channel onto the bus and keeps its child nodes in line with the stations found there.
 * Commands only send request frames through Write; the answers come back one per Poll and go to
 * OnReport, which decides by m_nState what they mean. State 0 becomes 1 once the bus parameters
 * are loaded and stop mode is confirmed; a live list then rebuilds the children and, if there are
 * slaves, starts the sequence in state 2, which falls back to 1. Confirmations of SetMode are
 * matched through m_modesSent, in the order the requests were sent.
 */
#include "DPChannelNode.h"

#include <algorithm>
#include <cstring>

#include "BusParamDlg.h"
#include "DPSlaveNode.h"
#include "DeviceNode.h"
#include "Drivers.h"
#include "GatewayAddress.h"
#include "NodeViews.h"
#include "PropertiesDlg.h"
#include "kernel/threads.h"
#include "kernel/time.h"
#include "registry/registry.h"
#include "resource.h"

namespace {

const wchar_t kSettingsRoot[] = L"Software\\Velkor Technologies\\Nimbrel\\";
constexpr char kProgramName[] = "Nimbrel";
// SetMode requests kept for matching their confirmations.
constexpr std::size_t kMaxModesSent = 16;

// Ties a registry value name to a field of the set, so that loading and saving walk the same table
// and cannot disagree on names. "BaudRate" is not in it because it is checked before anything else
// is accepted.
struct BusParamValue {
  const wchar_t* name;
  void (*set)(dpf::BusParams&, DWORD);
  DWORD (*get)(const dpf::BusParams&);
};
// A stored value wider than its field is cut to the field.
#define QX_BUSPAR(field)                                                                           \
  BusParamValue {                                                                                  \
    L"" #field, [](dpf::BusParams& p, DWORD v) { p.field = static_cast<decltype(p.field)>(v); }, \
        [](const dpf::BusParams& p) { return static_cast<DWORD>(p.field); }                        \
  }
// In the order they are read, after "BaudRate".
const BusParamValue kBusParamValues[] = {
    QX_BUSPAR(StationAddr), QX_BUSPAR(TSlot),         QX_BUSPAR(minTsdr),          QX_BUSPAR(maxTsdr),
    QX_BUSPAR(TSet),        QX_BUSPAR(TQuit),         QX_BUSPAR(Gap),              QX_BUSPAR(HSA),
    QX_BUSPAR(MaxRetryLimit), QX_BUSPAR(TTR),         QX_BUSPAR(MinSlaveInterval), QX_BUSPAR(DataControlTime),
    QX_BUSPAR(PollTimeout),
};
#undef QX_BUSPAR

// True only for a REG_DWORD of full size. The buffer may have been written even when this returns
// false, so callers use the value only after true.
bool QueryDword(HKEY key, LPCWSTR name, DWORD* value) {
  DWORD type = 0, size = sizeof *value;
  return RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value), &size) == ERROR_SUCCESS &&
         type == REG_DWORD && size == sizeof *value;
}

// With lowOnly, slaves above kHighestSlaveAddress are passed over: the parameter passes skip them,
// while the diagnosis pass takes every slave.
bool IsSlaveOf(const CBusNode* node, bool lowOnly) {
  const auto* slave = dynamic_cast<const CDPSlaveNode*>(node);
  return slave && (!lowOnly || slave->m_nStationAddress <= dpf::kHighestSlaveAddress);
}

}  // namespace

void (*CDPChannelNode::s_pfnMessage)(LPCWSTR) = nullptr;
bool CDPChannelNode::s_bNoPauses = false;

CDPChannelNode::CDPChannelNode(BYTE deviceNumber, BYTE channel)
    : CBusNode(L"", 133), m_nDeviceNumber(deviceNumber), m_nChannel(channel) {
  m_strName.Format(L"Channel %d", channel);
  m_bEnterable = 1;
  m_nColumnCount = 3;
}

CDeviceNode* CDPChannelNode::Device() const { return dynamic_cast<CDeviceNode*>(m_pParent); }

CString CDPChannelNode::GetColumnHeader(BYTE column) {
  switch (column) {
    case 0: return L"Address";
    case 1: return L"Type";
    case 2: return L"Identnumber";
    default: return CString();
  }
}

CString CDPChannelNode::GetColumnText(BYTE column) {
  switch (column) {
    case 1: return m_nState == 0 ? L"offline" : m_nState == 1 ? L"stop" : L"error";
    // Before any parameters are loaded the code is 255, which gives "n.a.".
    case 2: return BaudRateText(m_nLoadedBaudRate);
    default: return CBusNode::GetColumnText(column);
  }
}

void CDPChannelNode::OnContextMenu(CWnd* window, int x, int y) { TrackContextMenu(window, x, y, 2); }

UINT CDPChannelNode::CanExecute(UINT id) {
  switch (id) {
    case ID_NODE_PROPERTIES: return 1;
    case ID_CHANNEL_INITIALISE: return m_nState == 0;
    case ID_NEW_LIVELIST:
    case ID_GO_OFFLINE: return m_nState != 0;
    case ID_BUSPARAMETER: return m_nState == 1;
    default: return 0;
  }
}

void CDPChannelNode::OnCommand(UINT id) {
  switch (id) {
    case ID_NODE_PROPERTIES: {
      CString format, text;
      format.LoadString(IDS_PROPERTIES_CHANNEL);
      text.Format(format, m_nChannel, m_nDeviceNumber);
      CPropertiesDlg dialog(L"Properties", text, IDB_CHANNEL);
      dialog.DoModal();
      break;
    }
    case ID_CHANNEL_INITIALISE: Expand(); break;
    case ID_NEW_LIVELIST: SendGetLiveList(); break;
    case ID_BUSPARAMETER:
      if (m_nState == 1 && EditBusParams()) {
        // New parameters are not sent while on the bus: the channel first goes offline, and
        // OnOffline finds this flag and sends LoadBusPar. It is set before the request so that the
        // confirmation cannot miss it.
        m_bReloadPending = 1;
        SendSetMode(dpf::kModeOffline);
      }
      break;
    case ID_GO_OFFLINE:
      // A running slave sequence ends first, so that the confirmation finds state 1.
      if (m_nState == 2) EndSequence(true);
      if (m_nState != 0) SendSetMode(dpf::kModeOffline);
      break;
    default: break;
  }
}

// TRUE means the channel is past state 0 or LoadBusPar was sent, not that stations are there: the
// children appear only after later polls have brought the confirmations and the live list.
BOOL CDPChannelNode::Expand() {
  if (m_nState != 0) return TRUE;
  CDeviceNode* device = Device();
  if (!device) return FALSE;
  device->OnCommand(ID_DEVICE_INITIALISE);
  if (!device->m_bInitialised || !EditBusParams()) return FALSE;
  SendLoadBusPar();
  return TRUE;
}

// Numbers are written in hexadecimal: channel 1 of fixed device 10 gives "deva\ch1" below the
// root. Dynamic devices are keyed by the serial numbers of gateway and device instead of the
// device number.
CString CDPChannelNode::RegistryKey() const {
  CString tail;
  const CDeviceNode* device = Device();
  if (device && device->m_bDynamic) {
    const auto* gateway = GatewayOf(device);
    tail.Format(L"trelbox%x\\mod%x\\ch%x", gateway ? gateway->m_dwSerialNumber : 0u, device->m_dwSerial,
                static_cast<unsigned>(m_nChannel));
  } else {
    tail.Format(L"dev%x\\ch%x", static_cast<unsigned>(m_nDeviceNumber), static_cast<unsigned>(m_nChannel));
  }
  return CString(kSettingsRoot) + tail;
}

void CDPChannelNode::LoadBusParams() {
  const bool pa = m_nLoadedBaudRate == dpf::kBaud31k;
  // Rows are list positions: 9 is 31,25 kBit/s and 2 is 93,75 kBit/s. The rows leave the baud rate
  // and the fields set below to the caller, and a value the registry does not supply keeps what is
  // set here.
  m_BusParams = DefaultBusParams(pa ? 9 : 2);
  m_BusParams.BaudRate = pa ? dpf::kBaud31k : dpf::kBaud93k;
  m_BusParams.StationAddr = 1;
  m_BusParams.MinSlaveInterval = 20;
  m_BusParams.DataControlTime = 0xFFFF;
  m_BusParams.PollTimeout = 0;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, RegistryKey(), 0, KEY_READ, &key) != ERROR_SUCCESS) return;
  // A missing or mistyped baud rate, a code outside the table or one the
  // channel does not allow leaves the whole stored set aside.
  DWORD code = 0;
  const bool allowed = QueryDword(key, L"BaudRate", &code) && code < dpf::kBaudCodes &&
                       (code == dpf::kBaud31k ? m_b31kBaud : m_bDPBaudRates);
  if (allowed) {
    m_BusParams.BaudRate = static_cast<BYTE>(code);
    for (const BusParamValue& v : kBusParamValues) {
      DWORD value = 0;
      if (QueryDword(key, v.name, &value)) v.set(m_BusParams, value);
    }
  }
  RegCloseKey(key);
}

void CDPChannelNode::SaveBusParams() const {
  HKEY key = nullptr;
  // If the key cannot be created, the edited set is still used for this session, it is just not
  // kept. The values go out as REG_DWORD because QueryDword accepts no other type.
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, RegistryKey(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
      ERROR_SUCCESS)
    return;
  const DWORD baud = m_BusParams.BaudRate;
  RegSetValueExW(key, L"BaudRate", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&baud), sizeof baud);
  for (const BusParamValue& v : kBusParamValues) {
    const DWORD value = v.get(m_BusParams);
    RegSetValueExW(key, v.name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
  }
  RegCloseKey(key);
}

BOOL CDPChannelNode::EditBusParams() {
  LoadBusParams();
  CBusParamDlg dialog(m_BusParams, m_bDPBaudRates, m_b31kBaud);
  // Cancel saves nothing, but m_BusParams has already been replaced by the defaults and stored
  // values just loaded.
  if (dialog.DoModal() != IDOK) return FALSE;
  m_BusParams = dialog.m_Params;
  SaveBusParams();
  return TRUE;
}

DWORD CDPChannelNode::StartupWaitMs(const dpf::BusParams& params) {
  const uint64_t rate = dpf::BitRate(params.BaudRate);
  if (!rate) return 0;
  // TSlot counts bit times, so dividing by the bit rate and multiplying by 1000 gives ms, here
  // doubled. Station 1 with TSlot 100 at 93750 bit/s gives 4 * 100 * 2000 / 93750 = 8 ms; station
  // 126 with TSlot 4095 at 9600 bit/s would give 110053 ms and is cut to the cap.
  const uint64_t t = (uint64_t{params.StationAddr} + 3) * params.TSlot * 2000 / rate;
  return static_cast<DWORD>(std::min<uint64_t>(t, kStartupWaitCapMs));
}

BYTE CDPChannelNode::AllocRequestSlot(CDPSlaveNode* slave) {
  // The search begins after the slot given out last and wraps from 18 to 1, so a freed slot is
  // reused as late as possible. After slot 3 it tries 4 to 18, then 1 to 3; the initial 0 leads to
  // slot 1.
  BYTE slot = m_nLastRequestSlot;
  for (int i = 0; i < kRequestSlots; ++i) {
    slot = static_cast<BYTE>(slot >= kRequestSlots ? 1 : slot + 1);
    if (!m_pRequestSlots[slot]) {
      m_pRequestSlots[slot] = slave;
      m_nLastRequestSlot = slot;
      return slot;
    }
  }
  return 0;
}

void CDPChannelNode::FreeRequestSlot(BYTE slot) {
  // Slot 0, which AllocRequestSlot returns when none is free, is ignored here and has no owner in
  // SlotOwner.
  if (slot >= 1 && slot <= kRequestSlots) m_pRequestSlots[slot] = nullptr;
}

CDPSlaveNode* CDPChannelNode::SlotOwner(BYTE slot) const {
  return slot >= 1 && slot <= kRequestSlots ? m_pRequestSlots[slot] : nullptr;
}

BYTE CDPChannelNode::WaitDpReport(BYTE slot, BYTE* answer) {
  if (!g_ProfibusDriver.GetReport) return 0xFF;
  BYTE frame[dpf::kFrameSize] = {};
  // At most 40 reads, 50 ms apart after each that finds nothing: a master that
  // keeps sending others' reports does not hold the window thread either.
  // Whatever else comes is kept for the poll.
  for (int call = 0; call < kWaitReportCalls; ++call) {
    const BYTE result = g_ProfibusDriver.GetReport(m_nDeviceNumber, m_nChannel, frame);
    if (result == 0) {
      if (frame[0] == dpf::kIndication && frame[dpf::kSlotNumber] == slot) {
        if (answer) std::memcpy(answer, frame, dpf::kFrameSize);
        return 0;
      }
      // At the limit the oldest report gives way to the new one.
      if (m_heldReports.size() >= kMaxHeldReports) m_heldReports.pop_front();
      m_heldReports.emplace_back(frame, frame + dpf::kFrameSize);
      continue;
    }
    if (result != 7) return result;
    // Result 7 is taken as nothing to read yet. No sleep follows the last call, so 40 empty reads
    // cost 39 * 50 = 1950 ms.
    if (call + 1 < kWaitReportCalls) Sleep(50);
  }
  return 7;  // no answer for this slot
}

void CDPChannelNode::ForgetSlave(CDPSlaveNode* slave) {
  // NextSlave returns null for a null cursor, so a pass whose current slave goes away counts as
  // finished at its next confirmation instead of following a dead pointer.
  if (m_pSlaveCursor == slave) m_pSlaveCursor = nullptr;
  for (CDPSlaveNode*& owner : m_pRequestSlots)
    if (owner == slave) owner = nullptr;
}

int CDPChannelNode::Write(BYTE* frame) {
  if (!g_ProfibusDriver.WriteCommand) return 0xFF;
  // Any request written in state 2 restarts the timeout that Poll checks, including one a slave
  // node sends through here.
  if (m_nState == 2) m_dwSequenceActivity = GetTickCount();
  return g_ProfibusDriver.WriteCommand(m_nDeviceNumber, m_nChannel, frame);
}

int CDPChannelNode::SendLoadBusPar() {
  BYTE frame[dpf::kFrameSize];
  dpf::PutLoadBusPar(frame, m_BusParams, kProgramName);
  // Noted when the request is sent, not when it is confirmed. LoadBusParams later picks its
  // defaults by this value.
  m_nLoadedBaudRate = m_BusParams.BaudRate;
  return Write(frame);
}

int CDPChannelNode::SendSetMode(BYTE mode) {
  BYTE frame[dpf::kFrameSize];
  dpf::PutSetMode(frame, mode);
  // Only a request the master took is owed a confirmation.
  const int result = Write(frame);
  if (result == 0) {
    if (m_modesSent.size() >= kMaxModesSent) m_modesSent.pop_front();
    m_modesSent.push_back(mode);
  }
  return result;
}

int CDPChannelNode::SendGetLiveList() {
  BYTE frame[dpf::kFrameSize] = {dpf::kGetLiveList};
  return Write(frame);
}

int CDPChannelNode::SendSlaveParam(CDPSlaveNode* slave, bool closingPass) {
  BYTE frame[dpf::kFrameSize];
  dpf::PutSlaveParam(frame, slave->m_nStationAddress, closingPass);
  return Write(frame);
}

int CDPChannelNode::SendReadDiag(CDPSlaveNode* slave) {
  BYTE frame[dpf::kFrameSize];
  dpf::PutReadDiag(frame, slave->m_nStationAddress);
  return Write(frame);
}

void CDPChannelNode::Poll() {
  const CDeviceNode* device = Device();
  if (!device || !device->m_bInitialised || !g_ProfibusDriver.GetReport) return;
  // A report kept while a slave waited for its own answer comes first.
  if (!m_heldReports.empty()) {
    // The report leaves the queue before it is handled, so the frame stays valid even if the
    // handling changes m_heldReports.
    const std::vector<BYTE> held = std::move(m_heldReports.front());
    m_heldReports.pop_front();
    OnReport(held.data());
    return;
  }
  BYTE frame[dpf::kFrameSize] = {};
  if (g_ProfibusDriver.GetReport(m_nDeviceNumber, m_nChannel, frame) == 0) {
    OnReport(frame);
    return;
  }
  // A master that stops answering does not hold the sequence for ever; the
  // confirmations it still owes are no longer matched.
  if (m_nState == 2 && GetTickCount() - m_dwSequenceActivity > kSequenceTimeoutMs) {
    m_modesSent.clear();
    EndSequence(false);
  }
}

void CDPChannelNode::OnReport(const BYTE* frame) {
  const BYTE code = frame[0];
  int mode = -1;  // the mode a SetMode confirmation answers; -1 when none was sent
  // The oldest request is taken off in every state, even if the confirmation is then ignored;
  // otherwise each later confirmation would be paired with the wrong mode.
  if (code == dpf::kSetModeCon && !m_modesSent.empty()) {
    mode = m_modesSent.front();
    m_modesSent.pop_front();
  }
  const BYTE status = frame[dpf::kStatus];
  switch (m_nState) {
    case 0:
      if (code == dpf::kLoadBusParCon) {
        // The two steps onto the bus are chained here: the loaded parameters ask for stop mode,
        // and its confirmation leads to state 1. A failure at either step leaves the channel in
        // state 0.
        if (status == 0) SendSetMode(dpf::kModeStop);
        else Message(L"LoadBusPar.req failed");
      } else if (code == dpf::kSetModeCon && mode == dpf::kModeStop) {
        if (status != 0) {
          Message(L"SetMode.req failed");
          return;
        }
        m_nState = 1;
        UpdateViews();
        StartupWait();
      }
      break;
    case 1:
      if (code == dpf::kLiveListCon) OnLiveList(frame);
      else if (code == dpf::kChangeAddressCon) OnChangeAddress(frame);
      else if (code == dpf::kIndication) RouteIndication(frame);
      else if (code == dpf::kSetModeCon && mode == dpf::kModeOffline) {
        if (status == 0) OnOffline();
        else Message(L"SetMode.req failed");
      }
      break;
    default:
      m_dwSequenceActivity = GetTickCount();
      if (code == dpf::kIndication) RouteIndication(frame);
      else if (code == dpf::kChangeAddressCon) OnChangeAddress(frame);
      else if (code == dpf::kLiveListCon) m_heldLiveList.assign(frame, frame + dpf::kFrameSize);
      else SequenceStep(frame, mode);
      break;
  }
}

void CDPChannelNode::StartupWait() {
  const DWORD t = StartupWaitMs(m_BusParams);
  {
    CWaitCursor wait;
    Sleep(t);
    BYTE online = 1;
    // The clock starts after the sleep, so the whole wait can reach about twice t, or 6 s at the
    // cap. Polling ends early when the station is online, the driver reports an error or it has no
    // StationOnline; the live list is requested in each case.
    const DWORD start = GetTickCount();
    while (g_ProfibusDriver.StationOnline &&
           g_ProfibusDriver.StationOnline(m_nDeviceNumber, m_nChannel, &online) == 0 && online == 0 &&
           GetTickCount() - start <= t)
      Sleep(50);
  }
  Pause(400);
  SendGetLiveList();
}

void CDPChannelNode::OnLiveList(const BYTE* frame) {
  const BYTE length = frame[dpf::kLiveListLength];
  if (length < 3) {
    Message(length == 1 ? L"Master is not in logical token ring" : L"GetLiveList.req failed");
    return;
  }
  // The old nodes go only after the length check, so a failed request leaves the stations shown so
  // far in place.
  CloseStations();
  const std::vector<dpf::LiveStation> stations = dpf::LiveListEntries(frame);
  // From the last entry to the first, each prepended: the list keeps the report's order.
  for (auto it = stations.rbegin(); it != stations.rend(); ++it) {
    CString name;
    if (it->type == dpf::kPassive) {
      AddChild(new CDPSlaveNode(it->address));
    } else if (it->type == dpf::kActiveInRing) {
      name.Format(L"Master %d", it->address);
      AddChild(new CBusNode(name, 138));
    } else {
      name.Format(L"unknown station %d", it->address);
      AddChild(new CBusNode(name, 133));
    }
  }
  UpdateViews();
  m_pSlaveCursor = nullptr;
  StartSequence();
}

void CDPChannelNode::OnChangeAddress(const BYTE* frame) {
  if (frame[dpf::kStatus] != 0) {
    Message(L"ChangeSlaveAddress.req failed");
    return;
  }
  // The node with the old address is not edited; a fresh live list rebuilds all children. If this
  // happens during a sequence, that list is held until the sequence ends.
  Pause(100);
  SendGetLiveList();
}

void CDPChannelNode::OnOffline() {
  CloseStations();
  m_nState = 0;
  // Offline owes nothing: a SetMode still counted as unconfirmed (its
  // confirmation lost, or a second "go offline") must not take the place of
  // the next stop mode's confirmation.
  m_modesSent.clear();
  // State 0 must be set by now, because OnReport handles the LoadBusPar confirmation only there.
  // From then on the channel comes up just as after Expand.
  if (m_bReloadPending) {
    m_bReloadPending = 0;
    SendLoadBusPar();
  }
  UpdateViews();
}

void CDPChannelNode::RouteIndication(const BYTE* frame) {
  // An indication for a slot that has been freed in the meantime finds no owner and is dropped.
  if (CDPSlaveNode* slave = SlotOwner(frame[dpf::kSlotNumber])) slave->OnIndication(frame);
}

CDPSlaveNode* CDPChannelNode::FirstSlave(bool lowOnly) const {
  for (CBusNode* node = m_pFirstChild; node; node = node->m_pNextSibling)
    if (IsSlaveOf(node, lowOnly)) return static_cast<CDPSlaveNode*>(node);
  return nullptr;
}

CDPSlaveNode* CDPChannelNode::NextSlave(CDPSlaveNode* after, bool lowOnly) const {
  for (CBusNode* node = after ? after->m_pNextSibling : nullptr; node; node = node->m_pNextSibling)
    if (IsSlaveOf(node, lowOnly)) return static_cast<CDPSlaveNode*>(node);
  return nullptr;
}

void CDPChannelNode::StartSequence() {
  m_bSecondPass = 0;
  m_nPhase = 0;
  // Without a slave in the low range there is nothing to parameterise, so the sequence starts at
  // the diagnosis pass. Without any slave it does not start and the channel stays in state 1.
  if ((m_pSlaveCursor = FirstSlave(true))) {
    SendSlaveParam(m_pSlaveCursor, false);
  } else if ((m_pSlaveCursor = FirstSlave(false))) {
    SendReadDiag(m_pSlaveCursor);
  }
  if (m_pSlaveCursor) {
    m_nState = 2;
    // The first request was written while the state was still 1, where Write does not note the
    // time, so the timeout is started here.
    m_dwSequenceActivity = GetTickCount();
  }
}

// Each confirmation triggers the next request. With low slaves A and B and a high one C the order
// is: parameters A, B; clear mode; start cyclic; stop mode; diagnosis A, B, C; closing parameters
// A, B. The cursor names the slave whose answer is awaited, and m_nPhase the mode last requested.
void CDPChannelNode::SequenceStep(const BYTE* frame, int mode) {
  const BYTE code = frame[0];
  const bool known = code == dpf::kSlaveParamCon || code == dpf::kSetModeCon || code == dpf::kStartCyclicCon ||
                     code == dpf::kReadDiagCon || code == dpf::kReadDiagHighCon;
  // The sequence starts from a live list only: a stray report in the middle
  // (where the cursor rests between the passes) never starts it again.
  if (!known) return;
  // A failed step ends the sequence; what was read stays. A failed diagnosis
  // costs only its slave's ident: the walk goes on to the others.
  const bool diagnosis = code == dpf::kReadDiagCon || code == dpf::kReadDiagHighCon;
  const bool ok = frame[dpf::kStatus] == 0;
  if (!ok && !diagnosis) {
    if (code == dpf::kSetModeCon) Message(L"SetMode.req failed");
    EndSequence(false);
    return;
  }
  switch (code) {
    case dpf::kSlaveParamCon:
      if ((m_pSlaveCursor = NextSlave(m_pSlaveCursor, true))) {
        SendSlaveParam(m_pSlaveCursor, m_bSecondPass != 0);
      } else if (m_bSecondPass) {
        EndSequence(false);
      } else {
        m_nPhase = dpf::kModeClear;
        SendSetMode(dpf::kModeClear);
      }
      break;
    case dpf::kSetModeCon:
      // Only the confirmation of the mode this step sent moves the sequence on.
      if (mode != m_nPhase) break;
      if (m_nPhase == dpf::kModeClear) {
        BYTE request[dpf::kFrameSize] = {dpf::kStartCyclic};
        // Cyclic operation is started only once clear mode is confirmed; its own confirmation then
        // asks for stop mode, after which the diagnoses begin.
        Write(request);
      } else if ((m_pSlaveCursor = FirstSlave(false))) {
        SendReadDiag(m_pSlaveCursor);
      } else {
        EndSequence(false);
      }
      break;
    case dpf::kStartCyclicCon:
      m_nPhase = dpf::kModeStop;
      SendSetMode(dpf::kModeStop);
      break;
    default:  // a diagnosis
      // The ident number goes to the slave under the cursor, so it must be stored before the
      // cursor moves on.
      if (m_pSlaveCursor && ok) m_pSlaveCursor->SetIdentNumber(dpf::Word(frame + dpf::kIdentNumber));
      if ((m_pSlaveCursor = NextSlave(m_pSlaveCursor, false))) {
        SendReadDiag(m_pSlaveCursor);
        break;
      }
      UpdateViews();
      // The closing pass covers the low slaves again, and m_bSecondPass makes its last
      // confirmation end the sequence instead of asking for clear mode once more.
      if ((m_pSlaveCursor = FirstSlave(true))) {
        m_bSecondPass = 1;
        SendSlaveParam(m_pSlaveCursor, true);
      } else {
        EndSequence(false);
      }
      break;
  }
}

void CDPChannelNode::EndSequence(bool dropHeld) {
  // All sequence state is reset before the held list is taken, since OnLiveList may start a new
  // sequence that sets it again. The swap empties m_heldLiveList first, so the same list is not
  // taken twice.
  m_nState = 1;
  m_pSlaveCursor = nullptr;
  m_nPhase = 0;
  m_bSecondPass = 0;
  UpdateViews();
  std::vector<BYTE> held;
  held.swap(m_heldLiveList);
  if (!dropHeld && held.size() == dpf::kFrameSize) OnLiveList(held.data());
}

void CDPChannelNode::CloseStations() {
  // Each slave ends its own exchanges (Abort) and frees its slots as it goes.
  m_pSlaveCursor = nullptr;
  CBusNode::Close();
  std::fill(std::begin(m_pRequestSlots), std::end(m_pRequestSlots), nullptr);
}

void CDPChannelNode::Close() {
  CloseStations();
  m_nState = 0;
  // The 31,25 kBit/s code outlives closing, so that the next LoadBusParams starts from the
  // defaults for that rate; any other code goes back to 255.
  if (m_nLoadedBaudRate != dpf::kBaud31k) m_nLoadedBaudRate = 255;
  m_bReloadPending = 0;
  m_nPhase = 0;
  m_bSecondPass = 0;
  m_modesSent.clear();
  m_heldLiveList.clear();
  m_heldReports.clear();
}

void CDPChannelNode::Message(LPCWSTR text) {
  if (s_pfnMessage) s_pfnMessage(text);
  else CNodeViews::PostMessageBox(text);
}

void CDPChannelNode::Pause(DWORD ms) {
  // The computed sleep in StartupWait does not go through here and takes place even with
  // s_bNoPauses set.
  if (!s_bNoPauses) Sleep(ms);
}

void CDPChannelNode::UpdateViews() {
  CNodeViews::UpdateList();
}

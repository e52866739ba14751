/*
 * Runs one fieldbus channel of an interface: opens the driver, sends request frames and acts on
 * the reports that come back. Expand has the link settings confirmed and sends them; after that
 * the answers carry the work forward, from link parameters to live list, from live list to device
 * nodes, then through one identify after another. Poll drives this by reading one report per call
 * and passing it to DispatchReport. Tag and address changes span several reports, so their
 * progress is kept in flags on the device nodes, while FMS answers go to the device that holds the
 * request id.
 */
#include "FFChannelNode.h"

#include <cstdio>
#include <cstring>

#include "Drivers.h"
#include "FFDeviceNode.h"
#include "FFDialogs.h"
#include "FFFrames.h"
#include "FFInterfaceNode.h"
#include "GatewayAddress.h"
#include "NodeViews.h"
#include "PropertiesDlg.h"
#include "kernel/time.h"
#include "registry/registry.h"
#include "resource.h"

namespace {

// Ends in a backslash because SettingsKey appends the channel's own part directly.
const wchar_t kSettingsRoot[] = L"Software\\Velkor Technologies\\Nimbrel\\";

// Pairs a registry value name with the settings member it fills, so that loading and saving walk
// the same table and can't drift apart.
struct SettingName {
  const wchar_t* name;
  DWORD FFLinkSettings::*field;
};
// A setting missing from this table is neither loaded nor saved. Renaming an entry orphans the
// values stored under the old name.
const SettingName kSettingNames[] = {
    {L"DeviceAddr", &FFLinkSettings::DeviceAddr},
    {L"DefMinTokenDelegTime", &FFLinkSettings::DefMinTokenDelegTime},
    {L"DefTokenHoldTime", &FFLinkSettings::DefTokenHoldTime},
    {L"FirstUnpolledNode", &FFLinkSettings::FirstUnpolledNode},
    {L"LasDistriPeriod", &FFLinkSettings::LasDistriPeriod},
    {L"MaxInactClaimLas", &FFLinkSettings::MaxInactClaimLas},
    {L"MinInterPduDelay", &FFLinkSettings::MinInterPduDelay},
    {L"MaxResponseDelay", &FFLinkSettings::MaxResponseDelay},
    {L"NumUnpolledNodes", &FFLinkSettings::NumUnpolledNodes},
    {L"SlotTime", &FFLinkSettings::SlotTime},
    {L"TargetTokenRotTime", &FFLinkSettings::TargetTokenRotTime},
    {L"TimeDistriPeriod", &FFLinkSettings::TimeDistriPeriod},
};

// Keeps the low 16 bits: 0x12345 would go out as 0x2345.
void PutWord(BYTE* at, DWORD value) { fff::PutWord(at, static_cast<uint16_t>(value)); }

// Poll takes these two driver results as a lost connection. Other nonzero results leave the
// channel open, and the next Poll tries again.
bool IsLostResult(int result) { return result == 3 || result == 16; }

// The device refused an SM service: status 0 with a result, or the
// negative status. Any other status is the interface's: no device answered.
bool DeviceRefused(BYTE status, BYTE result) {
  return (status == qxff::kStatusOk && result != qxff::kSmResultOk) || status == qxff::kStatusNegative;
}

// Invalid state is the one response named to the user; other codes share the general text.
CString SmRefusal(LPCWSTR service, BYTE result) {
  CString text;
  if (result == qxff::kSmResultInvalidState)
    text.Format(L"%s failed, response code: invalid state", service);
  else
    text.Format(L"%s failed: reject from remote user", service);
  return text;
}

}  // namespace

// The name shows the index as it is, counted from 0, whereas the driver's device name in Expand
// counts from 1.
CFFChannelNode::CFFChannelNode(BYTE channelIndex) : CBusNode(L"", IDI_KIND_CHANNEL), m_nChannel(channelIndex) {
  m_strName.Format(L"Channel %d", channelIndex);
  m_bEnterable = 1;
  m_nColumnCount = 3;
}

CFFChannelNode::~CFFChannelNode() { CloseHandle(); }

// Opens the driver's device and tells the user if that fails. On failure the handle is set to 0,
// so the rest of the class can test m_hDriver for nonzero and never meets a negative value.
bool CFFChannelNode::OpenHandle(const char* deviceName) {
  int32_t error = 0;
  {
    CWaitCursor wait;
    m_hDriver = g_FFDriver.OpenDevice(deviceName, &error);
  }
  if (m_hDriver <= 0) {
    m_hDriver = 0;
    AfxMessageBox(OpenErrorMessage(error), MB_OK | MB_ICONEXCLAMATION);
    return false;
  }
  m_bLost = 0;
  return true;
}

// Can be called twice, as OnLost followed by the destructor does: the handle is 0 after the first
// call and the driver is not called again.
void CFFChannelNode::CloseHandle() {
  if (m_hDriver && g_FFDriver.CloseDevice) g_FFDriver.CloseDevice(m_hDriver);
  m_hDriver = 0;
}

CString CFFChannelNode::GetColumnHeader(BYTE column) {
  switch (column) {
    case 0: return L"node ID";
    case 1: return L"PD-TAG";
    case 2: return L"Device ID";
    default: return CString();
  }
}

CString CFFChannelNode::GetColumnText(BYTE column) {
  if (column == 1) return m_bOnline ? L"online" : L"offline";
  return CBusNode::GetColumnText(column);
}

void CFFChannelNode::OnContextMenu(CWnd* window, int x, int y) { TrackContextMenu(window, x, y, 2); }

// Initialising is offered while offline, the live list and going offline while online, so the two
// groups exclude each other.
UINT CFFChannelNode::CanExecute(UINT id) {
  switch (id) {
    case ID_NODE_PROPERTIES: return 1;
    case ID_CHANNEL_INITIALISE: return !m_bOnline;
    case ID_NEW_LIVELIST:
    case ID_GO_OFFLINE: return m_bOnline;
    default: return 0;
  }
}

void CFFChannelNode::OnCommand(UINT id) {
  switch (id) {
    case ID_NODE_PROPERTIES: {
      CString text;
      text.Format(L"FOUNDATION Fieldbus H1 channel\nChannel: %d\nState: %s", m_nChannel,
                  m_bOnline ? L"online" : L"offline");
      CPropertiesDlg dialog(L"FF H1 Channel", text, 163);
      dialog.DoModal();
      break;
    }
    case ID_CHANNEL_INITIALISE: Expand(); break;
    case ID_NEW_LIVELIST: SendGetLiveList(); break;
    case ID_GO_OFFLINE:
      // Own address 0 is the request to go offline. SendSetLinkParams remembers it, and when the
      // confirmation arrives DispatchReport closes the node instead of asking for a live list.
      SendSetLinkParams(0);
      m_bOnline = 0;
      UpdateViews();
      break;
    default: break;
  }
}

// TRUE means that the channel is online or that the link parameters were handed to
// SendSetLinkParams, not that devices are listed yet. m_bOnline is set later, when OnLiveList gets
// a good answer.
BOOL CFFChannelNode::Expand() {
  if (m_bOnline) return TRUE;
  auto* parent = dynamic_cast<CFFInterfaceNode*>(m_pParent);
  if (parent && parent->m_nKind == IDI_KIND_FF_USB) {
    // For a USB interface the handle is not opened here; the test of m_hDriver below decides
    // whether the parent's command provided one.
    parent->OnCommand(ID_DEVICE_INITIALISE);
  } else if (parent && parent->m_strName.Left(7) == L"Module " && !m_hDriver) {
    if (!g_FFDriver.OpenDevice) {
      AfxMessageBox(L"can not initialize, qxFFdrv.dll was not loaded.", MB_OK);
    } else {
      const auto* gateway = GatewayOf(parent);
      const DWORD ip = gateway ? gateway->m_dwIPAddress : 0;
      char name[100];
      // The lowest byte of the stored IP address is printed first. Channel index 0 becomes
      // "Channel1" in the name handed to the driver.
      std::snprintf(name, sizeof name, "zoVur FF: %d.%d.%d.%d Module%d Channel%d", static_cast<int>(ip & 0xFF),
                    static_cast<int>((ip >> 8) & 0xFF), static_cast<int>((ip >> 16) & 0xFF),
                    static_cast<int>((ip >> 24) & 0xFF), static_cast<int>(parent->m_dwSerial), m_nChannel + 1);
      OpenHandle(name);
    }
  }
  if (!m_hDriver) return FALSE;
  FFLinkSettings settings = LoadSettings();
  CLinkMasterDlg dialog(settings);
  // After a cancel the handle stays open and nothing was sent or saved, so a later Expand goes
  // straight to the dialog.
  if (dialog.DoModal() != IDOK) return FALSE;
  settings = dialog.m_Settings;
  SaveSettings(settings);
  // Must precede the send, because SendSetLinkParams builds its frame from m_Settings.
  m_Settings = settings;
  SendSetLinkParams(static_cast<BYTE>(settings.DeviceAddr));
  return TRUE;
}

// Modules are stored by gateway serial number, module and channel in hex: serial 0x1234, module 2,
// channel 0 gives trelbox1234\mod2\ch0. Under any other parent the key is the parent's name.
CString CFFChannelNode::SettingsKey() const {
  CString key = kSettingsRoot;
  const auto* parent = dynamic_cast<const CFFInterfaceNode*>(m_pParent);
  if (parent && parent->m_bModule) {
    const auto* gateway = GatewayOf(parent);
    CString tail;
    tail.Format(L"trelbox%x\\mod%x\\ch%x", gateway ? gateway->m_dwSerialNumber : 0u, parent->m_dwSerial,
                static_cast<unsigned>(m_nChannel));
    return key + tail;
  }
  return key + (m_pParent ? m_pParent->m_strName : CString());
}

// Starts from the defaults of FFLinkSettings and overwrites what the registry holds, so a missing
// key or value is no error.
FFLinkSettings CFFChannelNode::LoadSettings() const {
  FFLinkSettings settings;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, SettingsKey(), 0, KEY_READ, &key) != ERROR_SUCCESS) return settings;
  for (const SettingName& s : kSettingNames) {
    DWORD value = 0, type = 0, size = sizeof value;
    // A value of another type or length is passed over and the default stays.
    if (RegQueryValueExW(key, s.name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) == ERROR_SUCCESS &&
        type == REG_DWORD && size == sizeof value)
      settings.*s.field = value;
  }
  RegCloseKey(key);
  return settings;
}

// If the key can't be created this returns silently; the settings still apply to the running
// session, since Expand copies them to m_Settings.
void CFFChannelNode::SaveSettings(const FFLinkSettings& settings) const {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, SettingsKey(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
      ERROR_SUCCESS)
    return;
  for (const SettingName& s : kSettingNames) {
    const DWORD value = settings.*s.field;
    RegSetValueExW(key, s.name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
  }
  RegCloseKey(key);
}

// Hands out ids 1 to 9 in rotation, starting after the last one given: with 3 last and 4 taken the
// next is 5, and after 9 comes 1. Rotation delays the reuse of a freed id, so a late answer is
// less likely to reach the wrong device. Nine tries cover each id once; 0 means that all are
// taken.
BYTE CFFChannelNode::AllocRequestSlot(CFFDeviceNode* requester) {
  BYTE id = m_nLastRequestId;
  for (int i = 0; i < 9; ++i) {
    id = static_cast<BYTE>(id >= 9 ? 1 : id + 1);
    if (!m_pRequesters[id]) {
      m_pRequesters[id] = requester;
      m_nLastRequestId = id;
      return id;
    }
  }
  return 0;
}

void CFFChannelNode::FreeRequestSlot(BYTE id) {
  if (id >= 1 && id <= 9) m_pRequesters[id] = nullptr;
}

// Clears each slot of the device, since it may hold several. A device must be gone from the table
// before it is deleted, or DispatchReport would call it through a dangling pointer.
void CFFChannelNode::ForgetRequester(CFFDeviceNode* requester) {
  for (auto& entry : m_pRequesters)
    if (entry == requester) entry = nullptr;
}

// Null for an id out of range and for a free slot, so a report that nobody waits for is dropped.
CFFDeviceNode* CFFChannelNode::RequesterOf(BYTE id) const { return id >= 1 && id <= 9 ? m_pRequesters[id] : nullptr; }

// Returns the driver's result, where 0 is success; without an open handle it gives 3, so callers
// see a failed send.
int CFFChannelNode::Write(const BYTE* frame) {
  if (!m_hDriver || !g_FFDriver.WriteCommand) return 3;
  return g_FFDriver.WriteCommand(m_hDriver, frame);
}

// Stamps the running reference number into the caller's frame. The handlers here match answers by
// node address, not by this number.
int CFFChannelNode::SendSm(BYTE* frame) {
  frame[qxff::kSmReferenceAt] = m_nSequence++;
  return Write(frame);
}

int CFFChannelNode::SendIdentify(BYTE node) {
  BYTE frame[fff::kFrameSize] = {qxff::kSmIdentify};
  frame[qxff::kSmNodeAt] = node;
  const int result = SendSm(frame);
  // Noted after a successful send alone: the timeout in Poll then runs for a request that really
  // went out.
  if (result == 0) {
    m_nIdentifying = node;
    m_dwIdentifySent = GetTickCount();
  }
  return result;
}

int CFFChannelNode::SendSetPdTag(BYTE node, const std::string& pdTag, const std::string& deviceId, BYTE flag) {
  BYTE frame[fff::kFrameSize] = {qxff::kSmSetPdTag};
  frame[qxff::kSmNodeAt] = node;
  fff::PutText32(frame + qxff::kSmPdTagAt, pdTag);
  fff::PutText32(frame + qxff::kSmDeviceIdAt, deviceId);
  frame[qxff::kSmPdTagFlagAt] = flag;
  return SendSm(frame);
}

// node is the address at which the device answers now, newAddress the one it is to take. Tag and
// device id go along to name the device.
int CFFChannelNode::SendSmSetAddress(BYTE node, const std::string& pdTag, const std::string& deviceId,
                                     BYTE newAddress) {
  BYTE frame[fff::kFrameSize] = {qxff::kSmSetAddress};
  frame[qxff::kSmNewAddressAt] = newAddress;
  frame[qxff::kSmNodeAt] = node;
  fff::PutText32(frame + qxff::kSmPdTagAt, pdTag);
  fff::PutText32(frame + qxff::kSmDeviceIdAt, deviceId);
  return SendSm(frame);
}

int CFFChannelNode::SendSmClearAddress(BYTE node, const std::string& pdTag, const std::string& deviceId) {
  BYTE frame[fff::kFrameSize] = {qxff::kSmClearAddress};
  frame[qxff::kSmNodeAt] = node;
  fff::PutText32(frame + qxff::kSmPdTagAt, pdTag);
  fff::PutText32(frame + qxff::kSmDeviceIdAt, deviceId);
  return SendSm(frame);
}

int CFFChannelNode::SendSmEnableNode(BYTE node) {
  BYTE frame[fff::kFrameSize] = {qxff::kSmEnableNode};
  frame[qxff::kSmNodeAt] = node;
  std::memcpy(frame + qxff::kEnableNodeAt, qxff::kEnableNodeBytes, sizeof qxff::kEnableNodeBytes);
  return SendSm(frame);
}

// Not an SM service, so it goes through Write directly and takes no reference number.
int CFFChannelNode::SendGetLiveList() {
  BYTE frame[fff::kFrameSize] = {qxff::kGetLiveList};
  return Write(frame);
}

// Sends m_Settings with the given own address. The timing words keep 16 bits, and the delays and
// node numbers one byte, so those settings have to stay below 256.
int CFFChannelNode::SendSetLinkParams(BYTE ownAddress) {
  const FFLinkSettings& s = m_Settings;
  BYTE frame[fff::kFrameSize] = {qxff::kSetLinkParameters};
  frame[qxff::kLinkAddressAt] = ownAddress;
  PutWord(frame + qxff::kDefMinTokenDelegTimeAt, s.DefMinTokenDelegTime);
  PutWord(frame + qxff::kDefTokenHoldTimeAt, s.DefTokenHoldTime);
  PutWord(frame + qxff::kTargetTokenRotTimeAt, s.TargetTokenRotTime);
  PutWord(frame + qxff::kTimeDistributionPeriodAt, s.TimeDistriPeriod);
  PutWord(frame + qxff::kMaxInactToClaimLasAt, s.MaxInactClaimLas);
  PutWord(frame + qxff::kLasDistPeriodAt, s.LasDistriPeriod);
  PutWord(frame + qxff::kSlotTimeAt, s.SlotTime);
  frame[qxff::kMaxRespDelayAt] = static_cast<BYTE>(s.MaxResponseDelay);
  frame[qxff::kFirstUnpolledNodeAt] = static_cast<BYTE>(s.FirstUnpolledNode);
  frame[qxff::kMinInterPduDelayAt] = static_cast<BYTE>(s.MinInterPduDelay);
  frame[qxff::kNumUnpolledNodesAt] = static_cast<BYTE>(s.NumUnpolledNodes);
  // The confirmation is judged by this value alone: nonzero leads to a live list, 0 to closing the
  // node.
  m_nLastOwnAddress = ownAddress;
  return Write(frame);
}

// Handles at most one report per call. The identify timeout is looked at when no report was
// waiting, so an answer already queued is taken before the request is given up.
void CFFChannelNode::Poll() {
  if (m_hDriver && g_FFDriver.ReadReport) {
    BYTE frame[fff::kFrameSize] = {};
    const int result = g_FFDriver.ReadReport(m_hDriver, frame);
    if (result == 0) {
      DispatchReport(frame);
      return;
    }
    if (IsLostResult(result)) {
      OnLost();
      return;
    }
    // The unsigned difference survives the wrap of the tick count: sent at 0xFFFFFFF0 and checked
    // at 0x10 gives 32 ms.
    if (m_nIdentifying && GetTickCount() - m_dwIdentifySent > kIdentifyTimeoutMs) {
      m_nIdentifying = 0;
      IdentifyNext();
    }
  }
  // The parent's walk polls the siblings; the devices are never polled.
}

void CFFChannelNode::OnLost() {
  // Once: the handle goes, so the channel is not polled again.
  CloseHandle();
  m_bLost = 1;
  m_bOnline = 0;
  m_nIdentifying = 0;
  CBusNode::Close();
  UpdateViews();
  CString text;
  text.Format(L"%s: the connection to the interface is lost.", m_pParent ? m_pParent->m_strName.GetString() : L"");
  CNodeViews::PostMessageBox(text, MB_OK | MB_ICONEXCLAMATION);
}

// Leaves the driver handle open, so the channel can be initialised again without opening the
// device.
void CFFChannelNode::Close() {
  CBusNode::Close();
  m_bOnline = 0;
  m_nIdentifying = 0;
}

void CFFChannelNode::UpdateViews() {
  CNodeViews::UpdateList();
}

// Sorts a report by its code. SM confirmations go to the handlers below, and FMS reports go to the
// device whose request id they carry. Unknown codes are ignored.
void CFFChannelNode::DispatchReport(const BYTE* frame) {
  const BYTE status = frame[qxff::kStatusAt];
  switch (frame[qxff::kCodeAt]) {
    case qxff::kSetLinkParametersCon:
      if (status != qxff::kStatusOk) {
        CNodeViews::PostMessageBox(status == qxff::kStatusInvalidParameters ? L"invalid parameters"
                                                                           : L"setting link parameters failed");
      } else if (m_nLastOwnAddress) {
        SendGetLiveList();
      } else {
        Close();
        UpdateViews();
      }
      break;
    case qxff::kLiveListCon: OnLiveList(frame); break;
    case qxff::kLiveListChange:
      // Just appearing stations are acted on here; OnIdentify then adds or matches the device once
      // it has answered.
      if (frame[qxff::kChangeFlagsAt] & qxff::kStationAppeared) SendIdentify(frame[qxff::kChangeNodeAt]);
      break;
    case qxff::kSmIdentifyCon: OnIdentify(frame); break;
    case qxff::kSmSetPdTagCon: OnReport91(frame); break;
    case qxff::kSmSetAddressCon: OnSetAddress(frame); break;
    case qxff::kSmEnableNodeCon: OnEnableNode(frame); break;
    case qxff::kSmClearAddressCon: OnClearAddress(frame); break;
    case qxff::kFmsConnectCon:
    case qxff::kFmsReleaseCon:
    case qxff::kFmsResponse:
      if (CFFDeviceNode* device = RequesterOf(frame[qxff::kCrAt])) device->OnReport(frame);
      break;
    default: break;
  }
}

void CFFChannelNode::OnLiveList(const BYTE* frame) {
  if (frame[qxff::kStatusAt] == qxff::kStatusBusy) {
    // The repeat waits for its own answer, so a busy interface is asked once per report and not in
    // a tight loop.
    SendGetLiveList();
    return;
  }
  if (frame[qxff::kStatusAt] != qxff::kStatusOk) return;
  m_bOnline = 1;
  ++m_nLiveLists;
  // The devices are about to be replaced, so an identify still open from before must not time out
  // into the new round.
  m_nIdentifying = 0;
  CBusNode::Close();
  // Walked from 255 down and prepended: the children end in ascending order.
  for (BYTE address : fff::LiveListNodes(frame)) AddChild(new CFFDeviceNode(address));
  UpdateViews();
  IdentifyNext();
}

// Sends one identify and returns; OnIdentify or the timeout in Poll calls it again for the next
// device. When no untried device is left it does nothing, and the round ends.
void CFFChannelNode::IdentifyNext() {
  for (CBusNode* c = m_pFirstChild; c; c = c->m_pNextSibling) {
    auto* device = static_cast<CFFDeviceNode*>(c);
    if (!device->m_strPdTag.empty()) continue;
    // The blank marks the device as asked, since the test above skips tags that aren't empty. A
    // device that stays silent is thus asked once per live list, and a failed send moves on to the
    // next one.
    device->m_strPdTag.assign(1, ' ');
    if (SendIdentify(device->m_nAddress) == 0) return;
  }
}

// Looks for the answering device first by address, then by device id, in the order of the
// children; the first hit ends the search. Another id at a known address changes nothing. For an
// address change of ours m_nAddress already holds the target, so with target 30 and an answer at
// 248 the set address goes to 248 with 30 as the new address.
void CFFChannelNode::OnIdentify(const BYTE* frame) {
  m_nIdentifying = 0;
  if (frame[qxff::kStatusAt] == qxff::kStatusOk) {
    const BYTE node = frame[qxff::kSmNodeAt];
    const std::string pdTag = fff::AnsweredText32(frame + qxff::kSmPdTagAt);
    const std::string deviceId = fff::AnsweredText32(frame + qxff::kSmDeviceIdAt);
    bool matched = false;
    for (CBusNode* c = m_pFirstChild; c && !matched; c = c->m_pNextSibling) {
      auto* device = static_cast<CFFDeviceNode*>(c);
      if (device->m_nAddress == node) {
        if (device->m_strDeviceId.empty()) {
          device->m_strPdTag = pdTag;
          device->m_strDeviceId = deviceId;
        } else if (device->m_strDeviceId == deviceId) {
          // Saved before the flag is cleared: the device has arrived at its target, and the enable
          // below is the last step of the change.
          const bool ours = device->m_bAddressPending;
          device->m_bAddressPending = 0;
          device->m_nClearingFrom = 0;
          device->m_nMovingFrom = 0;
          // The send stands first in the expression, so the enable goes out in either case; the
          // flag is set when the change was ours and the send succeeded.
          device->m_bEnabling = SendSmEnableNode(node) == 0 && ours;
        }
        matched = true;
      } else if (fff::HasText(deviceId) && device->m_strDeviceId == deviceId) {
        // The same device at another address: moved back only when we moved it.
        // Devices without an id are never taken for one another.
        if (device->m_bAddressPending && node == device->m_nClearingFrom) {
          // Our clear has yet to take it from there: the clear's answer decides.
        } else if (device->m_bAddressPending && device->m_nAddress) {
          device->m_nClearingFrom = 0;
          if (SendSmSetAddress(node, device->m_strPdTag, deviceId, device->m_nAddress) == 0)
            device->m_nMovingFrom = node;
        } else {
          // Not moved by us, or cleared with no target address: the node follows the device to
          // where it answered.
          device->m_nAddress = node;
          device->m_bAddressPending = 0;
          device->m_strPdTag = pdTag;
        }
        matched = true;
      }
    }
    if (!matched) {
      auto* device = new CFFDeviceNode(node);
      device->m_strPdTag = pdTag;
      device->m_strDeviceId = deviceId;
      AddChild(device);
    }
    UpdateViews();
  }
  // Runs after a failed identify too, so one bad answer doesn't stop the round.
  IdentifyNext();
}

// A tag change takes two confirmations. The first finds m_bPdTagPending set, clears it and sends
// the stored tag with kPdTagSet; the second finds it cleared and refreshes the views.
void CFFChannelNode::OnReport91(const BYTE* frame) {
  const BYTE status = frame[qxff::kStatusAt], result = frame[qxff::kSmResultAt], node = frame[qxff::kSmNodeAt];
  if (status == qxff::kStatusOk && result == qxff::kSmResultOk) {
    for (CBusNode* c = m_pFirstChild; c; c = c->m_pNextSibling) {
      auto* device = static_cast<CFFDeviceNode*>(c);
      if (device->m_nAddress != node) continue;
      if (device->m_bPdTagPending) {
        device->m_bPdTagPending = 0;
        SendSetPdTag(node, device->m_strPdTag, device->m_strDeviceId, qxff::kPdTagSet);
      } else {
        UpdateViews();
      }
      return;
    }
    return;
  }
  if (DeviceRefused(status, result)) CNodeViews::PostMessageBox(SmRefusal(L"Set PD-Tag", result));
}

void CFFChannelNode::OnClearAddress(const BYTE* frame) {
  const BYTE status = frame[qxff::kStatusAt], result = frame[qxff::kSmResultAt], node = frame[qxff::kSmNodeAt];
  // In the wrong state it may sit at a default address already: asked anew.
  const bool wrongState = status == qxff::kStatusNegative && result == qxff::kSmResultInvalidState;
  if (wrongState) SendIdentify(node);
  for (CBusNode* c = m_pFirstChild; c; c = c->m_pNextSibling) {
    auto* device = static_cast<CFFDeviceNode*>(c);
    if (!device->m_bAddressPending || device->m_nClearingFrom != node) continue;
    // From here on an identify answer may trigger the set address; while this still names the
    // node, OnIdentify holds back. If no device answered the clear, the change stays pending.
    device->m_nClearingFrom = 0;
    if (DeviceRefused(status, result) && !wrongState) {
      // Refused, the device keeps the address it had: shown there.
      device->m_nAddress = node;
      device->m_bAddressPending = 0;
      UpdateViews();
      CNodeViews::PostMessageBox(SmRefusal(L"Clear Address", result));
    }
    return;
  }
}

// node is the address the request was sent to, which m_nMovingFrom recorded. On success the change
// stays pending until the device answers an identify at its new address.
void CFFChannelNode::OnSetAddress(const BYTE* frame) {
  const BYTE status = frame[qxff::kStatusAt], result = frame[qxff::kSmResultAt], node = frame[qxff::kSmNodeAt];
  // Without a device's answer nothing changes: a move sent to the address it
  // was just cleared from finds nobody, and the device is moved once it
  // answers at its default address.
  const bool refused = DeviceRefused(status, result);
  for (CBusNode* c = m_pFirstChild; c; c = c->m_pNextSibling) {
    auto* device = static_cast<CFFDeviceNode*>(c);
    if (!device->m_bAddressPending || device->m_nMovingFrom != node) continue;
    device->m_nMovingFrom = 0;
    if (refused) {
      // It stays at the default address it answered at: shown there.
      device->m_nAddress = node;
      device->m_bAddressPending = 0;
      UpdateViews();
    }
    // Leaves the loop but not the method, so the refusal below is reported whether or not a
    // waiting device was found.
    break;
  }
  if (refused) CNodeViews::PostMessageBox(SmRefusal(L"Set Address", result));
}

// Clears m_bEnabling whatever the answer, so one address change gives at most one message here.
void CFFChannelNode::OnEnableNode(const BYTE* frame) {
  const BYTE status = frame[qxff::kStatusAt], result = frame[qxff::kSmResultAt], node = frame[qxff::kSmNodeAt];
  // Only the enable that ends our own address change is told; the device
  // is shown where it answered.
  for (CBusNode* c = m_pFirstChild; c; c = c->m_pNextSibling) {
    auto* device = static_cast<CFFDeviceNode*>(c);
    if (device->m_nAddress != node || !device->m_bEnabling) continue;
    device->m_bEnabling = 0;
    if (DeviceRefused(status, result)) CNodeViews::PostMessageBox(SmRefusal(L"Enable Node", result));
    return;
  }
}

/*
 * Reads a field device's block structure over FMS and lets the user change its PD tag and address.
 * The walk is a state machine driven by answers: ReadBlockStructure takes a request id and
 * connects, and each confirmation reaching OnReport sends the next request, so one request at a
 * time is under way. It first searches the management VFD for the selector of the function-block
 * VFD, then releases, reconnects with that selector and reads the block directory and records into
 * child nodes. A modal dialog may exchange with the same device under its own request id. Modal
 * loops can outlive the node, so code after DoModal checks that it still exists.
 */
#include "FFDeviceNode.h"

#include <algorithm>
#include <memory>

#include "BlockProfiles.h"
#include "FFChannelNode.h"
#include "FFDialogs.h"
#include "FFMgmtDialogs.h"
#include "NodeViews.h"
#include "kernel/utf.h"
#include "resource.h"

namespace {

// The management VFD's DL selector.
constexpr BYTE kManagementSelector = qxff::kMibSelector;
// Our own FF manufacturer identifier, the first six characters of our devices' ids.
const char kOwnManufacturerId[] = "56454C";

// rfind with start position 0 can match only at the very beginning, so the text is not scanned any
// further.
bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

// The four columns are those of the blocks listed below the device, not of the device's own row.
CFFDeviceNode::CFFDeviceNode(BYTE address) : CBusNode(L"", IDI_KIND_FIELD_DEVICE), m_nAddress(address) {
  m_nColumnCount = 4;
}

// The releases are written while the channel is still reachable through the parent. DeviceGone
// then detaches the dialog, so its later EndExchange does not touch this object, and
// ForgetRequester clears the ids last, since the releases still use them.
CFFDeviceNode::~CFFDeviceNode() {
  *m_pAlive = false;
  CFFChannelNode* channel = Channel();
  if (m_nRequestId != 255) SendRelease(m_nRequestId);
  if (m_pOpenDialog) {
    if (m_pOpenDialog->m_nRequestId != 255) SendRelease(m_pOpenDialog->m_nRequestId);
    m_pOpenDialog->DeviceGone();
    m_pOpenDialog = nullptr;
  }
  if (channel) channel->ForgetRequester(this);
}

// Null when the parent is missing or is no channel; the senders then return 3, the same result
// Write gives without a driver handle.
CFFChannelNode* CFFDeviceNode::Channel() const { return dynamic_cast<CFFChannelNode*>(m_pParent); }

// Headers for the child list: they match CFFBlockNode::GetColumnText. The device's own
// GetColumnText fills a row in the channel's list instead, with address, PD tag and device id.
CString CFFDeviceNode::GetColumnHeader(BYTE column) {
  switch (column) {
    case 0: return L"Block";
    case 1: return L"Type";
    case 2: return L"Index";
    case 3: return L"Blocklength";
    default: return CString();
  }
}

CString CFFDeviceNode::GetColumnText(BYTE column) {
  CString text;
  switch (column) {
    case 0: text.Format(L"%d", m_nAddress); return text;
    case 1: return CString(m_strPdTag.c_str());
    case 2: return CString(m_strDeviceId.c_str());
    default: return text;
  }
}

// The name prefixes count only when tag and device id both match, as a tag can be rewritten by the
// user; the manufacturer prefix of the id is enough alone.
bool CFFDeviceNode::IsOwnInterface() const {
  return (StartsWith(m_strPdTag, "qxFF USB ") && StartsWith(m_strDeviceId, "Velkor Technologies - qxFF USB ")) ||
         (StartsWith(m_strPdTag, "zoVur FF") && StartsWith(m_strDeviceId, "Velkor Technologies - zoVur FF")) ||
         StartsWith(m_strDeviceId, kOwnManufacturerId);
}

void CFFDeviceNode::OnContextMenu(CWnd* window, int x, int y) { TrackContextMenu(window, x, y, 7); }

UINT CFFDeviceNode::CanExecute(UINT id) {
  if (IsOwnInterface()) return 0;
  switch (id) {
    case ID_BLOCK_STRUCTURE:
    case ID_SMIB:
    case ID_STACK_CAPABILITIES:
    case ID_VCR_LIST:
    case 0xFFFFFFFF: return 1;
    // The tag can be changed only at addresses 248 to 255, so a device at 20 has to have its
    // address cleared first.
    case ID_PD_TAG: return m_nAddress > 247;
    // A tag of 32 blanks is a cleared one; a device without a tag cannot be given an address.
    case ID_NODE_ADDRESS: return m_strPdTag != std::string(32, ' ');
    default: return 0;
  }
}

void CFFDeviceNode::OnCommand(UINT id) {
  // Checked here too because Expand calls this directly, without a menu that would have greyed the
  // command.
  if (!CanExecute(id)) return;
  switch (id) {
    case ID_BLOCK_STRUCTURE: ReadBlockStructure(); break;
    case ID_PD_TAG: ChangePdTag(); break;
    case ID_NODE_ADDRESS: ChangeNodeAddress(); break;
    case ID_SMIB:
    case ID_STACK_CAPABILITIES:
    case ID_VCR_LIST: ShowManagementDialog(id); break;
    default: break;
  }
}

// Returns before any block has arrived: the children are added one by one as the answers are
// dispatched.
BOOL CFFDeviceNode::Expand() {
  OnCommand(ID_BLOCK_STRUCTURE);
  return m_bEnterable;
}

void CFFDeviceNode::UpdateViews() {
  CNodeViews::UpdateList();
}

int CFFDeviceNode::SendConnect(BYTE requestId, BYTE selector) {
  CFFChannelNode* channel = Channel();
  if (!channel) return 3;
  BYTE frame[fff::kFrameSize] = {qxff::kFmsConnect};
  frame[qxff::kCrAt] = requestId;
  frame[qxff::kConnectNodeAt] = m_nAddress;
  frame[qxff::kConnectSelectorAt] = selector;
  // The one little-endian number of the frame.
  frame[qxff::kConnectParameterAt] = static_cast<BYTE>(qxff::kConnectParameter);
  frame[qxff::kConnectParameterAt + 1] = static_cast<BYTE>(qxff::kConnectParameter >> 8);
  return channel->Write(frame);
}

int CFFDeviceNode::SendRelease(BYTE requestId) {
  CFFChannelNode* channel = Channel();
  if (!channel) return 3;
  BYTE frame[fff::kFrameSize] = {qxff::kFmsRelease};
  frame[qxff::kCrAt] = requestId;
  return channel->Write(frame);
}

int CFFDeviceNode::SendGetOd(BYTE requestId, BYTE v, WORD index) {
  CFFChannelNode* channel = Channel();
  if (!channel) return 3;
  BYTE frame[fff::kFrameSize] = {qxff::kFmsRequest};
  frame[qxff::kCrAt] = requestId;
  frame[qxff::kPduLengthAt] = 6;
  // The index goes high byte first, unlike the connect parameter: index 400 (0x0190) is sent as 01
  // 90.
  const BYTE pdu[6] = {qxff::kPduGetOd, qxff::kPduGetOdTag, v, qxff::kPduGetOdIndexTag, static_cast<BYTE>(index >> 8),
                       static_cast<BYTE>(index)};
  std::copy(pdu, pdu + 6, frame + qxff::kPduAt);
  return channel->Write(frame);
}

int CFFDeviceNode::SendRead(BYTE requestId, WORD index) {
  CFFChannelNode* channel = Channel();
  if (!channel) return 3;
  BYTE frame[fff::kFrameSize] = {qxff::kFmsRequest};
  frame[qxff::kCrAt] = requestId;
  frame[qxff::kPduLengthAt] = 4;
  frame[qxff::kPduAt] = qxff::kPduRead;
  frame[qxff::kPduAt + 1] = qxff::kPduIndexTag;
  fff::PutWord(frame + qxff::kPduAt + 2, index);
  return channel->Write(frame);
}

// Data up to kPduShortDataMax bytes has its length added into the tag byte; longer data gets a tag
// and a separate length byte. The result is 3 when there is no channel or the data is too long for
// a frame.
int CFFDeviceNode::SendWrite(BYTE requestId, WORD index, const BYTE* data, BYTE length) {
  CFFChannelNode* channel = Channel();
  if (!channel || length > fff::kFrameSize - 10) return 3;
  BYTE frame[fff::kFrameSize] = {qxff::kFmsRequest};
  frame[qxff::kCrAt] = requestId;
  frame[qxff::kPduAt] = qxff::kPduWrite;
  frame[qxff::kPduAt + 1] = qxff::kPduIndexTag;
  fff::PutWord(frame + qxff::kPduAt + 2, index);
  size_t at = qxff::kPduAt + 4;
  if (length <= qxff::kPduShortDataMax) {
    frame[at++] = static_cast<BYTE>(qxff::kPduWriteData + length);
  } else {
    frame[at++] = qxff::kPduWriteDataLong;
    frame[at++] = length;
  }
  std::copy(data, data + length, frame + at);
  // Counts the PDU alone, not the frame header. Four data bytes in the short form give 2 tag
  // bytes, 2 index bytes, 1 data tag and 4 data bytes: 9.
  frame[qxff::kPduLengthAt] = static_cast<BYTE>(at - qxff::kPduAt + length);
  return channel->Write(frame);
}

void CFFDeviceNode::ReadBlockStructure() {
  CFFChannelNode* channel = Channel();
  if (!channel) return;
  // A read that runs ends first, so none of its answers reach the new one.
  if (m_nRequestId != 255) EndWalk(true);
  CBusNode::Close();
  const BYTE id = channel->AllocRequestSlot(this);
  if (!id) {
    CNodeViews::PostMessageBox(kNoRequestId, MB_OK | MB_ICONEXCLAMATION);
    return;
  }
  m_nRequestId = id;
  // Selector 0 marks the management phase: OnWalkReport picks the parser by it, and a parameter
  // dialog does not connect while it is 0.
  m_nSelector = 0;
  m_nStep = 0;
  m_bReconnect = 0;
  m_Directory = fff::BlockDirectory();
  m_Entries.clear();
  m_bEnterable = 1;
  SendConnect(id, kManagementSelector);
}

// Pass false when no connection is left to release, as after a refused connect. The id is given
// back only after the release that carries it, and a second call does nothing because 255 means no
// walk.
void CFFDeviceNode::EndWalk(bool release) {
  if (m_nRequestId == 255) return;
  if (release) SendRelease(m_nRequestId);
  if (CFFChannelNode* channel = Channel()) channel->FreeRequestSlot(m_nRequestId);
  m_nRequestId = 255;
  m_bReconnect = 0;
}

// The walk and the open dialog hold different ids, so both can be served at once; a report that
// matches neither is dropped.
void CFFDeviceNode::OnReport(const BYTE* frame) {
  const BYTE id = frame[qxff::kCrAt];
  if (id == m_nRequestId) {
    OnWalkReport(frame);
    return;
  }
  if (m_pOpenDialog && m_pOpenDialog->m_nRequestId == id) m_pOpenDialog->OnReport(frame);
}

// Both connections of the walk pass through here. After either connect the step restarts at 0 with
// a request for the object dictionary header, and m_nSelector decides whose data follows.
void CFFDeviceNode::OnWalkReport(const BYTE* frame) {
  const BYTE status = frame[qxff::kStatusAt];
  switch (frame[qxff::kCodeAt]) {
    case qxff::kFmsConnectCon:
      if (status != qxff::kStatusOk) {
        EndWalk(false);
        return;
      }
      m_nStep = 0;
      SendGetOd(m_nRequestId, 0, 0);
      return;
    case qxff::kFmsReleaseCon:
      // Our release between the two VFDs: connect to the function-block VFD.
      if (!m_bReconnect) return;
      m_bReconnect = 0;
      if (status != qxff::kStatusOk) {
        EndWalk(false);
        return;
      }
      m_nStep = 0;
      SendConnect(m_nRequestId, m_nSelector);
      return;
    case qxff::kFmsResponse:
      // Between our release and its confirmation an answer would still belong to the management
      // VFD, while m_nSelector already names the other one.
      if (m_bReconnect) return;
      if (status != qxff::kStatusOk) {
        EndWalk(true);
        return;
      }
      if (m_nSelector == 0)
        OnManagementData(fff::PduOf(frame));
      else
        OnBlockData(fff::PduOf(frame));
      return;
    default: return;
  }
}

// Each step checks the answer to the previous request, keeps what it needs and sends the next
// read; the step number therefore names the answer awaited. Leaving the switch by break, on a
// wrong size or an exhausted list, ends the walk with a release.
void CFFDeviceNode::OnManagementData(fff::Bytes pdu) {
  fff::Bytes data;
  const bool isData = fff::ReadData(pdu, &data, true);
  switch (m_nStep) {
    case 0:
      if (!fff::OdHeader(pdu, &m_wDirectoryIndex, &m_nNameLength)) break;
      m_nStep = 1;
      SendRead(m_nRequestId, m_wDirectoryIndex);
      return;
    case 1:
      if (!isData || data.size < 32) break;
      // The directory supplies the start indexes of the lists: this word the VFD list, and the
      // next object, read in step 2, the VCR list and its count.
      m_wVfdListIndex = fff::Word(data.data + 24);
      m_nStep = 2;
      SendRead(m_nRequestId, static_cast<WORD>(m_wDirectoryIndex + 1));
      return;
    case 2:
      if (!isData || data.size < 44) break;
      m_wVcrListIndex = fff::Word(data.data + 16);
      m_wVcrCount = fff::Word(data.data + 18);
      m_nStep = 3;
      SendRead(m_nRequestId, static_cast<WORD>(m_wVfdListIndex + 1));
      return;
    case 3:
      if (!isData || data.size != 36) break;
      m_dwVfdId = fff::Dword(data.data);
      m_nStep = 4;
      SendRead(m_nRequestId, static_cast<WORD>(m_wVcrListIndex + 1));
      return;
    case 4:
      if (!isData || data.size != 16) break;
      m_wConfiguredVcrs = fff::Word(data.data + 8);
      m_wFirstUnconfigured = fff::Word(data.data + 10);
      m_nStep = 5;
      SendRead(m_nRequestId, static_cast<WORD>(m_wVcrListIndex + 2));
      return;
    default: {
      if (!isData || data.size != 44) break;
      const BYTE* e = data.data;
      // The entry must belong to the VFD read in step 3. Its byte 4 becomes the selector and must
      // not be 0, since 0 would keep OnWalkReport in the management phase.
      if (e[0] == 0x32 && fff::Dword(e + 5) == 0 && fff::Dword(e + 30) == m_dwVfdId && e[4]) {
        m_nSelector = e[4];
        m_bReconnect = 1;
        SendRelease(m_nRequestId);
        return;
      }
      const int limit = std::min(static_cast<int>(m_wVcrCount) - 2, static_cast<int>(m_wConfiguredVcrs));
      // Step 5 holds the first entry, at list index + 2. With a count of 10 and 3 configured the
      // limit is min(8, 3) = 3, so steps 5, 6 and 7 read entries + 2, + 3 and + 4 before the walk
      // gives up. The bound of 250 keeps the BYTE step from wrapping.
      if (m_nStep - 4 < limit && m_nStep < 250) {
        ++m_nStep;
        SendRead(m_nRequestId, static_cast<WORD>(m_wVcrListIndex + m_nStep - 3));
        return;
      }
      break;
    }
  }
  EndWalk(true);
}

// Runs on the second connection. The name length taken from this header is kept in the node
// because the parameter dialog needs it to parse object descriptions.
void CFFDeviceNode::OnBlockData(fff::Bytes pdu) {
  fff::Bytes data;
  switch (m_nStep) {
    case 0: {
      uint8_t nameLength = 0;
      if (!fff::OdHeader(pdu, &m_wDirectoryIndex, &nameLength)) break;
      m_nNameLength = nameLength;
      m_nStep = 1;
      m_nDirectoryReads = 0;
      SendRead(m_nRequestId, m_wDirectoryIndex);
      return;
    }
    case 1:
      // The directory may span several objects. The answers are appended until it is complete,
      // each read going one index further: directory index, + 1, + 2 and so on.
      if (!m_Directory.Append(pdu)) break;
      ++m_nDirectoryReads;
      if (!m_Directory.Complete()) {
        SendRead(m_nRequestId, static_cast<WORD>(m_wDirectoryIndex + m_nDirectoryReads));
        return;
      }
      if (!m_Directory.Entries(&m_Entries) || m_Entries.empty()) break;
      m_nStep = 2;
      // The records are read from the last entry down to the first.
      m_nEntry = m_Entries.size() - 1;
      SendRead(m_nRequestId, m_Entries[m_nEntry].index);
      return;
    case 2: {
      fff::BlockRecord record;
      if (!fff::ReadData(pdu, &data, false) || !fff::ParseBlockRecord(data, &record) || m_nEntry >= m_Entries.size())
        break;
      const fff::BlockEntry& entry = m_Entries[m_nEntry];
      AddChild(new CFFBlockNode(record.tag, entry.index, entry.count, record.profile, record.revision));
      UpdateViews();
      // Tested before the decrement: m_nEntry is unsigned and would wrap below 0. Here the walk
      // ends normally, through the same release as a failure.
      if (m_nEntry == 0) break;
      --m_nEntry;
      SendRead(m_nRequestId, m_Entries[m_nEntry].index);
      return;
    }
    default: break;
  }
  EndWalk(true);
}

void CFFDeviceNode::ChangePdTag() {
  // A copy of the shared flag, as the member dies with the node. After DoModal it must be tested
  // before any member is used.
  const std::shared_ptr<bool> alive = m_pAlive;
  CPdTagDlg dialog(m_strDeviceId, m_strPdTag);
  if (dialog.DoModal() != IDOK || !*alive) return;
  CFFChannelNode* channel = Channel();
  if (!channel) return;
  std::string tag = fff::CutUtf8(qx::WideToUtf8(dialog.m_strPdTag.GetString()), qxff::kTextSize);
  // Tags are held and sent padded with blanks to 32 bytes, which makes the comparison with blanks
  // below exact.
  tag.resize(32, ' ');
  const std::string blanks(32, ' ');
  m_bPdTagPending = 0;
  if (m_strPdTag != blanks) {
    // The clear must carry the tag the device still has, so it is sent before m_strPdTag takes the
    // new one. m_bPdTagPending then records that a tag is still to be set; clearing to blanks
    // leaves nothing pending.
    channel->SendSetPdTag(m_nAddress, m_strPdTag, m_strDeviceId, qxff::kPdTagClear);
    m_strPdTag = tag;
    m_bPdTagPending = tag != blanks;
  } else {
    m_strPdTag = tag;
    channel->SendSetPdTag(m_nAddress, tag, m_strDeviceId, qxff::kPdTagSet);
  }
  UpdateViews();
}

void CFFDeviceNode::ChangeNodeAddress() {
  const std::shared_ptr<bool> alive = m_pAlive;
  CChangeNodeIdDlg dialog(m_nAddress);
  if (dialog.DoModal() != IDOK || !*alive) return;
  CFFChannelNode* channel = Channel();
  if (!channel) return;
  const BYTE address = dialog.m_bClearAddress ? 0 : static_cast<BYTE>(dialog.m_nAddress);
  // The bus would refuse these only after the clear: the device would lose
  // the address it has.
  CString refusal;
  if (address && address == channel->m_nLastOwnAddress) {
    refusal.Format(L"Set Address failed: node ID %d is the interface's own", address);
  } else if (address && address != m_nAddress) {
    for (CBusNode* c = channel->m_pFirstChild; c; c = c->m_pNextSibling) {
      // The cast relies on every child of a channel being a device node. Choosing the device's
      // present address again is not a conflict.
      if (c != this && static_cast<CFFDeviceNode*>(c)->m_nAddress == address) {
        refusal.Format(L"Set Address failed: node ID %d is in use", address);
        break;
      }
    }
  }
  if (!refusal.IsEmpty()) {
    AfxMessageBox(refusal, MB_OK | MB_ICONEXCLAMATION);
    return;
  }
  // The clear needs the old address, so it comes before the assignment. Moving from 20 to 32
  // leaves m_nClearingFrom at 20 and m_nAddress at 32; if the clear could not be written, no
  // answer is awaited and m_nClearingFrom is 0.
  m_nClearingFrom = channel->SendSmClearAddress(m_nAddress, m_strPdTag, m_strDeviceId) == 0 ? m_nAddress : 0;
  m_nAddress = address;
  m_bAddressPending = 1;
  m_nMovingFrom = 0;
  m_bEnabling = 0;
  UpdateViews();
}

void CFFDeviceNode::ShowManagementDialog(UINT id) {
  std::unique_ptr<CFFDeviceDlg> dialog;
  if (id == ID_SMIB)
    dialog = std::make_unique<CSmibDlg>(this);
  else if (id == ID_STACK_CAPABILITIES)
    dialog = std::make_unique<CStackCapabilitiesDlg>(this);
  else
    dialog = std::make_unique<CVcrListDlg>(this);
  RunDialog(dialog.get());
}

// Reports reach a dialog only while it is m_pOpenDialog, so a dialog that talks to the device has
// to be run through here. The previous one is restored afterwards, which allows nesting.
void CFFDeviceNode::RunDialog(CFFDeviceDlg* dialog) {
  // One dialog at a time gets the confirmations of this device.
  CFFDeviceDlg* previous = m_pOpenDialog;
  m_pOpenDialog = dialog;
  dialog->DoModal();
  // The device may have gone while the dialog was up: then it told the dialog.
  if (dialog->m_pDevice) m_pOpenDialog = previous;
}

CFFBlockNode::CFFBlockNode(const std::string& tag, WORD odIndex, WORD parameters, WORD profile, WORD revision)
    : CBusNode(CString(tag.c_str()), IDI_KIND_BLOCK),
      m_wOdIndex(odIndex),
      m_wParameters(parameters),
      m_wProfile(profile),
      m_wRevision(revision) {}

CString CFFBlockNode::GetColumnText(BYTE column) {
  CString text;
  switch (column) {
    case 0: return m_strName;
    case 1: return MakeBlockName(m_wProfile, m_wRevision);
    case 2: text.Format(L"%d", m_wOdIndex); return text;
    case 3: text.Format(L"%d", m_wParameters); return text;
    default: return text;
  }
}

void CFFBlockNode::OnContextMenu(CWnd* window, int x, int y) { TrackContextMenu(window, x, y, 5); }

UINT CFFBlockNode::CanExecute(UINT id) { return id == ID_BLOCK_PARAMETER; }

void CFFBlockNode::OnCommand(UINT id) {
  if (id == ID_BLOCK_PARAMETER) ShowParameters();
}

// FALSE because a block has no children to enter; expanding it opens the parameter dialog instead.
BOOL CFFBlockNode::Expand() {
  ShowParameters();
  return FALSE;
}

void CFFBlockNode::ShowParameters() {
  auto* device = dynamic_cast<CFFDeviceNode*>(m_pParent);
  if (!device) return;
  CViewObjectDlg dialog(device, m_strName, m_wOdIndex, m_wParameters, m_wProfile);
  // Nothing of this node is used after the call, since the device may have gone during the modal
  // loop.
  device->RunDialog(&dialog);
}

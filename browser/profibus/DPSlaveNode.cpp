/*
 * Reads the PA block directory of a PROFIBUS slave, or the station list of a DP/PA link, as a
 * chain of acyclic requests in which one answer triggers the next request. ReadBlocks takes a
 * request slot and sends Initiate; answers come in through OnIndication, and ReadPADirectory steps
 * on until EndRead aborts the exchange and frees the slot. m_nReadStep and m_nRequestSlot hold the
 * state of that chain, and an indication for another slot can go to the open dialog. The block
 * nodes made from the answers open parameter dialogs through the slave's RunDialog, which
 * registers them for their answers.
 */
#include "DPSlaveNode.h"

#include <algorithm>
#include <cstring>

#include "DPChannelNode.h"
#include "DpFrames.h"
#include "NodeViews.h"
#include "PADialogs.h"
#include "PaTexts.h"
#include "SlaveDlg.h"
#include "resource.h"

namespace {
const wchar_t kNoRequestSlot[] = L"no free request slot: close a dialog or wait until a running read has ended.";
}  // namespace

CDPSlaveNode::CDPSlaveNode(BYTE address, BYTE behindLink)
    : CBusNode(L"", IDI_KIND_FIELD_DEVICE), m_nStationAddress(address), m_bBehindLink(behindLink) {
  m_strName.Format(L"Slave %d", address);
  m_nColumnCount = 4;
}

// Clears the shared flag first, so that a ChangeAddress still waiting in its dialog can tell that
// its node is gone.
CDPSlaveNode::~CDPSlaveNode() {
  *m_pAlive = false;
  // The link's stations go before it (Close), so none of them is left to point at.
  m_pLinkCursor = nullptr;
  // SendAbort and FreeRequestSlot find the channel through the parent pointers, so this must run
  // before the base class part of the node is destroyed.
  EndExchange(m_nRequestSlot);
  m_nReadStep = kIdle;
  if (m_pOpenDialog) {
    m_pOpenDialog->SlaveGone();
    m_pOpenDialog = nullptr;
  }
  if (CDPChannelNode* channel = GetChannel()) channel->ForgetSlave(this);
}

CDPChannelNode* CDPSlaveNode::GetChannel() const {
  // A PA station's parent is the link node, so its channel sits one level further up. The cast
  // gives null when there is no channel there, and the request methods then return 0xFF.
  CBusNode* parent = m_bBehindLink && m_pParent ? m_pParent->m_pParent : m_pParent;
  return dynamic_cast<CDPChannelNode*>(parent);
}

void CDPSlaveNode::SetIdentNumber(WORD ident) {
  m_wIdentNumber = ident;
  if (ident != kDpPaLinkIdent) return;
  m_strName.Format(L"DP/PA Link %d", m_nStationAddress);
  m_nKind = IDI_KIND_DP_PA_LINK;
  m_nIconIndex = GetKindIcon(IDI_KIND_DP_PA_LINK);
  // A link lists stations under three headers, where any other slave lists blocks under four.
  m_nColumnCount = 3;
}

CString CDPSlaveNode::GetColumnHeader(BYTE column) {
  static const wchar_t* const kLink[] = {L"Address", L"Type", L"Identnumber"};
  static const wchar_t* const kBlocks[] = {L"Block", L"Slot", L"Index", L"Blocklength"};
  if (IsLink()) return column < 3 ? kLink[column] : L"";
  return column < 4 ? kBlocks[column] : L"";
}

CString CDPSlaveNode::GetColumnText(BYTE column) {
  CString text;
  switch (column) {
    case 1: return L"Slave";
    case 2:
      if (m_wIdentNumber) text.Format(L"0x%04X", m_wIdentNumber);
      return text;
    default: return CBusNode::GetColumnText(column);
  }
}

// Only starts the read and does not wait for an answer; the children appear as answers arrive. The
// result is m_bEnterable, which ReadBlocks sets once it has a slot.
BOOL CDPSlaveNode::Expand() {
  if (!m_wIdentNumber) return FALSE;
  OnCommand(ID_PROFIBUS_PA);
  return m_bEnterable;
}

void CDPSlaveNode::OnContextMenu(CWnd* window, int x, int y) { TrackContextMenu(window, x, y, 4); }

UINT CDPSlaveNode::CanExecute(UINT id) {
  switch (id) {
    // The menu does not offer this for a link, but Expand calls OnCommand directly and so still
    // reaches ReadBlocks for one.
    case ID_PROFIBUS_PA: return m_wIdentNumber && !IsLink();
    case ID_ACYCLIC_ACCESS: return 1;
    // The change request carries the ident number, so it must be known.
    case ID_CHANGE_ADDRESS: return m_wIdentNumber && !IsLink() && !m_bBehindLink;
    default: return 0;
  }
}

void CDPSlaveNode::OnCommand(UINT id) {
  switch (id) {
    case ID_PROFIBUS_PA: ReadBlocks(); break;
    case ID_ACYCLIC_ACCESS: ShowMsac2(); break;
    case ID_CHANGE_ADDRESS:
      if (CanExecute(id)) ChangeAddress();
      break;
    default: break;
  }
}

void CDPSlaveNode::Close() {
  // The cursor points at one of the children, so it is dropped before the base class closes them.
  m_pLinkCursor = nullptr;
  CBusNode::Close();
}

// Returns the result of the channel's Write, not the outcome of the answer. With wait, a positive
// Initiate answer updates the read length and profile ident; otherwise both keep their former
// values.
int CDPSlaveNode::Initiate(BYTE slot, BOOL wait) {
  CDPChannelNode* channel = GetChannel();
  if (!channel) return 0xFF;
  BYTE frame[dpf::kFrameSize];
  // Behind a link the request goes to the link's address, naming the PA station.
  const auto* link = m_bBehindLink ? dynamic_cast<CDPSlaveNode*>(m_pParent) : nullptr;
  if (link) dpf::PutDpv1Initiate(frame, slot, link->m_nStationAddress, true, m_nStationAddress);
  else dpf::PutDpv1Initiate(frame, slot, m_nStationAddress, false, 0);
  const int result = channel->Write(frame);
  if (!wait) return result;
  BYTE answer[dpf::kFrameSize] = {};
  if (channel->WaitDpReport(slot, answer) == 0 && answer[dpf::kDpv1Function] == dpf::kDpv1Initiate) {
    m_nMaxDataLength = answer[dpf::kDpv1MaxLength];
    m_wProfileIdent = dpf::Word(answer + dpf::kDpv1ProfileIdent);
  }
  return result;
}

int CDPSlaveNode::SendAbort(BYTE slot) {
  CDPChannelNode* channel = GetChannel();
  if (!channel) return 0xFF;
  BYTE frame[dpf::kFrameSize];
  dpf::PutDpv1Abort(frame, slot);
  return channel->Write(frame);
}

int CDPSlaveNode::SendRead(BYTE slot, BYTE dpSlot, BYTE index, BYTE length) {
  CDPChannelNode* channel = GetChannel();
  if (!channel) return 0xFF;
  BYTE frame[dpf::kFrameSize];
  dpf::PutDpv1Read(frame, slot, dpSlot, index, length);
  return channel->Write(frame);
}

int CDPSlaveNode::SendWrite(BYTE slot, BYTE dpSlot, BYTE index, const BYTE* data, BYTE length, BOOL wait) {
  CDPChannelNode* channel = GetChannel();
  if (!channel) return 0xFF;
  BYTE frame[dpf::kFrameSize];
  dpf::PutDpv1Write(frame, slot, dpSlot, index, data, length);
  const int result = channel->Write(frame);
  // The answer is awaited but not examined, so the return value says only how the sending went.
  if (wait) channel->WaitDpReport(slot, nullptr);
  return result;
}

// A missing channel gives 0 and the same message as a full slot table, so callers must test for 0
// before they store the slot.
BYTE CDPSlaveNode::TakeSlot() {
  CDPChannelNode* channel = GetChannel();
  const BYTE slot = channel ? channel->AllocRequestSlot(this) : 0;
  if (!slot) CNodeViews::PostMessageBox(kNoRequestSlot, MB_OK | MB_ICONEXCLAMATION);
  return slot;
}

// 0 and 255 both mean that no slot is held. The reference is left at 255, so a second call on the
// same variable sends nothing.
void CDPSlaveNode::EndExchange(BYTE& slot) {
  if (slot == 255 || slot == 0) {
    slot = 255;
    return;
  }
  // The Abort goes out while the slot still belongs to this slave.
  SendAbort(slot);
  if (CDPChannelNode* channel = GetChannel()) channel->FreeRequestSlot(slot);
  slot = 255;
}

void CDPSlaveNode::ReadBlocks() {
  if (!m_wIdentNumber) return;
  // A read that runs ends before the new one starts: its late answers find no slot.
  if (Reading() || m_nRequestSlot != 255) EndRead();
  Close();
  m_Entries.clear();
  m_nEntryCount = 0;
  UpdateViews();
  // The old blocks and entries are dropped before a slot is requested, so they are gone even when
  // none is free.
  const BYTE slot = TakeSlot();
  if (!slot) return;
  // Slot and step are set before Initiate is sent, because OnIndication passes an answer to the
  // read only while Reading() holds and the slot matches.
  m_nRequestSlot = slot;
  m_nReadStep = 0;
  m_bEnterable = 1;
  Initiate(slot, FALSE);
}

// Serves as the normal end of a read as well as the end after a negative answer, a short header or
// a restart. The destructor does these steps itself, without touching the views.
void CDPSlaveNode::EndRead() {
  EndExchange(m_nRequestSlot);
  m_nReadStep = kIdle;
  m_pLinkCursor = nullptr;
  UpdateViews();
}

// An indication that fits neither the running read nor the open dialog is dropped, which disposes
// of late answers.
void CDPSlaveNode::OnIndication(const BYTE* frame) {
  const BYTE slot = frame[dpf::kSlotNumber];
  if (Reading() && slot == m_nRequestSlot) {
    ReadPADirectory(frame);
    return;
  }
  if (m_pOpenDialog && m_pOpenDialog->m_nRequestSlot == slot) m_pOpenDialog->OnIndication(frame);
}

WORD CDPSlaveNode::HeaderWord(int at) const { return dpf::Word(m_DirectoryHeader + at); }

void CDPSlaveNode::ReadPADirectory(const BYTE* frame) {
  // Any negative answer ends the read; what was read stays.
  if (dpf::IsDpv1Negative(frame)) {
    EndRead();
    return;
  }
  const BYTE function = frame[dpf::kDpv1Function];
  if (function == dpf::kDpv1Initiate) {
    m_nMaxDataLength = frame[dpf::kDpv1MaxLength];
    m_wProfileIdent = dpf::Word(frame + dpf::kDpv1ProfileIdent);
    // A link is asked for its station list in slot 0. Other slaves are asked for index 0 of slot
    // 1, the directory header.
    if (IsLink()) SendRead(m_nRequestSlot, 0, dpf::kLinkListIndex, ReadLength());
    else SendRead(m_nRequestSlot, 1, 0, sizeof m_DirectoryHeader);
    return;
  }
  if (function != dpf::kDpv1Read) return;
  if (IsLink()) OnLinkAnswer(frame);
  else OnDirectoryAnswer(frame);
}

// Works in two phases: with no cursor and no children the answer is the station list, and after
// that an answer belongs to the station under the cursor.
void CDPSlaveNode::OnLinkAnswer(const BYTE* frame) {
  const BYTE* data = frame + dpf::kDpv1Data;
  const std::size_t length = dpf::Dpv1DataLength(frame);
  if (!m_pLinkCursor && !m_pFirstChild) {
    // The list of stations: each address below 0x80 is a PA station, prepended from the last.
    for (std::size_t i = length; i-- > 0;)
      if (data[i] < 0x80) AddChild(new CDPSlaveNode(data[i], 1));
    UpdateViews();
    // For list bytes 5, 0x80, 9 the children are 5 and 9, and the cursor starts at 5. An empty
    // list leaves it null, which ends the read below.
    m_pLinkCursor = dynamic_cast<CDPSlaveNode*>(m_pFirstChild);
  } else if (m_pLinkCursor) {
    // A station's record: its ident number in bytes 4-5 of an answer of 6 bytes or more.
    if (length >= dpf::kLinkStationRecord)
      m_pLinkCursor->SetIdentNumber(dpf::Word(data + dpf::kLinkStationIdent));
    // The cursor moves on even after a short record, so that station keeps ident 0 and the walk
    // continues.
    m_pLinkCursor = dynamic_cast<CDPSlaveNode*>(m_pLinkCursor->m_pNextSibling);
  }
  if (m_pLinkCursor) {
    // The index of a station's record is the station's own address.
    SendRead(m_nRequestSlot, 0, m_pLinkCursor->m_nStationAddress, ReadLength());
    return;
  }
  EndRead();
}

void CDPSlaveNode::OnDirectoryAnswer(const BYTE* frame) {
  const BYTE* data = frame + dpf::kDpv1Data;
  const std::size_t length = dpf::Dpv1DataLength(frame);
  if (m_nReadStep == kBlockStep) {
    // A block object: short ones make no node.
    if (length >= CPABlockNode::kObjectSize && m_nEntryCount < m_Entries.size()) {
      // ReadNextBlock lowered m_nEntryCount before it sent the request, so it is now the index of
      // the entry this answer belongs to.
      const auto& entry = m_Entries[m_nEntryCount];
      AddChild(new CPABlockNode(data, entry[0], entry[1]));
      UpdateViews();
    }
    ReadNextBlock();
    return;
  }
  if (m_nReadStep == 0) {
    // The directory header; one shorter than its 12 bytes ends the read.
    if (length < sizeof m_DirectoryHeader) {
      EndRead();
      return;
    }
    std::memcpy(m_DirectoryHeader, data, sizeof m_DirectoryHeader);
    m_Entries.clear();
  } else {
    // A trailing partial entry is ignored: 10 data bytes give entries at offsets 0 and 4. Growth
    // stops at kMaxEntries whatever the device sends.
    for (std::size_t at = 0; at + 4 <= length && m_Entries.size() < kMaxEntries; at += 4)
      m_Entries.push_back({data[at], data[at + 1], data[at + 2], data[at + 3]});
  }
  const WORD objects = HeaderWord(4);
  // With an object count of 2, the header's answer leads to reads of index 1 and 2, and the answer
  // at step 2 moves on to the blocks. The bound of 13 keeps the step below kBlockStep, which would
  // make a directory answer look like a block.
  if (objects < 13 && m_nReadStep < objects) {
    ++m_nReadStep;
    SendRead(m_nRequestSlot, 1, m_nReadStep, ReadLength());
    return;
  }
  // The blocks, from the header's last entry down: padding after it is never read.
  m_nReadStep = kBlockStep;
  // Limited to the entries really received, so that ReadNextBlock stays inside m_Entries.
  m_nEntryCount = static_cast<WORD>(std::min<std::size_t>(m_Entries.size(), HeaderWord(6)));
  ReadNextBlock();
}

// Stops at the number in header word 10, leaving the entries below it unread. With 5 entries and a
// 2 there, it reads entries 4, 3 and 2; as children are prepended, they end up in ascending order.
void CDPSlaveNode::ReadNextBlock() {
  if (m_nEntryCount > HeaderWord(10)) {
    --m_nEntryCount;
    const auto& entry = m_Entries[m_nEntryCount];
    SendRead(m_nRequestSlot, entry[0], entry[1], CPABlockNode::kObjectSize);
    return;
  }
  EndRead();
}

void CDPSlaveNode::ChangeAddress() {
  // This copy keeps the flag itself alive if the node is deleted during DoModal, so it can be
  // tested before any member is touched.
  const std::shared_ptr<bool> alive = m_pAlive;
  CSlaveAddressDlg dialog(m_nStationAddress);
  if (dialog.DoModal() != IDOK || !*alive) return;
  CDPChannelNode* channel = GetChannel();
  if (!channel) return;
  const BYTE target = static_cast<BYTE>(dialog.m_nAddress);
  if (target == m_nStationAddress && !dialog.m_bNoMoreChanges) return;
  BYTE frame[dpf::kFrameSize];
  dpf::PutChangeAddress(frame, m_nStationAddress, target, m_wIdentNumber, dialog.m_bNoMoreChanges != 0);
  // Only the request is sent; this node keeps its present address.
  channel->Write(frame);
}

void CDPSlaveNode::ShowMsac2() {
  CMsac2Dlg dialog(this);
  RunDialog(&dialog);
}

void CDPSlaveNode::RunDialog(CSlaveDlg* dialog) {
  // One dialog at a time gets the slave's answers; a dialog of a dialog hands them back when it ends.
  CSlaveDlg* previous = m_pOpenDialog;
  m_pOpenDialog = dialog;
  // The dialog belongs to the caller, so its m_pSlave can still be read after this node has been
  // deleted.
  dialog->DoModal();
  // The slave may have gone while the dialog was up: then it told the dialog.
  if (dialog->m_pSlave) m_pOpenDialog = previous;
}

void CDPSlaveNode::UpdateViews() {
  CNodeViews::UpdateList();
}

CPABlockNode::CPABlockNode(const BYTE* object, BYTE slot, BYTE index)
    : CBusNode(L"", IDI_KIND_BLOCK), m_nSlot(slot), m_nIndex(index) {
  // The object must hold at least kObjectSize bytes, which OnDirectoryAnswer checks before it
  // makes the node.
  std::memcpy(m_Object, object, kObjectSize);
  m_strName = pat::BlockName(m_Object[1], m_Object[2], m_Object[3]);
}

CDPSlaveNode* CPABlockNode::Slave() const { return dynamic_cast<CDPSlaveNode*>(m_pParent); }
WORD CPABlockNode::Parameters() const { return dpf::Word(m_Object + 15); }
WORD CPABlockNode::Profile() const { return dpf::Word(m_Object + 10); }

CString CPABlockNode::GetColumnText(BYTE column) {
  CString text;
  switch (column) {
    case 1: text.Format(L"%d", m_nSlot); return text;
    case 2: text.Format(L"%d", m_nIndex); return text;
    case 3: text.Format(L"%d", Parameters()); return text;
    default: return CBusNode::GetColumnText(column);
  }
}

// Opens a dialog instead of entering the node, hence FALSE on all paths. No member is touched
// after RunDialog, because the slave and its blocks may go while the dialog is up.
BOOL CPABlockNode::Expand() {
  CDPSlaveNode* slave = Slave();
  if (!slave) return FALSE;
  if (IsPhysicalBlock()) {
    CPhysicalBlockDlg dialog(slave, m_nSlot, m_nIndex);
    slave->RunDialog(&dialog);
  } else if (IsAnalogInput()) {
    CAnalogInputDlg dialog(slave, m_nSlot, m_nIndex);
    slave->RunDialog(&dialog);
  }
  return FALSE;
}

void CPABlockNode::ShowProperties() {
  CDPSlaveNode* slave = Slave();
  if (!slave) return;
  // The dialog copies the name and the object bytes, so it does not depend on this node while it
  // is open.
  CPAPropertiesDlg dialog(slave, m_nSlot, m_nIndex, m_strName, m_Object);
  slave->RunDialog(&dialog);
}

void CPABlockNode::OnContextMenu(CWnd* window, int x, int y) { TrackContextMenu(window, x, y, 5); }

UINT CPABlockNode::CanExecute(UINT id) {
  switch (id) {
    case ID_BLOCK_PARAMETER: return IsPhysicalBlock() || IsAnalogInput();
    case ID_BLOCK_PROPERTIES: return 1;
    default: return 0;
  }
}

void CPABlockNode::OnCommand(UINT id) {
  switch (id) {
    case ID_BLOCK_PARAMETER:
      if (CanExecute(id)) Expand();
      break;
    case ID_BLOCK_PROPERTIES: ShowProperties(); break;
    default: break;
  }
}

/*
 * Sends commands to the interface and pairs each with the report that answers it. A sender lists a
 * pending record, writes its frame through the driver and sleeps; the reader thread polls the
 * driver, and HandleReport finds the record by code and key, fills it and wakes the sender.
 * Live-list changes go to a queue instead, because the identify thread that empties it sends
 * commands and waits for replies itself. The device must be open before the reader starts, and the
 * reader must run for a sender to be answered. When the device is lost, the reader thread itself
 * closes it and fails the waiting senders.
 */
#include "FFH1Interface.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "kernel/threads.h"
#include "qxFDT_Trace.h"

// ---- pending replies ---------------------------------------------------------------

void CPendingReplyList::Add(SPendingReply* pReply) {
  std::lock_guard<std::mutex> g(m_lock);
  // The list holds a pointer to the sender's own record, which SendAndWait's callers keep on their
  // stack. It must be off the list before that method returns.
  m_list.push_back(pReply);
}

// All waiters of a list share one condition variable, so each wake-up rechecks the waiter's own
// record. A reply that arrives just as the time runs out still counts, because bDone is read again
// under the lock.
bool CPendingReplyList::WaitAndRemove(SPendingReply* pReply, DWORD dwTimeoutMs) {
  std::unique_lock<std::mutex> g(m_lock);
  m_changed.wait_for(g, std::chrono::milliseconds(dwTimeoutMs), [&] { return pReply->bDone; });
  // Complete and FailAll have already taken a finished record off; removing it again does nothing.
  m_list.remove(pReply);
  // Owed from here on, under the same lock: the late report cannot slip
  // between the record's removal and the debt.
  if (!pReply->bDone && m_bKeepsDebts) m_debts.emplace_back(pReply->byCode, pReply->byKey);
  return pReply->bDone;
}

// Paying or forgiving a debt wakes this wait. If the same code and key are owed twice, both
// entries must go before it returns true.
bool CPendingReplyList::WaitUntilNotOwed(BYTE byCode, BYTE byKey, DWORD dwTimeoutMs) {
  const std::pair<BYTE, BYTE> debt(byCode, byKey);
  std::unique_lock<std::mutex> g(m_lock);
  return m_changed.wait_for(g, std::chrono::milliseconds(dwTimeoutMs),
                            [&] { return std::find(m_debts.begin(), m_debts.end(), debt) == m_debts.end(); });
}

bool CPendingReplyList::Owes(BYTE byKey) {
  std::lock_guard<std::mutex> g(m_lock);
  return std::any_of(m_debts.begin(), m_debts.end(),
                     [byKey](const std::pair<BYTE, BYTE>& debt) { return debt.second == byKey; });
}

void CPendingReplyList::ForgiveDebts(BYTE byKey) {
  {
    std::lock_guard<std::mutex> g(m_lock);
    std::erase_if(m_debts, [byKey](const std::pair<BYTE, BYTE>& debt) { return debt.second == byKey; });
  }
  m_changed.notify_all();
}

void CPendingReplyList::ForgiveAllDebts() {
  {
    std::lock_guard<std::mutex> g(m_lock);
    m_debts.clear();
  }
  m_changed.notify_all();
}

// The caller holds m_lock. One report pays one entry: after two time-outs of the same code and
// key, two late reports are swallowed before a third can complete a record.
bool CPendingReplyList::PayDebtLocked(BYTE byCode, BYTE byKey) {
  auto it = std::find(m_debts.begin(), m_debts.end(), std::make_pair(byCode, byKey));
  if (it == m_debts.end()) return false;
  m_debts.erase(it);
  return true;
}

void CPendingReplyList::Remove(SPendingReply* pReply) {
  std::lock_guard<std::mutex> g(m_lock);
  m_list.remove(pReply);
}

// The reply may already have completed the record by now. That does no harm: the caller still owns
// the record, and EarliestDue no longer finds it in the list.
void CPendingReplyList::SetDue(SPendingReply* pReply, ReplyClock::time_point dueAt) {
  std::lock_guard<std::mutex> g(m_lock);
  pReply->dueAt = dueAt;
}

ReplyClock::time_point CPendingReplyList::EarliestDue() {
  std::lock_guard<std::mutex> g(m_lock);
  // The epoch lies far enough back that NextLook takes its overdue pace until the debt is paid or
  // forgiven.
  if (!m_debts.empty()) return ReplyClock::time_point{};
  // A record whose command is not yet written still has the maximum as its due time, so it does
  // not hurry the reader.
  ReplyClock::time_point earliest = ReplyClock::time_point::max();
  for (const SPendingReply* p : m_list)
    if (!p->bDone) earliest = std::min(earliest, p->dueAt);
  return earliest;
}

void CPendingReplyList::FailAll() {
  {
    std::lock_guard<std::mutex> g(m_lock);
    for (SPendingReply* p : m_list) {
      // The waiters wake as if answered, but with a status that no sender takes for success. Since
      // bDone is set, WaitAndRemove records no debt for them.
      p->byStatus = 0xFF;
      p->bDone = true;
    }
    m_list.clear();
    m_debts.clear();
  }
  m_changed.notify_all();
}

size_t CPendingReplyList::Count() {
  std::lock_guard<std::mutex> g(m_lock);
  return m_list.size();
}

// ---- the device ----------------------------------------------------------------------

CFFH1Interface::~CFFH1Interface() {
  // The identify thread goes first: it may be waiting for a reply that only the reader can
  // deliver, and with the reader gone it would sit out its time-out.
  StopIdentifyThread();
  StopReaderThread();
  CloseDevice();
}

int32_t CFFH1Interface::OpenDevice(const char* pszName, int32_t* pError) {
  if (!m_Funcs.m_pOpenDevice) return 0;
  int32_t hDevice = m_Funcs.m_pOpenDevice(pszName, pError);
  if (hDevice == 0) return 0;
  // The driver opens the device outside the lock. A handle already stored would be overwritten,
  // not closed, so CloseDevice has to come before a second open.
  std::lock_guard<std::mutex> g(m_lockDevice);
  m_hDevice = hDevice;
  return hDevice;
}

bool CFFH1Interface::IsOpen() {
  std::lock_guard<std::mutex> g(m_lockDevice);
  return m_hDevice != 0;
}

// Pins the handle for one driver call: CloseDevice waits while the user count is above zero. Each
// success needs exactly one ReleaseDevice. The lock is not held during the driver call itself, so
// a read and a write can overlap.
bool CFFH1Interface::AcquireDevice(int32_t* phDevice) {
  std::lock_guard<std::mutex> g(m_lockDevice);
  if (m_hDevice == 0) return false;
  ++m_nDeviceUsers;
  *phDevice = m_hDevice;
  return true;
}

void CFFH1Interface::ReleaseDevice() {
  std::lock_guard<std::mutex> g(m_lockDevice);
  --m_nDeviceUsers;
  m_deviceFree.notify_all();
}

// Of two concurrent callers only one gets the handle, so the driver closes it once. The wait has
// no time limit; a thread that still holds the device through AcquireDevice must not call this, or
// it would wait for itself.
bool CFFH1Interface::CloseDevice() {
  int32_t hDevice = 0;
  {
    std::unique_lock<std::mutex> g(m_lockDevice);
    hDevice = m_hDevice;
    m_hDevice = 0;  // no new user from here
    m_deviceFree.wait(g, [&] { return m_nDeviceUsers == 0; });
  }
  if (hDevice == 0) return false;
  if (m_Funcs.m_pCloseDevice) m_Funcs.m_pCloseDevice(hDevice);
  return true;
}

// For commands without a pending record, such as the link parameters, whose confirmation has its
// own flag.
bool CFFH1Interface::WriteCommand(const BYTE* pFrame) {
  if (!WriteFrame(pFrame)) return false;
  KickReader();
  return true;
}

bool CFFH1Interface::WriteFrame(const BYTE* pFrame) {
  int32_t hDevice = 0;
  if (!AcquireDevice(&hDevice)) {
    LogTraceAssertion(__FILE__, __LINE__, "0 != m_hDevice");
    return false;
  }
  int32_t nResult = m_Funcs.m_pWriteCommand ? m_Funcs.m_pWriteCommand(hDevice, pFrame) : QXFF_FAILURE;
  ReleaseDevice();
  return nResult == QXFF_OK;
}

void CFFH1Interface::KickReader() {
  {
    std::lock_guard<std::mutex> r(m_lockReader);
    // The flag keeps a kick that comes while the reader is in the driver or handling a report. A
    // bare notification would be lost then, and the reader would sleep until its next planned
    // look.
    m_bReaderKick = true;
  }
  m_readerWake.notify_all();
}

bool CFFH1Interface::SetLinkParameters(const CqxFF_BusParameter& busParameter) {
  BYTE frame[qxff::kFrameSize];
  if (FAILED(busParameter.FillLinkParameters(frame))) return false;
  {
    std::lock_guard<std::mutex> g(m_lockLink);
    // Cleared before the write: a late confirmation of an earlier call must not count for this
    // one, and clearing after the write could wipe out the new one.
    m_bLinkConfirmed = false;
  }
  if (!WriteCommand(frame)) return false;
  std::unique_lock<std::mutex> g(m_lockLink);
  bool bConfirmed = m_linkConfirmed.wait_for(g, std::chrono::milliseconds(m_Timings.dwReplyTimeout),
                                             [&] { return m_bLinkConfirmed; });
  m_bLinkConfirmed = false;
  return bConfirmed;
}

// ---- numbering -----------------------------------------------------------------------

BYTE CFFH1Interface::NewCrNumber() {
  std::lock_guard<std::mutex> g(m_lockNumbers);
  // Hands out the lowest free number. The array has 255 entries, so 254 is the highest index and
  // 255 can stand for none, which FreeCrNumber ignores.
  for (BYTE i = 0; i < 255; ++i) {
    if (m_byCrInUse[i]) continue;
    m_byCrInUse[i] = 1;
    return i;
  }
  return 255;
}

void CFFH1Interface::FreeCrNumber(BYTE byCR) {
  if (byCR >= 255) return;
  std::lock_guard<std::mutex> g(m_lockNumbers);
  m_byCrInUse[byCR] = 0;
}

BYTE CFFH1Interface::NextReference() {
  std::lock_guard<std::mutex> g(m_lockNumbers);
  // The stored value stays within 1 to 254, so the increment reaches 255 at most and is set back
  // to 1 before the byte could wrap to 0.
  if (++m_byReference > 254) m_byReference = 1;
  return m_byReference;
}

void CFFH1Interface::ResetCrNumbers() {
  {
    std::lock_guard<std::mutex> g(m_lockNumbers);
    std::memset(m_byCrInUse, 0, sizeof m_byCrInUse);
  }
  // The numbers start afresh, and so do their debts.
  m_fmsReplies.ForgiveAllDebts();
}

size_t CFFH1Interface::CrNumbersInUse() {
  std::lock_guard<std::mutex> g(m_lockNumbers);
  size_t n = 0;
  for (BYTE b : m_byCrInUse) n += b;
  return n;
}

// ---- senders -------------------------------------------------------------------------

CFFH1Interface::ESendResult CFFH1Interface::SendAndWait(CPendingReplyList& list, const BYTE* pFrame,
                                                        SPendingReply* pReply) {
  // Listed before the write, because the reader may fetch the answer before WriteFrame even
  // returns; without a record that report would be dropped.
  list.Add(pReply);
  if (!WriteFrame(pFrame)) {
    // A frame that was not written gets no answer, so the record goes without leaving a debt.
    list.Remove(pReply);
    return srNOT_WRITTEN;
  }
  // Stamped after the write: the interface cannot have sent the command
  // before it had it.
  list.SetDue(pReply, ReplyClock::now() + std::chrono::microseconds(qxff::EarliestReplyUs(pFrame)));
  // Kicked only after the due time is set. A reader woken earlier would still see the maximum and
  // could go back to its idle pace.
  KickReader();
  return list.WaitAndRemove(pReply, m_Timings.dwReplyTimeout) ? srANSWERED : srTIMED_OUT;
}

// On success the number stays with the association until FasDisconnect. On failure it has been
// given back when this returns, and the caller must not free it again.
bool CFFH1Interface::FasConnect(BYTE byCR, BYTE bySelector, BYTE byNode, WORD wParameter) {
  BYTE frame[qxff::kFrameSize];
  BuildFasConnect(frame, byCR, bySelector, byNode, wParameter);
  SPendingReply reply;
  reply.byCode = qxff::Confirmation(qxff::kFmsConnect);
  reply.byKey = byCR;
  ESendResult eResult = SendAndWait(m_fmsReplies, frame, &reply);
  if (eResult == srANSWERED && reply.byStatus == 0) return true;
  // Unanswered, the association may stand on the interface: release it
  // rather than hand the number out again.
  if (eResult == srTIMED_OUT && FasDisconnect(byCR)) return false;
  // Reached when the connect was refused or not written, or when the release after a time-out
  // could not be written. In that last case FasDisconnect has left the number in use.
  FreeCrNumber(byCR);
  return false;
}

// True means that the release was written, even if it was refused or never confirmed. On false the
// number is still taken and its debts still stand.
bool CFFH1Interface::FasDisconnect(BYTE byCR, bool bKeepNumber) {
  BYTE frame[qxff::kFrameSize];
  BuildFasRelease(frame, byCR);
  SPendingReply reply;
  reply.byCode = qxff::Confirmation(qxff::kFmsRelease);
  reply.byKey = byCR;
  if (SendAndWait(m_fmsReplies, frame, &reply) == srNOT_WRITTEN) return false;
  // Free only after the release was confirmed or its wait ended, so that
  // no late report of this association meets the number's next user. A
  // released association owes nothing: the interface confirms nothing more
  // of it.
  m_fmsReplies.ForgiveDebts(byCR);
  if (!bKeepNumber) FreeCrNumber(byCR);
  return true;
}

// The wait for an owed answer and the wait for the new reply follow each other, so a call can last
// two reply time-outs, 10 s with the default of 5000 ms. *pbWritten is also set when the owed
// answer did not come; the status is then still 0xFF, just as after a time-out.
bool CFFH1Interface::FmsReadExchange(BYTE byCR, const BYTE* pPdu, size_t nPdu, SPendingReply* pReply,
                                     bool* pbWritten) {
  *pbWritten = false;
  BYTE frame[qxff::kFrameSize];
  if (!BuildFmsRequest(frame, byCR, pPdu, nPdu)) return false;
  pReply->byCode = qxff::Confirmation(qxff::kFmsRequest);
  pReply->byKey = byCR;
  // While the answer to an earlier request of this association is owed, a
  // new one would take that answer for its own: it waits for the late
  // answer, at most a reply time-out, and otherwise fails unsent like a
  // request without answer, so that a read or write releases and opens
  // the association again.
  if (!m_fmsReplies.WaitUntilNotOwed(pReply->byCode, byCR, m_Timings.dwReplyTimeout)) {
    *pbWritten = true;
    return false;
  }
  ESendResult eResult = SendAndWait(m_fmsReplies, frame, pReply);
  *pbWritten = eResult != srNOT_WRITTEN;
  return eResult == srANSWERED && pReply->byStatus == 0;
}

namespace {
// The two read senders' outcome: the data, or the status as one byte.
bool ReadOutcome(bool bOk, bool bWritten, const SPendingReply& reply, BYTE* pbyLength, BYTE* pData) {
  if (bOk) {
    *pbyLength = reply.byLength;
    // No buffer size is passed in, so pData must have room for the data of a whole PDU.
    std::memcpy(pData, reply.data, reply.byLength);
    return true;
  }
  if (bWritten) {
    // A failed read leaves length 1 and the status, 0xFF if no answer came, or length 0 if the
    // frame was not written. Since one octet of real data also has length 1, callers must go by
    // the return value.
    pData[0] = reply.byStatus;
    *pbyLength = 1;
  }
  return false;
}
}  // namespace

bool CFFH1Interface::FasRead(BYTE byCR, WORD wIndex, BYTE* pbyLength, BYTE* pData) {
  *pbyLength = 0;
  BYTE pdu[qxff::kMaxPdu];
  size_t n = BuildReadPdu(pdu, wIndex);
  SPendingReply reply;
  bool bWritten = false;
  bool bOk = FmsReadExchange(byCR, pdu, n, &reply, &bWritten);
  return ReadOutcome(bOk, bWritten, reply, pbyLength, pData);
}

bool CFFH1Interface::FasReadWithSubindex(BYTE byCR, WORD wIndex, BYTE bySubindex, BYTE* pbyLength, BYTE* pData) {
  *pbyLength = 0;
  BYTE pdu[qxff::kMaxPdu];
  size_t n = BuildReadSubindexPdu(pdu, wIndex, bySubindex);
  SPendingReply reply;
  bool bWritten = false;
  bool bOk = FmsReadExchange(byCR, pdu, n, &reply, &bWritten);
  return ReadOutcome(bOk, bWritten, reply, pbyLength, pData);
}

// Unlike the two reads above, a failure leaves *pbyLength and pData untouched and does not pass
// the status on.
bool CFFH1Interface::FasReadOD(BYTE byCR, WORD wIndex, BYTE* pbyLength, BYTE* pData, bool bAllAttributes) {
  BYTE pdu[qxff::kMaxPdu];
  size_t n = BuildGetOdPdu(pdu, wIndex, bAllAttributes);
  SPendingReply reply;
  bool bWritten = false;
  if (!FmsReadExchange(byCR, pdu, n, &reply, &bWritten)) return false;
  *pbyLength = reply.byLength;
  std::memcpy(pData, reply.data, reply.byLength);
  return true;
}

bool CFFH1Interface::FmsWriteExchange(BYTE byCR, const BYTE* pPdu, size_t nPdu) {
  if (nPdu == 0) return false;  // too long: refused without a frame
  SPendingReply reply;
  bool bWritten = false;
  // A write is answered by the same report code as a read; only its status matters here, and any
  // returned data is dropped.
  return FmsReadExchange(byCR, pPdu, nPdu, &reply, &bWritten);
}

bool CFFH1Interface::FasWrite(BYTE byCR, WORD wIndex, size_t nLength, const BYTE* pData) {
  BYTE pdu[qxff::kMaxPdu];
  // BuildWritePdu runs while the arguments are evaluated, so pdu is filled before FmsWriteExchange
  // starts.
  return FmsWriteExchange(byCR, pdu, BuildWritePdu(pdu, wIndex, false, 0, pData, nLength));
}

bool CFFH1Interface::FasWriteWithSubindex(BYTE byCR, WORD wIndex, BYTE bySubindex, size_t nLength,
                                          const BYTE* pData) {
  BYTE pdu[qxff::kMaxPdu];
  return FmsWriteExchange(byCR, pdu, BuildWritePdu(pdu, wIndex, true, bySubindex, pData, nLength));
}

// The record's code and key are taken from the frame, so the frame must already carry a new
// reference. This list keeps no debts: the next command has another reference, and a late report
// finds no record to complete.
bool CFFH1Interface::SmCommand(const BYTE* pFrame) {
  SPendingReply reply;
  reply.byCode = qxff::Confirmation(pFrame[qxff::kCodeAt]);
  reply.byKey = pFrame[qxff::kSmReferenceAt];
  return SendAndWait(m_smReplies, pFrame, &reply) == srANSWERED && reply.byStatus == 0 && reply.byResult == 0;
}

bool CFFH1Interface::SmSetAddress(BYTE byOldNodeID, BSTR bsDeviceID, BSTR bsPdTag, BYTE byNewAddress) {
  if (byNewAddress < 16) return false;
  std::string deviceId, pdTag;
  if (!BstrToAnsi(bsDeviceID, &deviceId) || !BstrToAnsi(bsPdTag, &pdTag)) return false;
  BYTE frame[qxff::kFrameSize];
  // The reference is spent even when the builder refuses a text that is too long; the gap in the
  // sequence does not matter.
  if (!BuildSmAddressCommand(frame, qxff::kSmSetAddress, byNewAddress, byOldNodeID, NextReference(), pdTag, deviceId))
    return false;
  return SmCommand(frame);
}

bool CFFH1Interface::SmClearAddress(BYTE byNode, BSTR bsDeviceID, BSTR bsPdTag) {
  std::string deviceId, pdTag;
  if (!BstrToAnsi(bsDeviceID, &deviceId) || !BstrToAnsi(bsPdTag, &pdTag)) return false;
  BYTE frame[qxff::kFrameSize];
  if (!BuildSmAddressCommand(frame, qxff::kSmClearAddress, 0, byNode, NextReference(), pdTag, deviceId)) return false;
  return SmCommand(frame);
}

bool CFFH1Interface::SmEnableNode(BYTE byNode) {
  BYTE frame[qxff::kFrameSize];
  BuildSmEnableNode(frame, byNode, NextReference());
  return SmCommand(frame);
}

// Can return false with the tag and device ID already filled in, when the station answered but
// ReadStationInfo failed. OnLiveListMessage lists the station with whatever was obtained.
bool CFFH1Interface::SmIdentify(BYTE byNode, SSlaveProp* pProp) {
  if (!pProp) {
    LogTraceAssertion(__FILE__, __LINE__, "0 != pProp");
    return false;
  }
  BYTE frame[qxff::kFrameSize];
  BuildSmIdentify(frame, byNode, NextReference());
  SPendingReply reply;
  reply.byCode = qxff::Confirmation(qxff::kSmIdentify);
  reply.byKey = frame[qxff::kSmReferenceAt];
  if (SendAndWait(m_identifyReplies, frame, &reply) != srANSWERED || reply.byStatus != 0) return false;
  pProp->bsPdTag = AnsiToBstr(reply.pdTag);
  pProp->bsDeviceID = AnsiToBstr(reply.deviceId);
  return ReadStationInfo(byNode, pProp);
}

// ---- the report reader ---------------------------------------------------------------

bool CFFH1Interface::StartReaderThread() {
  std::lock_guard<std::mutex> g(m_lockThreads);
  // A reader that ended by itself after losing the device is still joinable, so StopReaderThread
  // must be called before a new one can start.
  if (m_reader.joinable()) return true;
  {
    std::lock_guard<std::mutex> r(m_lockReader);
    // Reset before the thread exists; otherwise it would see the stop request of the previous run
    // and end at once.
    m_bReaderStop = false;
  }
  try {
    m_reader = std::thread([this] { ReaderThread(); });
  } catch (...) {
    return false;
  }
  return true;
}

// The thread object is moved out under the lock and joined without it. Two callers thus cannot
// join the same thread, and the reader can still take m_lockThreads in HandleDeviceLost while it
// is being waited for. It must not be called on the reader thread, which cannot join itself.
void CFFH1Interface::StopReaderThread() {
  std::thread reader;
  {
    std::lock_guard<std::mutex> g(m_lockThreads);
    reader.swap(m_reader);
  }
  if (!reader.joinable()) return;
  {
    std::lock_guard<std::mutex> r(m_lockReader);
    m_bReaderStop = true;
  }
  m_readerWake.notify_all();
  reader.join();
}

void CFFH1Interface::ReaderThread() {
  BYTE frame[qxff::kFrameSize];
  for (;;) {
    {
      std::lock_guard<std::mutex> r(m_lockReader);
      if (m_bReaderStop) return;
    }
    std::memset(frame, 0, sizeof frame);
    int32_t hDevice = 0;
    if (!AcquireDevice(&hDevice)) return;  // closed by the worker
    int32_t nResult = m_Funcs.m_pReadReport(hDevice, frame);
    ReleaseDevice();
    if (nResult == QXFF_OK) {
      HandleReport(frame);
      // Reads on without a pause until the driver has no more reports, so a burst is emptied in
      // one go.
      continue;
    }
    // A failed interface, and a handle the driver no longer knows, are a
    // lost interface; any other failure is waited out like no report.
    if (nResult == QXFF_FAILURE || nResult == QXFF_BAD_ARGUMENT) {
      HandleDeviceLost();
      return;
    }
    if (nResult != QXFF_NO_REPORT) LogTraceAssertion(__FILE__, __LINE__, "!\"ReadReport error!\"");
    // Worked out before the reader lock is taken, since NextLook locks the pending lists. A kick
    // in between is not lost: the wait checks the flag first.
    const ReplyClock::time_point next = NextLook(ReplyClock::now());
    std::unique_lock<std::mutex> r(m_lockReader);
    m_readerWake.wait_until(r, next, [&] { return m_bReaderStop || m_bReaderKick; });
    m_bReaderKick = false;
  }
}

// Idle, one look per 10 ms. A written command is looked for at once (the
// interface answers some itself), then not before its reply can have come
// over the wire; from then on one look per octet's wire time for as long as
// the longest reply takes, so that the host adds little to the link's own
// time, and after that, or while a late reply is owed, one per millisecond.
ReplyClock::time_point CFFH1Interface::NextLook(ReplyClock::time_point now) {
  using std::chrono::microseconds;
  constexpr microseconds kIdle(10000), kOverdue(1000), kOctet(qxff::kWireOctetUs);
  constexpr microseconds kLongestReply(qxff::kMaxPdu * qxff::kWireOctetUs);
  const ReplyClock::time_point due =
      std::min({m_fmsReplies.EarliestDue(), m_smReplies.EarliestDue(), m_identifyReplies.EarliestDue()});
  if (due == ReplyClock::time_point::max()) return now + kIdle;
  // Capped at the idle step so that live-list changes are still noticed during a long wait: a
  // reply due in 25 ms gives a look in 10 ms, one due in 4 ms a look in 4 ms.
  if (due > now) return std::min(due, now + kIdle);
  // At the due time the difference is 0 and the octet step applies; it lasts for the wire time of
  // kMaxPdu octets.
  return now + (now - due < kLongestReply ? kOctet : kOverdue);
}

// Runs on the reader thread and must not wait for a reply, which only this thread could deliver.
// The lambdas given to Complete run under the list's lock, so they only copy fields. The copy is
// needed because the reader clears and reuses its frame for the next report.
void CFFH1Interface::HandleReport(const BYTE* pFrame) {
  const BYTE byCode = pFrame[qxff::kCodeAt];
  switch (byCode) {
    case qxff::kSetLinkParametersCon: {
      if (pFrame[qxff::kStatusAt] != qxff::kStatusOk) LogTraceAssertion(__FILE__, __LINE__, "0 == lmc.result");
      {
        std::lock_guard<std::mutex> g(m_lockLink);
        m_bLinkConfirmed = true;
      }
      m_linkConfirmed.notify_all();
      break;
    }
    case qxff::kLiveListChange: {
      {
        std::lock_guard<std::mutex> g(m_lockIdentify);
        // Only queued here, because identifying a station sends commands and waits for their
        // answers.
        m_identifyQueue.emplace_back(pFrame[qxff::kChangeNodeAt], pFrame[qxff::kChangeFlagsAt]);
      }
      m_identifyWake.notify_all();
      break;
    }
    case qxff::kSmSetAddressCon:
    case qxff::kSmClearAddressCon:
    case qxff::kSmEnableNodeCon:
      m_smReplies.Complete(byCode, pFrame[qxff::kSmReferenceAt], [pFrame](SPendingReply& r) {
        r.byStatus = pFrame[qxff::kStatusAt];
        r.byNode = pFrame[qxff::kSmNodeAt];
        r.byResult = pFrame[qxff::kSmResultAt];
      });
      break;
    case qxff::kSmIdentifyCon:
      m_identifyReplies.Complete(byCode, pFrame[qxff::kSmReferenceAt], [pFrame](SPendingReply& r) {
        r.byStatus = pFrame[qxff::kStatusAt];
        r.byNode = pFrame[qxff::kSmNodeAt];
        r.pdTag = ReadFrameText(pFrame + qxff::kSmPdTagAt);
        r.deviceId = ReadFrameText(pFrame + qxff::kSmDeviceIdAt);
      });
      break;
    case qxff::kFmsConnectCon:
    case qxff::kFmsReleaseCon:
    case qxff::kFmsResponse:
      m_fmsReplies.Complete(byCode, pFrame[qxff::kCrAt], [pFrame, byCode](SPendingReply& r) {
        r.byStatus = pFrame[qxff::kStatusAt];
        // Connect and release confirmations take only the status; byLength stays 0.
        if (byCode != qxff::kFmsResponse) return;
        r.byLength = static_cast<BYTE>(qxff::PduLength(pFrame));
        std::memcpy(r.data, pFrame + qxff::kPduAt, r.byLength);
      });
      break;
    default:
      LogTraceAssertion(__FILE__, __LINE__, "!\"unhandled function code!\"");
      break;
  }
}

// The channel is marked aborted before anything else, so that no connect
// goes on over an interface that is going; senders then fail at once.
void CFFH1Interface::HandleDeviceLost() {
  if (m_pOwner) m_pOwner->OnInterfaceLosing();
  // Closed before the lists are failed. A sender lists its record before it writes, so one whose
  // frame got out is found by FailAll, and a later one fails in WriteFrame. In the reverse order a
  // sender could slip in between and wait out its time-out.
  CloseDevice();
  m_fmsReplies.FailAll();
  m_smReplies.FailAll();
  m_identifyReplies.FailAll();
  // Comes after FailAll, as the identify thread may be waiting for a reply and the join would last
  // as long. The reader thread is not stopped here because this runs on it.
  StopIdentifyThread();
  ResetCrNumbers();
  if (m_pOwner) m_pOwner->OnInterfaceLost();
}

// ---- the identify thread and the live list -------------------------------------------

bool CFFH1Interface::StartIdentifyThread() {
  std::lock_guard<std::mutex> g(m_lockThreads);
  if (m_identify.joinable()) return true;
  {
    std::lock_guard<std::mutex> q(m_lockIdentify);
    m_bIdentifyQuit = false;
    // Drops what an earlier run left over. Changes queued before this call are lost too, so the
    // identify thread has to start before the reader.
    m_identifyQueue.clear();
  }
  try {
    m_identify = std::thread([this] { IdentifyThread(); });
  } catch (...) {
    return false;
  }
  return true;
}

// The quit flag goes ahead of queued messages, which stay unhandled. A message already in work is
// finished first, so the join can last as long as its exchanges. It must not be called from
// OnLiveListReport, which runs on the thread to be joined.
void CFFH1Interface::StopIdentifyThread() {
  std::thread identify;
  {
    std::lock_guard<std::mutex> g(m_lockThreads);
    identify.swap(m_identify);
  }
  if (!identify.joinable()) return;
  {
    std::lock_guard<std::mutex> q(m_lockIdentify);
    m_bIdentifyQuit = true;
  }
  m_identifyWake.notify_all();
  identify.join();
}

void CFFH1Interface::IdentifyThread() {
  for (;;) {
    std::pair<BYTE, BYTE> message;
    {
      std::unique_lock<std::mutex> q(m_lockIdentify);
      m_identifyWake.wait(q, [&] { return m_bIdentifyQuit || !m_identifyQueue.empty(); });
      if (m_bIdentifyQuit) return;
      message = m_identifyQueue.front();
      m_identifyQueue.pop_front();
    }
    // Handled without the queue lock, so the reader can go on queueing. One message at a time in
    // order of arrival keeps a station's departure behind its appearance.
    OnLiveListMessage(message.first, message.second);
  }
}

void CFFH1Interface::OnLiveListMessage(BYTE byNode, BYTE byFlags) {
  auto listed = [byNode](std::list<SSlaveProp>& live) {
    for (auto it = live.begin(); it != live.end(); ++it)
      if (it->byNodeAddress == byNode) return it;
    return live.end();
  };
  if (byFlags & qxff::kStationAppeared) {
    // A station already listed is not identified again and does not restart the quiet time.
    bool bListed = WithLiveList([&](std::list<SSlaveProp>& live) { return listed(live) != live.end(); });
    if (!bListed) {
      SSlaveProp prop;
      prop.byNodeAddress = byNode;
      // Counted from the arrival, before the slow identification, so a topology scan sees at once
      // that the list is not quiet. Departures do not touch the time.
      TouchLiveList();
      SmIdentify(byNode, &prop);  // a station that does not answer stays without tags
      WithLiveList([&](std::list<SSlaveProp>& live) {
        // Looked up again because the list was unlocked during the identification.
        if (listed(live) == live.end()) live.push_back(std::move(prop));
        return 0;
      });
    }
  } else {
    WithLiveList([&](std::list<SSlaveProp>& live) {
      auto it = listed(live);
      if (it != live.end()) live.erase(it);
      return 0;
    });
  }
  // The owner is told after each message, even if the list did not change.
  if (m_pOwner) m_pOwner->OnLiveListReport();
}

// Returns a copy so that a scan can talk to the stations for as long as it needs without holding
// the live-list lock.
std::vector<SSlaveProp> CFFH1Interface::SnapshotLiveList() {
  std::lock_guard<std::mutex> g(m_lockLiveList);
  return std::vector<SSlaveProp>(m_liveList.begin(), m_liveList.end());
}

void CFFH1Interface::ClearLiveList() {
  std::lock_guard<std::mutex> g(m_lockLiveList);
  m_liveList.clear();
}

// With the last change at 0xFFFFFF00 and the tick now at 0x100, the difference is 0x200, or 512
// ms. Before the first arrival the stored tick is 0, so the time since system start is compared.
bool CFFH1Interface::IsLiveListQuiet(DWORD dwQuietMs) const {
  const DWORD dwElapsed = GetTickCount() - m_dwLastChange.load();  // unsigned: right across the wrap
  return dwElapsed >= dwQuietMs;
}

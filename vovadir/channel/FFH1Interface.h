// The channel's side of the FF H1 interface: the bound driver library, the
// open device, the senders with their pending replies, the report reader
// and the identify thread that keeps the live list, and the readers of a
// station's directories.
//
// Threads: the channel's worker opens, closes and runs the scans; the
// identify thread identifies stations; the reader thread reads reports and
// completes pending replies. Neither service thread makes a COM call: what
// the channel must hear from them goes through IFFH1InterfaceOwner, whose
// channel posts it to its worker.
//
// Locks, never nested but in this order: the live-list lock, then one
// pending-list lock or the numbering lock or the device lock. No lock is
// held while a sender waits for its reply or talks to the bus.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "FFH1Frames.h"
#include "FFH1ScanData.h"
#include "qxFFdllFunc.h"
#include "qxFF_BusParameter.h"

// One VFD of a station: its tag and the address the channel opens it at
// (node address high, DL selector of its VCR low).
struct SVfdEntry {
  CComBSTR bsTag;
  WORD wAddress = 0;
};

// One live-list entry.
struct SSlaveProp {
  BYTE byInUse = 0;
  BYTE byNodeAddress = 0;
  BYTE byLinkId = 0;
  CComBSTR bsPdTag;     // null until identified
  CComBSTR bsDeviceID;  // null until identified
  std::vector<SVfdEntry> vecVfds;
};

// How long the interface's exchanges wait. The defaults are the system's;
// tests shorten them.
struct SFFH1Timings {
  DWORD dwReplyTimeout = 5000;    // every confirmation, the link parameters
  DWORD dwVcrRetryDelay = 1000;   // before the VCR list is read again
  DWORD dwStartupStep = 500;      // between two start-up progress steps
  DWORD dwQuietTime = 10000;      // the live list's calm before a topology scan
  DWORD dwQuietPoll = 500;        // how often the scan looks again
  DWORD dwFmsRetryPause = 3000;   // between releasing an association and opening it again
  DWORD dwVfdSearchPause = 5000;  // after each look for a VFD in the live list
  DWORD dwReleasePause = 100;     // after the management VFD was asked for a VFD's address
};

// At most this many VFD entries of a station's directory are read: a
// device's count drives the loop, each read may wait a reply time-out.
#define FFH1_MAX_VFD_ENTRIES 32u
// At most this many VCR entries are looked through.
#define FFH1_MAX_VCR_ENTRIES 128u
// The directory index used when a station's OD header cannot be read.
#define FFH1_DEFAULT_DIRECTORY 256

class IFFH1InterfaceOwner {
 public:
  virtual ~IFFH1InterfaceOwner() = default;
  // On the identify thread after every arrival or departure report.
  virtual void OnLiveListReport() = 0;
  // On the reader thread when the interface is lost, before anything else.
  virtual void OnInterfaceLosing() = 0;
  // On the reader thread once the device is closed, pending senders woken,
  // the identify thread ended and the numbering cleared.
  virtual void OnInterfaceLost() = 0;
};

using ReplyClock = std::chrono::steady_clock;

// One outstanding command's reply.
struct SPendingReply {
  // The earliest moment the reply can be read (its command's write and the
  // wire time of both frames); max until the command is written.
  ReplyClock::time_point dueAt = ReplyClock::time_point::max();
  BYTE byCode = 0;  // the report code that completes it
  BYTE byKey = 0;   // CR number (FMS) or reference (SM)
  BYTE byStatus = 0xFF;
  BYTE byNode = 0;
  BYTE byResult = 0xFF;
  BYTE byLength = 0;
  BYTE data[qxff::kMaxPdu] = {};
  std::string pdTag;
  std::string deviceId;
  bool bDone = false;
};

// Pending replies of one kind in the order they were sent, with their lock.
// A list that keeps debts remembers each reply whose sender gave up (code
// and key) as owed: the late report, when it comes, pays the debt and
// completes nothing, since a report names only its key and would otherwise
// be taken by the next record of that key.
class CPendingReplyList {
 public:
  explicit CPendingReplyList(bool bKeepsDebts = false) : m_bKeepsDebts(bKeepsDebts) {}
  void Add(SPendingReply* pReply);
  // Waits until the reply came or the time is up, then takes the record
  // off the list whatever happened; true when it came.
  bool WaitAndRemove(SPendingReply* pReply, DWORD dwTimeoutMs);
  void Remove(SPendingReply* pReply);
  // The record's command was written: its reply can be read from then on.
  void SetDue(SPendingReply* pReply, ReplyClock::time_point dueAt);
  // The earliest due of the replies waited for; a reply still owed counts
  // as long overdue (the epoch); max when nothing is awaited.
  ReplyClock::time_point EarliestDue();
  // Waits at most that long until no reply of that code and key is owed;
  // true when none is.
  bool WaitUntilNotOwed(BYTE byCode, BYTE byKey, DWORD dwTimeoutMs);
  // True while any reply of the key is owed.
  bool Owes(BYTE byKey);
  // Forgets every debt of the key (its association was released), or all.
  void ForgiveDebts(BYTE byKey);
  void ForgiveAllDebts();
  // Completes the oldest record waiting for that code and key; false when
  // none waits (a late or repeated report) or the report pays a debt.
  template <class Fill>
  bool Complete(BYTE byCode, BYTE byKey, Fill fill) {
    {
      std::lock_guard<std::mutex> g(m_lock);
      if (PayDebtLocked(byCode, byKey)) {
        m_changed.notify_all();
        return false;
      }
      auto it = m_list.begin();
      while (it != m_list.end() && ((*it)->bDone || (*it)->byCode != byCode || (*it)->byKey != byKey)) ++it;
      if (it == m_list.end()) return false;
      fill(**it);
      (*it)->bDone = true;
      m_list.erase(it);
    }
    // Woken after the lock is free, the sender does not block on it again.
    m_changed.notify_all();
    return true;
  }
  // Wakes every waiter with no reply (status 0xFF) and forgets every debt.
  void FailAll();
  size_t Count();

 private:
  bool PayDebtLocked(BYTE byCode, BYTE byKey);

  const bool m_bKeepsDebts;
  std::mutex m_lock;
  std::condition_variable m_changed;
  std::list<SPendingReply*> m_list;
  std::vector<std::pair<BYTE, BYTE>> m_debts;  // code, key
};

class CFFH1Interface {
 public:
  explicit CFFH1Interface(IFFH1InterfaceOwner* pOwner) : m_pOwner(pOwner) {}
  // Stops both threads and closes the device.
  ~CFFH1Interface();
  CFFH1Interface(const CFFH1Interface&) = delete;
  CFFH1Interface& operator=(const CFFH1Interface&) = delete;

  SFFDriverFuncs m_Funcs;
  SFFH1Timings m_Timings;

  // ---- the device ----
  // Opens by name; the handle, or 0 with the driver's code in *pError.
  int32_t OpenDevice(const char* pszName, int32_t* pError);
  bool IsOpen();
  // Closes once no sender uses the device; false when it was not open.
  bool CloseDevice();
  bool StartIdentifyThread();
  bool StartReaderThread();
  // Each ends its thread and joins it; nothing when it does not run.
  void StopIdentifyThread();
  void StopReaderThread();
  // Sends the link parameters and waits for their confirmation; false on
  // a refused write or no confirmation in time.
  bool SetLinkParameters(const CqxFF_BusParameter& busParameter);

  // ---- numbering ----
  BYTE NewCrNumber();  // 0..254, 255 when none is free
  void FreeCrNumber(BYTE byCR);
  BYTE NextReference();  // 2, 3 .. 254, 1, 2 ..
  // Frees every CR number (the interface was closed, lost or reopened).
  void ResetCrNumbers();
  size_t CrNumbersInUse();

  // ---- senders: each waits at most the reply time-out ----
  bool WriteCommand(const BYTE* pFrame);
  bool FasConnect(BYTE byCR, BYTE bySelector, BYTE byNode, WORD wParameter);
  // Releases the association; the number is free again unless bKeepNumber
  // holds it for the caller, who opens the association again.
  bool FasDisconnect(BYTE byCR, bool bKeepNumber = false);
  bool FasRead(BYTE byCR, WORD wIndex, BYTE* pbyLength, BYTE* pData);
  bool FasReadWithSubindex(BYTE byCR, WORD wIndex, BYTE bySubindex, BYTE* pbyLength, BYTE* pData);
  bool FasReadOD(BYTE byCR, WORD wIndex, BYTE* pbyLength, BYTE* pData, bool bAllAttributes);
  // True while an answer of the association is owed (its sender gave up).
  bool FmsAnswerOwed(BYTE byCR) { return m_fmsReplies.Owes(byCR); }
  bool FasWrite(BYTE byCR, WORD wIndex, size_t nLength, const BYTE* pData);
  bool FasWriteWithSubindex(BYTE byCR, WORD wIndex, BYTE bySubindex, size_t nLength, const BYTE* pData);
  bool SmSetAddress(BYTE byOldNodeID, BSTR bsDeviceID, BSTR bsPdTag, BYTE byNewAddress);
  bool SmClearAddress(BYTE byNode, BSTR bsDeviceID, BSTR bsPdTag);
  bool SmEnableNode(BYTE byNode);
  // Identifies the station and reads its VFD list into *pProp.
  bool SmIdentify(BYTE byNode, SSlaveProp* pProp);

  // ---- reports (the reader thread; public for the tests) ----
  void HandleReport(const BYTE* pFrame);
  void HandleDeviceLost();
  // When the reader looks again after a look that found no report.
  ReplyClock::time_point NextLook(ReplyClock::time_point now);

  // ---- the live list ----
  std::vector<SSlaveProp> SnapshotLiveList();
  void ClearLiveList();
  // True once the live list has had no arrival for that long (a monotonic
  // tick, compared across its wrap).
  bool IsLiveListQuiet(DWORD dwQuietMs) const;
  void TouchLiveList() { m_dwLastChange = GetTickCount(); }
  template <class F>
  auto WithLiveList(F f) {
    std::lock_guard<std::mutex> g(m_lockLiveList);
    return f(m_liveList);
  }

  // ---- directory readers (FFH1Directory.cpp) ----
  bool ReadStationInfo(BYTE byNode, SSlaveProp* pProp);
  bool ReadMibDirectory(BYTE byCR, BYTE byNode, BSTR bsTag, WORD* pwAddress);
  bool ReadOdHeader(BYTE byCR, WORD* pwIndex);
  bool ReadVfdIdentification(BYTE byCR, BSTR bsTag, BSTR* pbsLine);
  bool ReadResourceBlockInfo(BYTE byCR, const SSlaveProp& prop, FFH1ScanIdentification* pEntry);
  bool ReadDeviceVfds(const SSlaveProp* pProp, FFH1ScanIdentification* pEntry);
  // The device elements of a topology scan, one per station of the copy
  // that has a readable VFD (the management VFD "MIB" is not asked),
  // formatted from the device template; progress(i) comes before station i.
  std::wstring ScanDevices(const std::vector<SSlaveProp>& live, BSTR bsDeviceTemplate,
                           const std::function<void(size_t)>& progress);

  // Counts for the tests.
  size_t PendingCount() { return m_fmsReplies.Count() + m_smReplies.Count() + m_identifyReplies.Count(); }

 private:
  bool AcquireDevice(int32_t* phDevice);
  void ReleaseDevice();
  // Sends the frame with a pending record of that list; true when the
  // reply came (its outcome in *pReply).
  enum ESendResult { srNOT_WRITTEN, srTIMED_OUT, srANSWERED };
  ESendResult SendAndWait(CPendingReplyList& list, const BYTE* pFrame, SPendingReply* pReply);
  // Writes without waking the reader; false when the driver refused.
  bool WriteFrame(const BYTE* pFrame);
  // A command was written: the reader looks for its reply now.
  void KickReader();

  bool FmsReadExchange(BYTE byCR, const BYTE* pPdu, size_t nPdu, SPendingReply* pReply, bool* pbWritten);
  bool FmsWriteExchange(BYTE byCR, const BYTE* pPdu, size_t nPdu);
  bool SmCommand(const BYTE* pFrame);

  void ReaderThread();
  void IdentifyThread();
  void OnLiveListMessage(BYTE byNode, BYTE byFlags);

  // Directory helpers.
  bool FindVfdReference(BYTE byCR, WORD wDirectory, BSTR bsTag, DWORD* pdwReference);
  bool FindOrWriteVcr(BYTE byCR, BYTE byNode, DWORD dwReference, WORD* pwAddress);
  bool ReadResourceBlockIndex(BYTE byCR, WORD* pwIndex);
  bool ReadLengthCoded(BYTE byCR, WORD wIndex, BYTE byLength, BYTE* pValue);

  IFFH1InterfaceOwner* m_pOwner;

  std::mutex m_lockDevice;
  std::condition_variable m_deviceFree;
  int32_t m_hDevice = 0;
  int m_nDeviceUsers = 0;

  std::mutex m_lockNumbers;
  BYTE m_byCrInUse[255] = {};
  BYTE m_byReference = 1;

  CPendingReplyList m_fmsReplies{true};  // a CR number's late reports are owed
  CPendingReplyList m_smReplies;
  CPendingReplyList m_identifyReplies;

  std::mutex m_lockLink;
  std::condition_variable m_linkConfirmed;
  bool m_bLinkConfirmed = false;

  std::mutex m_lockThreads;  // the thread objects
  std::thread m_reader;
  std::thread m_identify;

  std::mutex m_lockReader;
  std::condition_variable m_readerWake;
  bool m_bReaderStop = false;
  bool m_bReaderKick = false;  // a command was written: look for its reply now

  std::mutex m_lockIdentify;
  std::condition_variable m_identifyWake;
  std::deque<std::pair<BYTE, BYTE>> m_identifyQueue;
  bool m_bIdentifyQuit = false;

  std::mutex m_lockLiveList;
  std::list<SSlaveProp> m_liveList;
  std::atomic<DWORD> m_dwLastChange{0};
};

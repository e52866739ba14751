// The channel's test world: a fake DTM that owns the channel (its binding,
// state, messages, storage state and audit trail, served on an apartment of
// its own and logged with the stand-ins), the stand-in frame and device DTM,
// a work object that plays the worker's later layers (opening the interface,
// the request executors), the request documents, and the trace log read
// back.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "FFH1Channel.h"
#include "frame/StandInDevice.h"
#include "frame/StandInFrame.h"
#include "support/build_paths.h"
#include "support/wait_until.h"
#include "toolkit/toolkit_test_support.h"

namespace qxtest {

// ---- the fake DTM --------------------------------------------------------------

class CFakeDtmObject;

class CFakeDtm {
 public:
  explicit CFakeDtm(std::shared_ptr<qxframe::CCallLog> log, const std::wstring& systemTag = L"DTM-1");
  ~CFakeDtm();
  IUnknown* Object() const { return m_spObject; }
  qxframe::CPeer& Peer() { return *m_peer; }
  qxframe::CApartment& Apartment() { return m_peer->Apartment(); }
  void SetState(EqxFdtDtmState eState);
  EqxFdtDtmState State() const;
  DWORD StorageState() const;
  // The DTM's parameter values (IqxFdtParameterHandler4, values only).
  void SetParameter(DWORD dwId, const CComVariant& vValue);
  CComVariant Parameter(DWORD dwId) const;
  // The translation the DTM hands out (null: none).
  void SetTranslation(IqxFdtTranslation* pTranslation);

 private:
  std::shared_ptr<qxframe::CPeer> m_peer;
  CComPtr<IUnknown> m_spObject;
  CFakeDtmObject* m_pObject = nullptr;
};

// ---- the worker's later layers, played by the test ---------------------------------

struct SHandledRequest {
  UINT nKind = 0;
  std::wstring key;
  DWORD dwThread = 0;
  DWORD dwTransactType = 0;          // of a transaction
  std::wstring commReference;        // of the request's connection
  bool bCallback = false;            // the worker had a callback for it
};

class CTestWork : public IFFH1ChannelWork {
 public:
  CTestWork();
  ~CTestWork() override;

  HRESULT InitializeInterface(CFFH1Channel& channel) override;
  HRESULT UninitializeInterface(CFFH1Channel& channel) override;
  // Connect: the connection enters the table and gets its response;
  // transaction: a response naming the request; disconnect: removed and
  // answered; abort: removed.
  HRESULT HandleRequest(CFFH1Channel& channel, UINT nKind, baseRequestInfo* pRequestInfo,
                        IFdtCommunicationEvents* pCallback) override;
  HRESULT HandleScanRequest(CFFH1Channel& channel, UINT nKind, baseRequestInfo* pRequestInfo,
                            IDtmEvents* pEventSink) override;

  std::vector<SHandledRequest> Handled();
  bool WaitForHandled(size_t nCount, DWORD dwTimeoutMs);
  // Until nCount requests have been handled to their end.
  bool WaitForFinished(int nCount, DWORD dwTimeoutMs);

  std::atomic<HRESULT> m_hrInitialize{S_OK};
  std::atomic<HRESULT> m_hrUninitialize{S_OK};
  std::atomic<int> m_nInitialize{0};
  std::atomic<int> m_nUninitialize{0};
  std::atomic<DWORD> m_dwInitializeThread{0};
  std::atomic<DWORD> m_dwUninitializeThread{0};
  // While set, InitializeInterface and HandleRequest wait (at most 10 s)
  // for m_hRelease; m_hHeld is set when one waits.
  std::atomic<bool> m_bHoldInitialize{false};
  std::atomic<bool> m_bHoldRequests{false};
  HANDLE m_hRelease = nullptr;
  HANDLE m_hHeld = nullptr;
  std::atomic<int> m_nRequestsFinished{0};

 private:
  void Hold(bool bHold);

  std::mutex m_lock;
  std::condition_variable m_changed;
  std::vector<SHandledRequest> m_handled;
};

// ---- documents -----------------------------------------------------------------

std::wstring ConnectDocument();
std::wstring SmIdentifyDocument(const std::wstring& commRef);
std::wstring FmsReadDocument(const std::wstring& commRef);
std::wstring DisconnectDocument(const std::wstring& commRef);
std::wstring AbortDocument(const std::wstring& commRef);
// The communication reference a connect response names.
std::wstring CommReferenceOf(const std::string& response);
std::wstring NewInvokeId();
std::wstring SchemaFolder();

// ---- the trace log -------------------------------------------------------------

// Opens the trace log into a folder of its own with the switch bits given;
// Lines closes it and reads it back.
class CTraceCapture {
 public:
  explicit CTraceCapture(DWORD dwFlags);
  ~CTraceCapture();
  std::vector<std::string> Lines();
  // The lines that contain the text.
  std::vector<std::string> LinesWith(const std::string& text);

 private:
  TempFolder m_folder;
  bool m_bOpen = false;
  std::vector<std::string> m_lines;
};

// ---- the fixture ---------------------------------------------------------------

class ChannelTest : public RegistryTest {
 public:
  void SetUp() override;
  void TearDown() override;

  // Creates, binds and (unless told not to) enables the channel.
  void MakeChannel(bool bEnable = true);
  HRESULT OnDtm(const std::function<HRESULT()>& fn);
  HRESULT Enable();
  HRESULT End(VARIANT_BOOL* pvbResult);
  // Makes the channel that opens its interface itself, with short waits
  // (the quiet time as the test needs it), and enables it.
  HRESULT EnableOwnInterface(DWORD dwQuietTime);
  // Waits until that many stations are listed, each identified.
  bool WaitForIdentified(size_t nStations);
  // Connects the device; the communication reference from its response.
  std::wstring Connect(qxframe::CStandInDevice& device);
  std::wstring ConnectedReference(const std::wstring& invokeId);
  // A response of that method for the invoke id, waited for at most 5 s.
  bool WaitForResponse(const std::string& what, const std::wstring& invokeId, qxframe::SCallEntry* pEntry = nullptr);
  size_t ResponsesFor(const std::wstring& invokeId);

  std::shared_ptr<qxframe::CCallLog> m_log;
  std::unique_ptr<qxframe::CStandInFrame> m_frame;
  std::unique_ptr<CFakeDtm> m_dtm;
  std::unique_ptr<qxframe::CStandInDevice> m_device;
  std::shared_ptr<CTestWork> m_work;
  bool m_bUseWork = true;  // false: the channel binds the driver library itself
  CComPtr<IqxFdtBaseChannel> m_spChannel;
  CComPtr<IFdtCommunication> m_spCommunication;
  CFFH1Channel* m_pChannel = nullptr;  // held by m_spChannel
};

std::string Narrow(const std::wstring& text);

// The segment most tests open, and the serial number of its interface.
inline const std::string kDefaultSegment = SourceDir() + "/sim/segments/default.seg";
inline constexpr char kSerial[] = "1000001";

// What every request document starts with: the declaration and the root's namespaces.
inline constexpr wchar_t kDocumentHead[] =
    L"<?xml version=\"1.0\"?>\n<FDT xmlns=\"x-schema:FdtFFH1CommunicationSchema.xml\"\n"
    L"    xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\"\n"
    L"    xmlns:fftypes=\"x-schema:FdtFFDataTypesSchema.xml\"\n"
    L"    xmlns:fms=\"x-schema:FdtFFFmsSchema.xml\">\n";

}  // namespace qxtest

// A channel class of the tests' own, registered in the process under its
// CLSID so that the container creates it as it creates any channel: it logs
// every call of the container into the test's log ("channel:<name>") and
// answers as its channel's switches say. Further classes add
// IqxFdtProcessChannel, lack IFdtChannel, or serve IFdtChannel alone.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "atl/atlbase.h"
#include "atl/atlcom.h"
#include "frame/CallLog.h"
#include "qxFDT_FdtInterfaces.h"
#include "qxFDT_Interfaces.h"

namespace qxtest {

QX_DEFINE_GUID(CLSID_TestChannel, "6D3E1C52-0B7A-4F4E-9C21-5A8E3D7F1B02");
QX_DEFINE_GUID(CLSID_TestChannelWithoutFdt, "6D3E1C52-0B7A-4F4E-9C21-5A8E3D7F1B03");
QX_DEFINE_GUID(CLSID_TestProcessChannel, "6D3E1C52-0B7A-4F4E-9C21-5A8E3D7F1B04");
QX_DEFINE_GUID(CLSID_TestFdtOnlyChannel, "6D3E1C52-0B7A-4F4E-9C21-5A8E3D7F1B05");

// How the channel of one name answers.
struct STestChannelAnswers {
  HRESULT hrEnable = S_OK;
  HRESULT hrEnd = S_OK;
  bool bEnded = true;
  HRESULT hrMessage = S_OK;
  HRESULT hrSetChannelId = S_OK;
  LONG lModuleIndex = -1;  // a process channel's module slot
};

// What all test channels share: the log and the answers by name.
struct STestChannelWorld {
  std::mutex lock;
  std::shared_ptr<qxframe::CCallLog> log;
  std::map<std::wstring, STestChannelAnswers> answers;
  STestChannelAnswers Answers(const std::wstring& name) {
    std::lock_guard<std::mutex> g(lock);
    auto it = answers.find(name);
    return it == answers.end() ? STestChannelAnswers() : it->second;
  }
  static STestChannelWorld& Get() {
    static STestChannelWorld world;
    return world;
  }
};

class ATL_NO_VTABLE CTestChannel : public CComObjectRootEx<CComMultiThreadModel>,
                                   public ATL::IDispatchImpl<IFdtChannel>,
                                   public ATL::IDispatchImpl<IqxFdtBaseChannel>,
                                   public IPersistStreamInit {
 public:
  BEGIN_COM_MAP(CTestChannel)
    COM_INTERFACE_ENTRY(IFdtChannel)
    COM_INTERFACE_ENTRY2(IDispatch, IFdtChannel)
    COM_INTERFACE_ENTRY(IqxFdtBaseChannel)
    COM_INTERFACE_ENTRY(IPersistStreamInit)
  END_COM_MAP()

  // ---- IFdtChannel ----
  STDMETHOD(GetChannelPath)(BSTR*) override { return E_NOTIMPL; }
  STDMETHOD(GetChannelParameters)(BSTR, BSTR, BSTR*) override { return E_NOTIMPL; }
  STDMETHOD(SetChannelParameters)(BSTR, BSTR, BSTR, VARIANT_BOOL*) override { return E_NOTIMPL; }

  // ---- IqxFdtBaseChannel ----
  STDMETHOD(GetChannelState)(VARIANT*) override { return E_NOTIMPL; }
  STDMETHOD(SetDtm)(IUnknown* pDtm) override {
    Log("SetDtm", pDtm ? "dtm" : "null");
    return S_OK;
  }
  STDMETHOD(SetContainer)(IUnknown* pContainer) override {
    Log("SetContainer", pContainer ? "container" : "null");
    return S_OK;
  }
  STDMETHOD(SetChannelId)(BSTR bsChannelId) override {
    std::wstring name(bsChannelId ? bsChannelId : L"", SysStringLen(bsChannelId));
    HRESULT hr = STestChannelWorld::Get().Answers(name).hrSetChannelId;
    if (SUCCEEDED(hr)) {
      std::lock_guard<std::mutex> g(m_lock);
      m_name = name;
    }
    Log("SetChannelId", qxframe::Narrow(bsChannelId));
    return hr;
  }
  STDMETHOD(EndCommunication)(VARIANT_BOOL* pvbResult) override {
    STestChannelAnswers answers = Answers();
    *pvbResult = answers.bEnded ? VARIANT_TRUE : VARIANT_FALSE;
    Log("EndCommunication", answers.bEnded ? "TRUE" : "FALSE");
    return answers.hrEnd;
  }
  STDMETHOD(EnableCommunication)() override {
    Log("EnableCommunication", "");
    return Answers().hrEnable;
  }
  STDMETHOD(ChannelMessage)(VARIANT vMessage, VARIANT vData) override {
    Log("ChannelMessage", qxframe::Describe(vMessage) + "|" + qxframe::Describe(vData));
    return Answers().hrMessage;
  }
  STDMETHOD(PostChannelMessage)(VARIANT vMessage, VARIANT vData) override {
    Log("PostChannelMessage", qxframe::Describe(vMessage) + "|" + qxframe::Describe(vData));
    return S_OK;
  }
  STDMETHOD(GetString)(DWORD, BSTR*) override { return E_NOTIMPL; }
  STDMETHOD(GetLanguageId)(DWORD*) override { return E_NOTIMPL; }
  STDMETHOD(GetDtmSystemTag)(BSTR*) override { return E_NOTIMPL; }

  // ---- IPersistStreamInit ----
  STDMETHOD(GetClassID)(CLSID* pClassID) override {
    *pClassID = CLSID_TestChannel;
    return S_OK;
  }
  STDMETHOD(IsDirty)() override { return S_FALSE; }
  STDMETHOD(Load)(IStream*) override { return E_NOTIMPL; }
  STDMETHOD(Save)(IStream*, BOOL) override { return E_NOTIMPL; }
  STDMETHOD(GetSizeMax)(ULARGE_INTEGER*) override { return E_NOTIMPL; }
  STDMETHOD(InitNew)() override {
    Log("InitNew", "");
    return S_OK;
  }

 protected:
  STestChannelAnswers Answers() {
    std::lock_guard<std::mutex> g(m_lock);
    return STestChannelWorld::Get().Answers(m_name);
  }
  void Log(const std::string& what, const std::string& args) {
    std::shared_ptr<qxframe::CCallLog> log;
    {
      std::lock_guard<std::mutex> g(STestChannelWorld::Get().lock);
      log = STestChannelWorld::Get().log;
    }
    if (!log) return;
    qxframe::SCallEntry entry;
    {
      std::lock_guard<std::mutex> g(m_lock);
      entry.who = "channel:" + qx::WideToUtf8(m_name);
    }
    entry.what = "channel::" + what;
    entry.args = args;
    entry.dwCallerThread = entry.dwRunThread = GetCurrentThreadId();
    log->Finish(log->Begin(entry), S_OK, "");
  }

  std::mutex m_lock;
  std::wstring m_name;
};

// A channel that also serves IqxFdtProcessChannel and keeps no data of its
// own: it logs its initialisation and reports the module slot its answers
// give.
class ATL_NO_VTABLE CTestProcessChannel : public CTestChannel, public ATL::IDispatchImpl<IqxFdtProcessChannel> {
 public:
  BEGIN_COM_MAP(CTestProcessChannel)
    COM_INTERFACE_ENTRY(IqxFdtProcessChannel)
    COM_INTERFACE_ENTRY_CHAIN(CTestChannel)
  END_COM_MAP()
  STDMETHOD(InitProcessChannel)(BSTR bsInitString, VARIANT vParID) override {
    Log("InitProcessChannel", qxframe::Narrow(bsInitString) + "|" + qxframe::Describe(vParID));
    return S_OK;
  }
  STDMETHOD(GetModuleIndex)(LONG* plModuleIndex) override {
    *plModuleIndex = Answers().lModuleIndex;
    return S_OK;
  }
  STDMETHOD(Load)(IStream*) override { return S_OK; }
  STDMETHOD(Save)(IStream*, BOOL) override { return S_OK; }
};

// An FDT channel without the toolkit's channel interface.
class ATL_NO_VTABLE CTestFdtOnlyChannel : public CComObjectRootEx<CComMultiThreadModel>,
                                          public ATL::IDispatchImpl<IFdtChannel> {
 public:
  BEGIN_COM_MAP(CTestFdtOnlyChannel)
    COM_INTERFACE_ENTRY(IFdtChannel)
    COM_INTERFACE_ENTRY(IDispatch)
  END_COM_MAP()
  STDMETHOD(GetChannelPath)(BSTR*) override { return E_NOTIMPL; }
  STDMETHOD(GetChannelParameters)(BSTR, BSTR, BSTR*) override { return E_NOTIMPL; }
  STDMETHOD(SetChannelParameters)(BSTR, BSTR, BSTR, VARIANT_BOOL*) override { return E_NOTIMPL; }
};

// A channel that is no FDT channel.
class ATL_NO_VTABLE CTestChannelWithoutFdt : public CComObjectRootEx<CComMultiThreadModel>,
                                             public ATL::IDispatchImpl<IqxFdtBaseChannel> {
 public:
  BEGIN_COM_MAP(CTestChannelWithoutFdt)
    COM_INTERFACE_ENTRY(IqxFdtBaseChannel)
  END_COM_MAP()
  STDMETHOD(GetChannelState)(VARIANT*) override { return E_NOTIMPL; }
  STDMETHOD(SetDtm)(IUnknown*) override { return S_OK; }
  STDMETHOD(SetContainer)(IUnknown*) override { return S_OK; }
  STDMETHOD(SetChannelId)(BSTR) override { return S_OK; }
  STDMETHOD(EndCommunication)(VARIANT_BOOL*) override { return S_OK; }
  STDMETHOD(EnableCommunication)() override { return S_OK; }
  STDMETHOD(ChannelMessage)(VARIANT, VARIANT) override { return S_OK; }
  STDMETHOD(PostChannelMessage)(VARIANT, VARIANT) override { return S_OK; }
  STDMETHOD(GetString)(DWORD, BSTR*) override { return E_NOTIMPL; }
  STDMETHOD(GetLanguageId)(DWORD*) override { return E_NOTIMPL; }
  STDMETHOD(GetDtmSystemTag)(BSTR*) override { return E_NOTIMPL; }
};

// A class object for a class of the tests, registered in the process.
template <class T>
class ATL_NO_VTABLE CTestClassFactory : public CComObjectRootEx<CComMultiThreadModel>, public IClassFactory {
 public:
  BEGIN_COM_MAP(CTestClassFactory)
    COM_INTERFACE_ENTRY(IClassFactory)
  END_COM_MAP()
  STDMETHOD(CreateInstance)(IUnknown* pUnkOuter, REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (pUnkOuter) return CLASS_E_NOAGGREGATION;
    CComObject<T>* pObject = nullptr;
    HRESULT hr = CComObject<T>::CreateInstance(&pObject);
    if (FAILED(hr)) return hr;
    CComPtr<IUnknown> spHold(pObject->GetUnknown());
    return pObject->QueryInterface(riid, ppv);
  }
  STDMETHOD(LockServer)(BOOL) override { return S_OK; }
};

// Registers class T under clsid in the process for the scope.
template <class T>
class CRegisteredTestClass {
 public:
  explicit CRegisteredTestClass(REFCLSID clsid) {
    CComObject<CTestClassFactory<T>>* pFactory = nullptr;
    if (FAILED(CComObject<CTestClassFactory<T>>::CreateInstance(&pFactory))) return;
    CComPtr<IUnknown> spFactory(pFactory->GetUnknown());
    CoRegisterClassObject(clsid, spFactory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &m_dwCookie);
  }
  ~CRegisteredTestClass() {
    if (m_dwCookie) CoRevokeClassObject(m_dwCookie);
  }
  CRegisteredTestClass(const CRegisteredTestClass&) = delete;
  CRegisteredTestClass& operator=(const CRegisteredTestClass&) = delete;
  bool Ok() const { return m_dwCookie != 0; }

 private:
  DWORD m_dwCookie = 0;
};

}  // namespace qxtest

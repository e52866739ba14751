// The DTM's functions as the frame sees them: the function list inside the
// functions document for every user level and operation phase, the element
// of every kind of entry, the function-call documents, the ActiveX
// information, the documentation (also as a control names it), the
// applications, function requests, private dialogs, an added device DTM and
// the trace of a refused request.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "dtm_test_support.h"
#include "support/temp_folder.h"

namespace qxdtmtest {
namespace {

// The five elements of this DTM's function list, in table order.
const std::string kFunctionList =
    "<Function \tlabel =\"About ...\" \tfdt:name =\"About ...\" \thelp =\"Show information about DTM.\" \thasGUI =\"1\" "
    "\tfunctionId =\"5\" \tprintable=\"1\" \tresizable=\"0\"> \t<Status \ttoggle =\"0\" \tchecked =\"0\" "
    "\tenabled =\"1\" \thidden =\"0\" \tseparator =\"0\" /> </Function>"
    "<Function \tlabel =\"Device List\" \tfdt:name =\"Device List\" \thelp =\"Show devices and child DTMs.\" "
    "\thasGUI =\"1\" \tfunctionId =\"3\" \tprintable=\"1\" \tresizable=\"1\"> \t<Status \ttoggle =\"0\" "
    "\tchecked =\"0\" \tenabled =\"1\" \thidden =\"0\" \tseparator =\"0\" /> </Function>"
    "<Function \tlabel =\"Set Slave Address\" \tfdt:name =\"Set Slave Address\" "
    "\thelp =\"Change address of FF field device.\" \thasGUI =\"1\" \tfunctionId =\"2\" \tprintable=\"1\" "
    "\tresizable=\"1\"> \t<Status \ttoggle =\"0\" \tchecked =\"0\" \tenabled =\"1\" \thidden =\"1\" "
    "\tseparator =\"0\" /> </Function>"
    "<StandardFunction \tfdt:name =\"Configuration\" \thelp =\"Configure DTM settings.\" \tfunctionId =\"1\" "
    "\tprintableStandardFunction=\"1\" \tresizableStandardFunction=\"1\"> \t<Status \ttoggle =\"0\" "
    "\tchecked =\"0\" \tenabled =\"1\" \thidden =\"0\" \tseparator =\"0\" /> "
    "\t<appId:ApplicationId applicationId=\"fdtConfiguration\"/> </StandardFunction>"
    "<Function \tlabel =\"Set DTM address\" \tfdt:name =\"Set DTM address\" "
    "\thelp =\"Set the address of a child DTM.\" \thasGUI =\"1\" \tfunctionId =\"4\" \tprintable=\"1\" "
    "\tresizable=\"1\"> \t<Status \ttoggle =\"0\" \tchecked =\"0\" \tenabled =\"1\" \thidden =\"1\" "
    "\tseparator =\"0\" /> </Function>";

// The list is inserted unchanged between the fixed head and tail, so tabs, blanks and attribute
// order all count when a test compares the result. A single blank as the list gives the document
// without functions: the head's two tabs, that blank, then the tail with its own leading blank.
std::string FunctionsDocument(const std::string& list) {
  return "<?xml version=\"1.0\"?> <FDT xmlns          =\"x-schema:DTMFunctionsSchema.xml\" "
         "\t xmlns:fdt      =\"x-schema:FDTDataTypesSchema.xml\" \t xmlns:appId =\"x-schema:FDTApplicationIdSchema.xml\"> "
         "\t<Functions \t\tlabel    =\"Functions\" \t\tfdt:name =\"\" \t\thelp     =\"\" \t> \t\t" +
         list + " \t</Functions> </FDT>";
}

// The id is written in decimal and is not checked against the function list. A test can therefore
// ask for function 9, which this DTM's list does not contain, with a document that differs from a
// valid call only in the number.
std::string CallDocument(int id) {
  return "<?xml version=\"1.0\"?> <FDT \txmlns\t\t=\"x-schema:DTMFunctionCallSchema.xml\" "
         "\txmlns:func\t=\"x-schema:DTMFunctionsSchema.xml\" \txmlns:appId\t=\"x-schema:FDTApplicationIdSchema.xml\" "
         "\txmlns:ops\t=\"x-schema:FDTOperationPhaseSchema.xml\"> \t<FDTFunctionCall func:functionId=\"" +
         std::to_string(id) + "\"/> </FDT>";
}

// The BSTR comes back by value, so a temporary passed straight into a call lives until the end of
// that full expression and frees itself.
CComBSTR Wide(const std::string& text) { return CComBSTR(qx::Utf8ToWide(text).c_str()); }

// The phase goes into the attribute unescaped, so it must not contain a quote, an ampersand or an
// angle bracket.
CComBSTR PhaseDocument(const char* phase) {
  return Wide(std::string("<?xml version=\"1.0\"?><FDT xmlns=\"x-schema:FDTOperationPhaseSchema.xml\" operationPhase=\"") +
              phase + "\"/>");
}

// A control that tells which parameters it documents (information item
// 16), handed out by a class factory under a CLSID of the test's own.
class ATL_NO_VTABLE CDocumentingControl : public ATL::CComObjectRootEx<ATL::CComMultiThreadModel>,
                                          public ATL::IDispatchImpl<IqxFdtActiveXInfo> {
 public:
  // QueryInterface answers from this map alone. A request for IDispatch gets E_NOINTERFACE,
  // although the class has the IDispatch methods through IDispatchImpl.
  BEGIN_COM_MAP(CDocumentingControl)
    COM_INTERFACE_ENTRY(IqxFdtActiveXInfo)
  END_COM_MAP()

  STDMETHOD(GetActiveXInformation)(VARIANT vId, VARIANT* pvValue) override {
    if (!pvValue) return E_POINTER;
    VariantInit(pvValue);
    // Counted before the id is looked at, so questions about other information items count too.
    // The count of 1 that the test expects therefore means that one GetDocumentation asks the
    // control a single question in all.
    ++m_nAsked;
    // Type and value must both match: a 16 passed as VT_UI4 is answered S_FALSE. The result is
    // already VT_EMPTY at this point, so a refused caller gets a VARIANT it can clear.
    if (vId.vt != VT_I4 || vId.lVal != 16) return S_FALSE;
    // VariantCopy duplicates an array or a string, so the caller owns its own copy and the test
    // may replace m_vAnswer between two questions.
    return VariantCopy(pvValue, &m_vAnswer);
  }
  STDMETHOD(SetActiveXInformation)(VARIANT, VARIANT) override { return S_FALSE; }
  STDMETHOD(SetContainer)(IUnknown*) override { return S_OK; }

  // The control owns what is stored here. That includes an array set by hand through vt and
  // parray: the CComVariant frees it on the next assignment or when the control is destroyed.
  CComVariant m_vAnswer;
  int m_nAsked = 0;
};

// CreateInstance makes nothing new. Every call hands out another reference to the one control the
// test prepared, which is how the test can set the answer beforehand and read the number of
// questions afterwards.
class ATL_NO_VTABLE CDocumentingControlFactory : public ATL::CComObjectRootEx<ATL::CComMultiThreadModel>,
                                                 public IClassFactory {
 public:
  BEGIN_COM_MAP(CDocumentingControlFactory)
    COM_INTERFACE_ENTRY(IClassFactory)
  END_COM_MAP()

  STDMETHOD(CreateInstance)(IUnknown* pOuter, REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // An outer object has to be known when the inner one is constructed. The control exists
    // already, so aggregation is refused.
    if (pOuter) return CLASS_E_NOAGGREGATION;
    return m_spControl->QueryInterface(riid, ppv);
  }
  STDMETHOD(LockServer)(BOOL) override { return S_OK; }

  // Must be set before COM can reach the factory, because CreateInstance uses it without a check.
  // It keeps the control alive as long as the factory lives.
  CComPtr<IUnknown> m_spControl;
};

// {6C1F3B0E-2D4A-4E55-9A31-0B7D5E2F8C41}
const CLSID kDocumentingControl = {0x6c1f3b0e, 0x2d4a, 0x4e55, {0x9a, 0x31, 0x0b, 0x7d, 0x5e, 0x2f, 0x8c, 0x41}};

// Run brings the DTM to dsRUNNING and fills idtm_, which Functions needs. A test that looks at the
// time before dsRUNNING leaves Run out and has to assign idtm_ itself before it calls Functions.
class FunctionsTest : public DtmTest {
 protected:
  // The DTM running with the frame's environment, at a user level.
  void Run(const wchar_t* level = L"operator") {
    // The environment comes first, then the state, then the user level. The ASSERTs below leave
    // only this helper when they fail: the test body goes on, possibly with an empty idtm_.
    GiveEnvironment(false);
    ASSERT_EQ(S_OK, base_->SetDTMState(dsRUNNING));
    ASSERT_EQ(S_OK, dtm_->CheckUserLevel(CComVariant(level)));
    idtm_ = CComQIPtr<IDtm>(base_);
    Settle();
  }
  std::string Functions(const char* phase, HRESULT* phr = nullptr) {
    CComBSTR document;
    HRESULT hr = idtm_->GetFunctions(PhaseDocument(phase), &document);
    // The HRESULT is passed on only when the caller asks for it; otherwise the test has just the
    // text to judge by.
    if (phr) *phr = hr;
    return qxframe::Narrow(document);
  }
  bool Parses(BSTR document) {
    CComPtr<IXMLDOMDocument2> doc;
    VARIANT_BOOL parsed = VARIANT_FALSE;
    // SUCCEEDED also accepts S_FALSE, so the success code alone would not prove a parsed document.
    // The parsed flag has to be true as well.
    return SUCCEEDED(dtm_->LoadXMLDocument(document, &doc, &parsed)) && parsed;
  }
  CComQIPtr<IDtm> idtm_;
};

TEST(FunctionFilter, AnEntryIsListedFromItsLevelUpAndInEveryPhaseOfItsMask) {
  SqxFdtFunctionInfo entry{};
  entry.m_dwMinUserLevel = 4;
  // The mask is 3, and the minimum level is 4. Phase 2 passes at level 8 because 2 & 3 is not
  // zero; phase 4 fails because 4 & 3 is 0. Phase 0 passes at level 4 although it shares no bit
  // with the mask, so it works as "no phase given".
  entry.m_dwOperationPhaseMask = 1 | 2;
  struct {
    DWORD level;
    DWORD phase;
    DWORD excluded;
    bool listed;
  } const cases[] = {
      {1, 0, 0, false}, {2, 1, 0, false}, {4, 0, 0, true}, {4, 1, 0, true},  {8, 2, 0, true},
      {8, 3, 0, true},  {8, 4, 0, false}, {8, 8, 0, false}, {4, 1, 1, false},
  };
  for (const auto& c : cases) {
    // One entry serves all the cases, so the exclusion is set again each time. The last case has a
    // level and a phase that pass on their own and is refused by the exclusion alone.
    entry.m_dwExcluded = c.excluded;
    EXPECT_EQ(c.listed, qxfdt_detail::IsListed(entry, c.level, c.phase)) << c.level << "/" << c.phase;
  }
}

// One element per kind of entry, byte for byte: the status bits, the
// separator, documents with the container's folder and without their
// optional parts, groups, standard-function groups; an unknown application
// code or kind fails the entry.
TEST_F(FunctionsTest, EveryKindOfEntryHasItsElement) {
  // The flags 0x0E have bit 0 clear and bits 1 to 3 set; the element shows this as enabled 0 and
  // toggle, checked and hidden 1. The text stops inside the separator attribute, so each case adds
  // its own 0 or 1: eFunction 0, eSeparator 1.
  const std::string status =
      "<Status \ttoggle =\"1\" \tchecked =\"1\" \tenabled =\"0\" \thidden =\"1\" \tseparator =\"";
  struct Case {
    LONG kind;
    LONG application;
    BYTE flags;
    const wchar_t* program;
    const wchar_t* mime;
    HRESULT result;
    std::string element;
  };
  // The application code matters only to standard functions and standard groups: 8 becomes
  // fdtObserve and 5 becomes fdtDiagnosis, while 0, 13 and 99 fail. The begin kinds yield only an
  // opening tag and the end kinds only the closing one, so a group is well-formed only when its
  // entries are paired in the table.
  const Case cases[] = {
      {eFunction, 0, 0x0E, nullptr, nullptr, S_OK,
       "<Function \tlabel =\"L&lt;\" \tfdt:name =\"N\" \thelp =\"H\" \thasGUI =\"0\" \tfunctionId =\"40\" "
       "\tprintable=\"1\" \tresizable=\"0\"> \t" + status + "0\" /> </Function>"},
      {eSeparator, 0, 0x0E, nullptr, nullptr, S_OK,
       "<Function \tlabel =\"L&lt;\" \tfdt:name =\"N\" \thelp =\"H\" \thasGUI =\"0\" \tfunctionId =\"40\" "
       "\tprintable=\"1\" \tresizable=\"0\"> \t" + status + "1\" /> </Function>"},
      {eStandardFunction, 8, 0x0E, nullptr, nullptr, S_OK,
       "<StandardFunction \tfdt:name =\"N\" \thelp =\"H\" \tfunctionId =\"40\" \tprintableStandardFunction=\"1\" "
       "\tresizableStandardFunction=\"0\"> \t" + status +
           "0\" /> \t<appId:ApplicationId applicationId=\"fdtObserve\"/> </StandardFunction>"},
      {eStandardFunction, 0, 0x01, nullptr, nullptr, E_FAIL, ""},
      {eStandardFunction, 99, 0x01, nullptr, nullptr, E_FAIL, ""},
      {eDocument, 0, 0x01, L"viewer", L"application/pdf", S_OK,
       "<Document \tlabel=\"L&lt;\" \thelp=\"H\" \tpath=\"/docs/manual.pdf\"> \t<OpenWith programName=\"viewer\" />"
       "<MimeType mime-type=\"application/pdf\" /> </Document>"},
      {eDocument, 0, 0x01, nullptr, nullptr, S_OK,
       "<Document \tlabel=\"L&lt;\" \thelp=\"H\" \tpath=\"/docs/manual.pdf\"> \t </Document>"},
      {eBeginGroup, 0, 0x01, nullptr, nullptr, S_OK, "<Functions \tlabel=\"L&lt;\" \tfdt:name=\"N\" \thelp=\"H\"> "},
      {eEndGroup, 0, 0x01, nullptr, nullptr, S_OK, "</Functions>"},
      {eBeginStandardGroup, 5, 0x01, nullptr, nullptr, S_OK,
       "<StandardFunctions \tfdt:name=\"N\" \thelp=\"H\"> <appId:ApplicationId applicationId=\"fdtDiagnosis\"/> "},
      {eBeginStandardGroup, 13, 0x01, nullptr, nullptr, E_FAIL, ""},
      {eEndStandardGroup, 0, 0x01, nullptr, nullptr, S_OK, "</StandardFunctions>"},
      {eNothing, 0, 0x01, nullptr, nullptr, E_FAIL, ""},
      {10, 0, 0x01, nullptr, nullptr, E_FAIL, ""},
  };
  // Both spellings of the folder must give the path /docs/manual.pdf, so the slash is added only
  // where it is not already there.
  for (const wchar_t* folder : {L"/docs", L"/docs/"}) {
    dtm_->m_bsDocumentDirectory = folder;
    for (const Case& c : cases) {
      // A fresh zeroed entry for each case keeps one case's fields out of the next. Its zeros also
      // give the hasGUI 0 and resizable 0 in the expected elements.
      SqxFdtFunctionInfo entry{};
      entry.m_nFuncType = c.kind;
      entry.m_nApplicationId = c.application;
      entry.m_nFunctionId = 40;
      entry.m_byStatus = c.flags;
      // The element says printable 1 for this 7, so the number itself is not copied into the
      // attribute.
      entry.m_dwPrintable = 7;
      entry.m_pszDocumentPath = L"manual.pdf";
      entry.m_pszProgramName = c.program;
      entry.m_pszMimeType = c.mime;
      CComBSTR element;
      // The label is given as "L<" and is expected as "L&lt;", so the method itself does the
      // escaping and its callers pass plain text.
      EXPECT_EQ(c.result,
                dtm_->GetFuncListEntryString(entry, CComBSTR(L"L<"), CComBSTR(L"N"), CComBSTR(L"H"), &element))
          << c.kind << "/" << c.application;
      // A failed entry leaves the BSTR null, which is compared as the empty text of its case.
      EXPECT_EQ(c.element, element.m_str ? qxframe::Narrow(element) : "") << c.kind;
    }
  }
  SqxFdtFunctionInfo entry{};
  // The element of an end of group uses none of the three texts, so this refusal is about the null
  // result pointer.
  entry.m_nFuncType = eEndGroup;
  EXPECT_EQ(E_POINTER, dtm_->GetFuncListEntryString(entry, nullptr, nullptr, nullptr, nullptr));
}

// Every entry of this DTM is for every level and phase: the same five
// elements, in a document the schemas accept.
TEST_F(FunctionsTest, TheFunctionListIsTheSameFiveElementsForEveryLevelAndPhase) {
  Run();
  for (const wchar_t* level : {L"observer", L"operator", L"maintenance", L"planningEngineer"}) {
    ASSERT_EQ(S_OK, dtm_->CheckUserLevel(CComVariant(level)));
    for (const char* phase : {"notSupported", "engineering", "commissioning", "runtime", "service"}) {
      // Starts as a failure, so the check below passes only if Functions really stored the call's
      // result.
      HRESULT hr = E_FAIL;
      const std::string document = Functions(phase, &hr);
      EXPECT_EQ(S_OK, hr);
      EXPECT_EQ(FunctionsDocument(kFunctionList), document) << qxframe::Narrow(CComBSTR(level)) << "/" << phase;
      EXPECT_TRUE(Parses(Wide(document)));
    }
  }
}

TEST_F(FunctionsTest, FunctionsBeforeRunningAreAnEmptyDocumentAndAnUnknownPhaseKeepsThePrevious) {
  GiveEnvironment(false);
  // Run is left out here because it would already set dsRUNNING, so the interface is fetched by
  // hand.
  idtm_ = CComQIPtr<IDtm>(base_);
  HRESULT hr = S_OK;
  // Before dsRUNNING the caller still gets a complete document, together with S_FALSE. A frame
  // that looks only at the text sees a DTM without functions, not an error.
  EXPECT_EQ(FunctionsDocument(" "), Functions("engineering", &hr));
  EXPECT_EQ(S_FALSE, hr);
  ASSERT_EQ(S_OK, base_->SetDTMState(dsRUNNING));
  // Called for its effect: it stores "runtime" as the phase value 4. The unknown phase "later"
  // then has something to leave unchanged, and the list is still answered with S_OK.
  Functions("runtime");
  EXPECT_EQ(4u, dtm_->m_dwOperationPhase.load());
  CComBSTR unknownPhase;
  EXPECT_EQ(S_OK, idtm_->GetFunctions(Wide("<FDT operationPhase=\"later\"/>"), &unknownPhase));
  EXPECT_EQ(FunctionsDocument(kFunctionList), qxframe::Narrow(unknownPhase));
  EXPECT_EQ(4u, dtm_->m_dwOperationPhase.load());
  // A null or ill-formed phase document is another case than an unknown phase: it gives S_FALSE
  // and no document at all. A null result pointer gives E_INVALIDARG, not the E_POINTER that other
  // calls in these tests return.
  CComBSTR none;
  EXPECT_EQ(S_FALSE, idtm_->GetFunctions(nullptr, &none));
  EXPECT_EQ(S_FALSE, idtm_->GetFunctions(Wide("<FDT"), &none));
  EXPECT_EQ(nullptr, none.m_str);
  EXPECT_EQ(E_INVALIDARG, idtm_->GetFunctions(PhaseDocument("runtime"), nullptr));
}

TEST_F(FunctionsTest, ADisabledFunctionChangesOnlyItsStatusAndTheFrameHearsOfIt) {
  Run();
  CComQIPtr<IqxFdtActiveXContainer> container(base_);
  ASSERT_EQ(S_OK, container->SetActiveXEnable(3, FALSE));
  Settle();
  EXPECT_EQ(1u, log_->Find("IDtmEvents::OnFunctionChanged").size());
  std::string expected = kFunctionList;
  // The searched text begins with functionId 3, because the status part alone also occurs in other
  // entries and the first match would belong to "About ...".
  const std::string enabledDeviceList =
      "\tfunctionId =\"3\" \tprintable=\"1\" \tresizable=\"1\"> \t<Status \ttoggle =\"0\" \tchecked =\"0\" "
      "\tenabled =\"1\"";
  const size_t at = expected.find(enabledDeviceList);
  ASSERT_NE(std::string::npos, at);
  // The searched text ends with the digit and a closing quote, so size minus 2 is the position of
  // the digit: the 1 of enabled becomes 0, and every other byte must stay as it was.
  expected.replace(at + enabledDeviceList.size() - 2, 1, "0");
  EXPECT_EQ(FunctionsDocument(expected), Functions("engineering"));
  // No entry has the id 77, so there is nothing to enable and the call fails.
  EXPECT_EQ(E_FAIL, container->SetActiveXEnable(77, TRUE));
}

TEST_F(FunctionsTest, FunctionCallDocumentsAreWrittenExactlyAndReadBack) {
  Run();
  CComQIPtr<IDtmActiveXInformation> information(base_);
  for (int id : {1, 2, 3, 4, 5}) {
    CComBSTR call;
    ASSERT_EQ(S_OK, dtm_->CreateFunctionCallDoc(id, &call));
    EXPECT_EQ(CallDocument(id), qxframe::Narrow(call));
    // Set to -1 before each call, so an output that was never written cannot pass for one of the
    // ids 1 to 5.
    LONG read = -1;
    ASSERT_EQ(S_OK, dtm_->GetFunctionIdFromFunctionCall(call, &read));
    EXPECT_EQ(id, read);
  }
  LONG read = -1;
  EXPECT_EQ(E_FAIL, dtm_->GetFunctionIdFromFunctionCall(Wide("<FDT"), &read));
  EXPECT_EQ(E_POINTER, dtm_->CreateFunctionCallDoc(3, nullptr));
}

TEST_F(FunctionsTest, TheProgIdAndClassIdOfAFunctionsControl) {
  // The empty value name means the default value of the key, which is where COM looks up the CLSID
  // of a ProgID.
  SetString(L"Software\\Classes\\QxFF_VovaDIR.DeviceList\\CLSID", L"", L"{D496C927-FB88-45CC-BF65-D6862956BA71}");
  Run();
  CComQIPtr<IDtmActiveXInformation> information(base_);
  CComBSTR progId;
  ASSERT_EQ(S_OK, information->GetActiveXProgId(Wide(CallDocument(3)), &progId));
  EXPECT_EQ("QxFF_VovaDIR.DeviceList", qxframe::Narrow(progId));
  CComBSTR guid;
  ASSERT_EQ(S_OK, information->GetActiveXGuid(Wide(CallDocument(3)), &guid));
  EXPECT_EQ("{D496C927-FB88-45CC-BF65-D6862956BA71}", qxframe::Narrow(guid));
  CComBSTR none;
  EXPECT_EQ(S_FALSE, information->GetActiveXGuid(Wide(CallDocument(2)), &none)) << "its ProgID is not registered";
  // Function 9 is not in the table, so even the ProgID is missing. The BSTR stays null through
  // both refusals, so a caller has nothing to free.
  EXPECT_EQ(S_FALSE, information->GetActiveXProgId(Wide(CallDocument(9)), &none));
  EXPECT_EQ(nullptr, none.m_str);
}

TEST_F(FunctionsTest, DocumentationNeedsMoreThanAnObserverAndTheConfiguredStates) {
  Run(L"observer");
  CComQIPtr<IDtmDocumentation> documentation(base_);
  CComBSTR document;
  EXPECT_EQ(S_FALSE, documentation->GetDocumentation(Wide(CallDocument(3)), &document)) << "dsRUNNING";
  EXPECT_EQ(nullptr, document.m_str);
  // In dsRUNNING both the state and the level stood against the request. With the state now right,
  // the second refusal can come only from the observer level.
  ASSERT_EQ(S_OK, base_->SetDTMState(dsCONFIGURED));
  EXPECT_EQ(S_FALSE, documentation->GetDocumentation(Wide(CallDocument(3)), &document));
  EXPECT_EQ("", qxframe::Narrow(document));
  // The level is still observer, yet the answer is E_POINTER and not S_FALSE: the pointer is
  // checked before the level.
  EXPECT_EQ(E_POINTER, documentation->GetDocumentation(Wide(CallDocument(3)), nullptr));
}

// The documented parameters with names and values escaped; the document
// is one the schemas accept.
TEST_F(FunctionsTest, TheDocumentationOfAFunctionListsItsParametersEscaped) {
  Run();
  ASSERT_EQ(S_OK, base_->SetDTMState(dsCONFIGURED));
  CComQIPtr<IqxFdtParameterInfo> info(base_);
  CComVariant first;
  ASSERT_EQ(S_OK, info->GetParameterIdByIndex(CComVariant(0u, VT_UI4), &first));
  // The test registers no CLSID for the control of function 3, so the marks on the parameters
  // decide. Attribute 512 is the mark for the documentation and attribute 4 the name.
  ASSERT_EQ(S_OK, info->PutParameterAttribute(first, CComVariant(512, VT_I4), CComVariant(true)));
  ASSERT_EQ(S_OK, info->PutParameterAttribute(first, CComVariant(4, VT_I4), CComVariant(L"A<&\"B")));
  CComQIPtr<IDtmDocumentation> documentation(base_);
  CComBSTR document;
  ASSERT_EQ(S_OK, documentation->GetDocumentation(Wide(CallDocument(3)), &document));
  const std::string text = qxframe::Narrow(document);
  // The first ten characters of the time stamp are its date part. Comparing only those keeps the
  // test independent of the time of day.
  const std::string date = qxframe::Narrow(CqxFFvovaDir::Base::GetFormattedTimeStamp()).substr(0, 10);
  EXPECT_EQ(0u, text.find("<?xml version=\"1.0\"?> <FDT \txmlns=\"x-schema:DTMDocumentationSchema.xml\" "));
  EXPECT_NE(std::string::npos, text.find("fdt:date=\"" + date + "\">")) << text;
  EXPECT_NE(std::string::npos, text.find("<DocumentVariables fdt:name=\"DTM Parameters\">  \t\t\t<DocumentVariable "
                                         "fdt:name=\"A&lt;&amp;&quot;B (VT_"))
      << text;
  // The tail is 29 characters long: 2 tabs, 20 for the closing DocumentVariables tag, 6 for the
  // closing FDT tag and 1 blank. Finding it at size minus 29 proves that nothing follows it.
  EXPECT_EQ(text.size() - 29, text.rfind("\t\t</DocumentVariables></FDT> "));
  EXPECT_TRUE(Parses(document));
}

// A control that can be created decides the documented parameters: its
// ids in its order, instead of the parameters marked for documentation; an
// answer of another type fails the documentation.
TEST_F(FunctionsTest, TheDocumentationOfAFunctionListsTheParametersItsControlNames) {
  // CComObject's CreateInstance returns an object with a reference count of 0. The CComPtr made
  // from GetUnknown takes the first reference, and the raw pointer is valid only while that
  // CComPtr or another holder lives. The factory is handled the same way.
  ATL::CComObject<CDocumentingControl>* control = nullptr;
  ASSERT_EQ(S_OK, ATL::CComObject<CDocumentingControl>::CreateInstance(&control));
  CComPtr<IUnknown> spControl(control->GetUnknown());
  ATL::CComObject<CDocumentingControlFactory>* factory = nullptr;
  ASSERT_EQ(S_OK, ATL::CComObject<CDocumentingControlFactory>::CreateInstance(&factory));
  CComPtr<IUnknown> spFactory(factory->GetUnknown());
  factory->m_spControl = spControl;
  DWORD cookie = 0;
  ASSERT_EQ(S_OK, CoRegisterClassObject(kDocumentingControl, spFactory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                                        &cookie));
  // The text of a GUID has 38 characters and a terminator, so 40 is enough; StringFromGUID2
  // returns 0 if the buffer is too small.
  WCHAR clsid[40] = {0};
  ASSERT_GT(StringFromGUID2(kDocumentingControl, clsid, 40), 0);
  // Ties the ProgID of function 3 to the test's CLSID, so that creating its control ends in the
  // factory registered above.
  SetString(L"Software\\Classes\\QxFF_VovaDIR.DeviceList\\CLSID", L"", clsid);
  Run();
  ASSERT_EQ(S_OK, base_->SetDTMState(dsCONFIGURED));
  // Parameters 0 and 1 named, 0 marked for documentation: the control's
  // list (1, 0) wins.
  CComQIPtr<IqxFdtParameterInfo> info(base_);
  CComVariant ids[2];
  for (ULONG i = 0; i < 2; ++i) {
    ASSERT_EQ(S_OK, info->GetParameterIdByIndex(CComVariant(i, VT_UI4), &ids[i]));
    // The loop that fills the array reads ulVal directly, which is right only for a VT_UI4.
    ASSERT_EQ(S_OK, ids[i].ChangeType(VT_UI4));
    ASSERT_EQ(S_OK, info->PutParameterAttribute(ids[i], CComVariant(4, VT_I4),
                                                CComVariant(i == 0 ? L"Zero" : L"One")));
  }
  // Only parameter 0 gets the mark. If the control were ignored, the document would list "Zero"
  // alone, not two variables.
  ASSERT_EQ(S_OK, info->PutParameterAttribute(ids[0], CComVariant(512, VT_I4), CComVariant(true)));
  SAFEARRAYBOUND bound{2, 0};
  SAFEARRAY* array = SafeArrayCreate(VT_UI4, 1, &bound);
  ASSERT_NE(nullptr, array);
  // Index 1 - i reverses the order: element 0 gets the id of parameter 1 and element 1 that of
  // parameter 0. An answer sorted by index would therefore be noticed.
  for (LONG i = 0; i < 2; ++i) ASSERT_EQ(S_OK, SafeArrayPutElement(array, &i, &ids[1 - i].ulVal));
  // From here on the control's variant owns the array, so the test must not destroy it.
  control->m_vAnswer.vt = VT_ARRAY | VT_UI4;
  control->m_vAnswer.parray = array;

  CComQIPtr<IDtmDocumentation> documentation(base_);
  CComBSTR document;
  ASSERT_EQ(S_OK, documentation->GetDocumentation(Wide(CallDocument(3)), &document));
  EXPECT_EQ(1, control->m_nAsked);
  const std::string text = qxframe::Narrow(document);
  const size_t one = text.find("<DocumentVariable fdt:name=\"One (");
  const size_t zero = text.find("<DocumentVariable fdt:name=\"Zero (");
  ASSERT_NE(std::string::npos, one) << text;
  ASSERT_NE(std::string::npos, zero) << text;
  EXPECT_LT(one, zero) << "in the control's order";
  // The blank after DocumentVariable in the searched text keeps the enclosing DocumentVariables
  // element out of the count.
  EXPECT_EQ(2u, [&] {
    size_t n = 0;
    for (size_t at = text.find("<DocumentVariable "); at != std::string::npos;
         at = text.find("<DocumentVariable ", at + 1))
      ++n;
    return n;
  }());

  // The assignment frees the array and leaves a string, a type the DTM does not take as a list of
  // ids. The inner call reports E_UNEXPECTED, and the interface turns that into S_FALSE without a
  // document.
  control->m_vAnswer = CComVariant(L"1,2");
  CComBSTR refused;
  EXPECT_EQ(E_UNEXPECTED, dtm_->GetFunctionDocumentation(3, &refused));
  EXPECT_EQ(S_FALSE, documentation->GetDocumentation(Wide(CallDocument(3)), &refused));
  EXPECT_EQ(nullptr, refused.m_str);
  // Withdraws the factory, so that later activations in this process no longer find the test's
  // control.
  CoRevokeClassObject(cookie);
}

TEST_F(FunctionsTest, ApplicationsAreOpenedByTheFrameAndExitAlwaysSucceeds) {
  Run();
  IDtmApplication* application = static_cast<IDtmApplication*>(dtm_);  // not in the COM map
  // Starts with the opposite of the expected value, so the FALSE must have been written by
  // StartApplication. The same variable is then FALSE before ExitApplication has to make it TRUE.
  VARIANT_BOOL result = VARIANT_TRUE;
  EXPECT_EQ(S_FALSE, application->StartApplication(CComBSTR(L"i1"), Wide(CallDocument(3)), nullptr, &result));
  EXPECT_FALSE(result);
  EXPECT_EQ(S_OK, application->ExitApplication(CComBSTR(L"i1"), &result));
  EXPECT_TRUE(result);
  EXPECT_EQ(E_POINTER, application->ExitApplication(CComBSTR(L"i1"), nullptr));
}

TEST_F(FunctionsTest, AFunctionRequestIsRefusedToObserversBeforeConfiguredAndWithoutAFunctionToRun) {
  struct {
    EqxFdtDtmState state;
    // The first case fails on the state and the second on the level. The third passes both and is
    // still refused, because there is no function to run. Each refusal must also write FALSE over
    // the TRUE set beforehand.
    const wchar_t* level;
  } const cases[] = {{dsRUNNING, L"operator"}, {dsCONFIGURED, L"observer"}, {dsCONFIGURED, L"operator"}};
  Run();
  for (const auto& c : cases) {
    ASSERT_EQ(S_OK, base_->SetDTMState(c.state));
    ASSERT_EQ(S_OK, dtm_->CheckUserLevel(CComVariant(c.level)));
    VARIANT_BOOL result = VARIANT_TRUE;
    EXPECT_EQ(S_FALSE, idtm_->InvokeFunctionRequest(CComBSTR(L"i1"), Wide(CallDocument(3)), &result));
    EXPECT_FALSE(result);
  }
  EXPECT_TRUE(log_->Find("IDtmEvents::OnInvokedFunctionFinished").empty());
  EXPECT_EQ(E_POINTER, idtm_->InvokeFunctionRequest(CComBSTR(L"i1"), Wide(CallDocument(3)), nullptr));
}

// Only exactly VARIANT_TRUE enables; the channel and the controls hear it.
TEST_F(FunctionsTest, PrivateDialogsAreEnabledOnlyByTrue) {
  Run();
  VARIANT_BOOL result = VARIANT_FALSE;
  EXPECT_EQ(S_FALSE, idtm_->PrivateDialogEnabled(VARIANT_TRUE, &result)) << "dsRUNNING";
  ASSERT_EQ(S_OK, base_->SetDTMState(dsCONFIGURED));
  Settle();  // the controls' state-reached message comes through the DTM thread
  log_->Clear();
  // VARIANT_TRUE is -1. The value 1 is also non-zero, but it is passed on as 0, as VARIANT_FALSE
  // is. The call itself reports success in all three cases.
  struct {
    VARIANT_BOOL given;
    const char* heard;
  } const cases[] = {{VARIANT_TRUE, "BOOL:-1"}, {1, "BOOL:0"}, {VARIANT_FALSE, "BOOL:0"}};
  for (const auto& c : cases) {
    log_->Clear();
    ASSERT_EQ(S_OK, idtm_->PrivateDialogEnabled(c.given, &result));
    EXPECT_TRUE(result);
    EXPECT_EQ((std::vector<std::string>{std::string("IqxFdtBaseChannel::ChannelMessage I4:9998|") + c.heard,
                                        std::string("IqxFdtActiveX4::ActiveXMessage I4:9998|") + c.heard}),
              Calls(*log_, {"IqxFdtBaseChannel::ChannelMessage", "IqxFdtActiveX4::ActiveXMessage"}));
  }
}

TEST_F(FunctionsTest, AnAddedDeviceDtmOpensTheAddressPageWhenTheDtmIsConfiguredForAWriter) {
  Run();
  CComQIPtr<IqxFFvovaDir> own(base_);
  struct {
    EqxFdtDtmState state;
    const wchar_t* level;
    bool opens;
  } const cases[] = {{dsCOMMUNICATIONSET, L"operator", false},
                     {dsRUNNING, L"observer", false},
                     {dsRUNNING, L"operator", true},
                     {dsCONFIGURED, L"maintenance", true}};
  for (const auto& c : cases) {
    // Sets the state directly, without the transitions of SetDTMState, so the cases can stand in
    // any order.
    dtm_->m_eDtmState = c.state;
    ASSERT_EQ(S_OK, dtm_->CheckUserLevel(CComVariant(c.level)));
    log_->Clear();
    // Also S_OK when no page is opened, so only the log tells the two outcomes apart.
    EXPECT_EQ(S_OK, own->DeviceDtmAdded(CComBSTR(L"child7")));
    const auto opened = log_->Find("IFdtActiveX::OpenActiveXControlRequest");
    ASSERT_EQ(c.opens ? 1u : 0u, opened.size()) << c.state;
    if (!c.opens) continue;
    // The page is opened as function 4, "Set DTM address", which the function list marks as
    // hidden. The tag of the added child does not travel in the call; the page finds it in
    // parameter 1002.
    EXPECT_EQ("dtm1|" + CallDocument(4), opened[0].args);
    CComQIPtr<IqxFdtParameterHandler4> handler(base_);
    CComVariant tag;
    ASSERT_EQ(S_OK, handler->GetParameterValue(CComVariant(1002u, VT_UI4), &tag));
    EXPECT_EQ("BSTR:child7", qxframe::Describe(tag));
  }
}

// Labels, names and help texts of the translation are escaped in the list.
class TranslatedFunctionsTest : public FunctionsTest {
 protected:
  // Only function 3 is translated, and only its label and help; all other texts must come from the
  // table. Reading the XML turns its entities back into plain characters, so the list has to
  // escape them again.
  void BeforeDtm() override {
    qxtest::WriteBytes(folder_.Path("qxFF_VovaDirTranslation.xml"),
                       "<localization><general><languages><language lcid=\"1033\" code=\"en\"/></languages></general>"
                       "<DTM><FunctionList><Function id=\"3\"><Label><locale code=\"en\">Devices &amp; &lt;DTMs&gt;"
                       "</locale></Label><Help><locale code=\"en\">Say \"hi\"</locale></Help></Function>"
                       "</FunctionList></DTM></localization>");
    SetString(QXFDT_TRANSLATION_KEY, L"TranslationPath", qx::Utf8ToWide(folder_.Path()));
  }
  qxtest::TempFolder folder_{"qxdtm-functions"};
};

TEST_F(TranslatedFunctionsTest, TranslatedTextsReplaceTheTablesAndAreEscaped) {
  Run();
  std::string expected = kFunctionList;
  const std::string oldLabel = "label =\"Device List\"";
  // The search includes the attribute name, so only the label is replaced. The fdt:name attribute
  // keeps "Device List", because the translation has no name for it.
  expected.replace(expected.find(oldLabel), oldLabel.size(), "label =\"Devices &amp; &lt;DTMs&gt;\"");
  const std::string oldHelp = "help =\"Show devices and child DTMs.\"";
  expected.replace(expected.find(oldHelp), oldHelp.size(), "help =\"Say &quot;hi&quot;\"");
  const std::string document = Functions("engineering");
  EXPECT_EQ(FunctionsDocument(expected), document);
  EXPECT_TRUE(Parses(Wide(document)));
}

}  // namespace
}  // namespace qxdtmtest

namespace qxdtmtest {
namespace {

// The DTM with its trace log in a folder of the test's own.
class TracedFunctionsTest : public FunctionsTest {
 protected:
  void BeforeDtm() override {
    FunctionsTest::BeforeDtm();
    SetDWord(QXFDT_LOG_REGISTRY_KEY, L"LoggingFlags", 0x4);
    SetString(QXFDT_LOG_REGISTRY_KEY, L"LoggingPath", logs_.WidePath());
  }
  // Waits at most 5 s for an assertion line that ends with the text.
  bool Traced(const std::string& text) {
    // 250 rounds of 20 ms make the 5 s. Each round reads every file in the folder from the start,
    // so neither the name of the log file nor the moment of writing has to be known.
    for (int i = 0; i < 250; ++i) {
      for (const auto& entry : std::filesystem::directory_iterator(logs_.Path())) {
        const std::string log = qxtest::ReadBytes(entry.path().string());
        for (size_t at = log.find("ASSERTION in "); at != std::string::npos; at = log.find("ASSERTION in ", at + 1)) {
          const size_t colon = log.find("): ", at);
          // colon + 3 skips the "): " in front of the check's text. Comparing the line end as
          // well, hence size + 2, stops a longer check that merely begins with the same text from
          // matching.
          if (colon != std::string::npos && log.compare(colon + 3, text.size() + 2, text + "\r\n") == 0) return true;
        }
      }
      Sleep(20);
    }
    return false;
  }
  qxtest::TempFolder logs_{"qxdtm-trace"};
};

// A refusal writes the text the toolkit's traces use for it.
TEST_F(TracedFunctionsTest, ARefusedRequestIsTracedWithItsCheck) {
  EXPECT_EQ(E_POINTER, dtm_->CreateFunctionCallDoc(3, nullptr));
  EXPECT_TRUE(Traced("functionCall != 0"));
  SqxFdtFunctionInfo info{};
  // The table has no function 42. The traced check names eNothing, the kind that ends the table: a
  // search that gets there has found nothing.
  EXPECT_EQ(E_FAIL, dtm_->GetFunctionInfoFromId(42, &info));
  EXPECT_TRUE(Traced("eNothing != pActXArray[index].m_nFuncType"));
}

}  // namespace
}  // namespace qxdtmtest

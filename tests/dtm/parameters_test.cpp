// The DTM's parameter document (device type, tag, channel reference,
// exported variables) and SetParameters with the frame's data-set lock;
// import and export of the stored values through streams.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dtm_test_support.h"
#include "qxFDT_XmlFunctions.h"

namespace qxdtmtest {
namespace {

// Parameters a test adds to the DTM's table to export them.
constexpr DWORD kGainId = 5001;   // VT_UI1, display text, nested path
constexpr DWORD kModeId = 5002;   // VT_UI4 0-100, FDT variant, path "Block"
constexpr DWORD kLabelId = 5003;  // text, display text, no path, read-only

class ParametersTest : public DtmTest {
 protected:
  void SetUp() override {
    DtmTest::SetUp();
    CComQIPtr<IqxFdtActiveXManagement> controls(base_);
    ASSERT_EQ(S_OK, controls->UnregisterActiveX(CComBSTR(L"control1")));
    idtm_ = CComQIPtr<IDtm>(base_);
    params_ = CComQIPtr<IDtmParameter>(base_);
    io_ = CComQIPtr<IDtmImportExport>(base_);
  }
  void TearDown() override {
    idtm_.Release();
    params_.Release();
    io_.Release();
    DtmTest::TearDown();
  }

  // Creation to dsCONFIGURED through the frame's calls, at a user level.
  void Configure(const wchar_t* level = L"operator") {
    ASSERT_EQ(S_OK, base_->SetDTMState(dsNEWCREATED));
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_EQ(S_OK, idtm_->Environment(CComBSTR(L"dtm1"), frame_->Container(), &ok));
    ASSERT_EQ(S_OK, idtm_->InitNew(CComBSTR(kDeviceType), &ok));
    ASSERT_EQ(S_OK, idtm_->Config(CComBSTR(UserInfo(level).c_str()), &ok));
    ASSERT_EQ(dsCONFIGURED, dtm_->m_eDtmState.load());
  }

  void AddExported(DWORD id, const char* name, VARTYPE vt, const char* value, DWORD kind, const char* path,
                   const char* descriptor, DWORD status = PS_STANDARD) {
    CParamCollection defined;
    if (vt == VT_BSTR)
      dtm_->AddEntry(&defined, 0, id, -1, name, 0, vt, "", "", "", value, 0, status, 2, 0, path, kind, descriptor);
    else
      dtm_->AddEntry(&defined, 0, id, -1, name, 0, vt, 0.0, 100.0, 0.0, std::stod(value), 0, status, 2, 0, path, kind,
                     descriptor);
    ParInfo info;
    ASSERT_EQ(S_OK, defined.GetItemById(id, &info));
    ASSERT_EQ(S_OK, dtm_->AddParameter(info));
  }
  // Two writable parameters and, unless left out, a read-only one: a
  // document that carries a variable the DTM cannot write back is refused.
  void AddExportedParameters(bool bReadOnlyToo = true) {
    AddExported(kGainId, "Gain", VT_UI1, "12", QXFDT_EXPORT_DISPLAY, "Block.Sub/Level", "loop gain");
    AddExported(kModeId, "Mode", VT_UI4, "3", QXFDT_EXPORT_VARIANT, "Block", nullptr);
    if (bReadOnlyToo)
      AddExported(kLabelId, "Label \"x\" & y", VT_BSTR, "a<b>&\"c\"", QXFDT_EXPORT_DISPLAY, "", nullptr, 0x10);
  }

  std::wstring Value(DWORD id) {
    CComVariant v;
    EXPECT_EQ(S_OK, dtm_->GetParameterValue(CComVariant(id, VT_UI4), &v));
    EXPECT_EQ(S_OK, v.ChangeType(VT_BSTR));
    return qxtest::Text(v.bstrVal);
  }
  void Set(DWORD id, const wchar_t* text) {
    ASSERT_EQ(S_OK, dtm_->SetParameterValue(CComVariant(id, VT_UI4), CComVariant(text)));
  }

  std::wstring Document() {
    CComBSTR doc;
    EXPECT_EQ(S_OK, params_->GetParameters(nullptr, &doc));
    return qxtest::Text(doc);
  }
  // The document parsed by the DTM's own loader, against the schemas.
  CComPtr<IXMLDOMDocument2> Load(const std::wstring& text) {
    CComPtr<IXMLDOMDocument2> doc;
    VARIANT_BOOL loaded = VARIANT_FALSE;
    EXPECT_EQ(S_OK, dtm_->LoadXMLDocument(CComBSTR(text.c_str()), &doc, &loaded));
    EXPECT_TRUE(loaded) << qx::WideToUtf8(text);
    return doc;
  }
  static std::wstring Select(IXMLDOMNode* node, const wchar_t* xpath) {
    CComPtr<IXMLDOMNode> found;
    if (!node || node->selectSingleNode(CComBSTR(xpath), &found) != S_OK || !found) return L"<none>";
    CComBSTR text;
    found->get_text(&text);
    return qxtest::Text(text);
  }
  static LONG CountOf(IXMLDOMNode* node, const wchar_t* xpath) {
    CComPtr<IXMLDOMNodeList> list;
    LONG n = -1;
    if (node && node->selectNodes(CComBSTR(xpath), &list) == S_OK) list->get_length(&n);
    return n;
  }

  // What a save leaves: the data set persistent, a held unlock given to the
  // frame.
  void Save() {
    CComQIPtr<IqxFdtStorageState> storage(base_);
    ASSERT_TRUE(storage);
    ASSERT_EQ(S_OK, storage->SetDtmStorageState(0));
  }

  HRESULT SetDocument(const std::wstring& text, VARIANT_BOOL* result) {
    return params_->SetParameters(nullptr, CComBSTR(text.c_str()), result);
  }

  CComPtr<IDtm> idtm_;
  CComPtr<IDtmParameter> params_;
  CComPtr<IDtmImportExport> io_;
};

// ---- GetParameters -----------------------------------------------------------

TEST_F(ParametersTest, TheDocumentCarriesTheDeviceTypeTheEscapedTagAndTheChannel) {
  Configure();
  Set(QXFDT_PARID_TAG, L"Tag \"1\" <&> 'x'");
  EXPECT_EQ(L"transient", Select(Load(Document()), L"FDT/@fdt:storageState"));
  Save();
  const std::wstring text = Document();
  CComPtr<IXMLDOMDocument2> doc = Load(text);
  EXPECT_EQ(L"persistent", Select(doc, L"FDT/@fdt:storageState"));
  EXPECT_EQ(L"default", Select(doc, L"FDT/@fdt:dataSetState"));
  EXPECT_EQ(L"qxFF Adapter", Select(doc, L"FDT/fdt:DtmDeviceType/fdt:VersionInformation/@name"));
  EXPECT_EQ(L"Tag \"1\" <&> 'x'", Select(doc, L"FDT/DtmDevice/@fdt:tag"));
  EXPECT_EQ(L"FFH1Channel", Select(doc, L"FDT/DtmDevice/fdt:ChannelReferences/fdt:ChannelReference/@idref"));
  // No exported variables: the text as formatted, without the element.
  EXPECT_EQ(0, CountOf(doc, L"FDT/DtmDevice/ExportedVariables"));
  EXPECT_EQ(0u, text.find(L"<?xml version=\"1.0\"?> <FDT xmlns\t\t\t\t=\"x-schema:DTMParameterSchema.xml\""));
}

TEST_F(ParametersTest, AnEmptyTagIsABlankAndTheStateWordsFollowTheHandler) {
  Configure();
  Set(QXFDT_PARID_TAG, L"");
  ASSERT_EQ(S_OK, dtm_->SetDataSetState(3));
  const std::wstring text = Document();
  EXPECT_NE(std::wstring::npos, text.find(L"<DtmDevice fdt:tag=\" \">")) << qx::WideToUtf8(text);
  EXPECT_EQ(L"allDataLoaded", Select(Load(text), L"FDT/@fdt:dataSetState"));
}

TEST_F(ParametersTest, ExportedVariablesNestByTheirPathAndCarryAccessAndValue) {
  Configure();
  AddExportedParameters();
  CComPtr<IXMLDOMDocument2> doc = Load(Document());
  const std::wstring root = L"FDT/DtmDevice/ExportedVariables/fdt:DtmVariables[@name='ExportedVariables']";
  const std::wstring block = root + L"/fdt:DtmVariables[@name='Block']";
  const std::wstring gain = block + L"/fdt:DtmVariables[@name='Sub']/fdt:DtmVariables[@name='Level']"
                                    L"/fdt:DtmVariable[@name='Gain']";
  EXPECT_EQ(1, CountOf(doc, (root + L"/fdt:DtmVariables").c_str())) << "Block is reused by Mode";
  EXPECT_EQ(L"loop gain", Select(doc, (gain + L"/@descriptor").c_str()));
  EXPECT_EQ(L"12", Select(doc, (gain + L"/fdt:Value/fdt:Display/@string").c_str()));
  EXPECT_EQ(L"1", Select(doc, (gain + L"/fdt:Value/@readAccess").c_str()));
  EXPECT_EQ(L"1", Select(doc, (gain + L"/fdt:Value/@writeAccess").c_str()));
  EXPECT_EQ(L"3", Select(doc, (block + L"/fdt:DtmVariable[@name='Mode']/fdt:Value/fdt:Variant/fdt:NumberData/@number")
                                  .c_str()));
  // A name and a value that need escaping read back as they were; the
  // read-only parameter says so.
  const std::wstring label = root + L"/fdt:DtmVariable[@name='Label \"x\" & y']";
  EXPECT_EQ(L"a<b>&\"c\"", Select(doc, (label + L"/fdt:Value/fdt:Display/@string").c_str()));
  EXPECT_EQ(L"0", Select(doc, (label + L"/fdt:Value/@writeAccess").c_str()));
  EXPECT_EQ(0, CountOf(doc, (label + L"/@descriptor").c_str()));
}

TEST_F(ParametersTest, GetParametersAnswersOnlyFromConfiguredOn) {
  CComBSTR doc;
  EXPECT_EQ(E_INVALIDARG, params_->GetParameters(nullptr, nullptr));
  EXPECT_EQ(S_FALSE, params_->GetParameters(nullptr, &doc));
  EXPECT_EQ(nullptr, doc.m_str);
  Configure();
  for (EqxFdtDtmState state : {dsCOMMUNICATIONSET, dsGOINGONLINE, dsONLINE, dsGOINGOFFLINE}) {
    dtm_->m_eDtmState = state;
    EXPECT_FALSE(Document().empty()) << state;
  }
}

// The stored device-type text is embedded into the document: only one
// fdt:DtmDeviceType element may be.
TEST_F(ParametersTest, ADeviceTypeTextThatIsNotOneDeviceTypeElementIsNeverEmbedded) {
  Configure();
  const wchar_t* cases[] = {
      L"",
      L"text",
      L"<fdt:DtmDeviceType/><fdt:DtmDeviceType/>",
      L"x<fdt:DtmDeviceType/>",
      L"<fdt:DtmDeviceType/><!-- c -->",
      L"<fdt:DtmDeviceType/></w><w>",
      L"<fdt:BusCategory/>",
      L"<fdt:DtmDeviceType xmlns:fdt=\"urn:other\"/>",
      L"<fdt:DtmDeviceType>",
      L"</DtmDevice><DtmDevice fdt:tag=\"evil\"><fdt:DtmDeviceType/>",
  };
  for (const wchar_t* deviceType : cases) {
    {
      std::lock_guard<std::mutex> g(dtm_->m_lockFrame);
      dtm_->m_bsDeviceType = deviceType;
    }
    CComBSTR doc;
    EXPECT_EQ(E_UNEXPECTED, params_->GetParameters(nullptr, &doc)) << qx::WideToUtf8(deviceType);
    EXPECT_EQ(nullptr, doc.m_str);
  }
  {
    std::lock_guard<std::mutex> g(dtm_->m_lockFrame);
    dtm_->m_bsDeviceType = L" \n<fdt:DtmDeviceType readAccess=\"1\"><fdt:VersionInformation name=\"n\"/></fdt:DtmDeviceType>\t";
  }
  EXPECT_EQ(L"n", Select(Load(Document()), L"FDT/fdt:DtmDeviceType/fdt:VersionInformation/@name"));
}

// ---- SetParameters -----------------------------------------------------------

TEST_F(ParametersTest, SetParametersTakesBackTheTagAndTheExportedValues) {
  Configure();
  AddExportedParameters(false);
  Set(QXFDT_PARID_TAG, L"Tag <1> & \"2\"");
  const std::wstring doc = Document();
  Set(QXFDT_PARID_TAG, L"other");
  Set(kGainId, L"40");
  Set(kModeId, L"50");
  log_->Clear();
  VARIANT_BOOL result = VARIANT_FALSE;
  ASSERT_EQ(S_OK, SetDocument(doc, &result));
  EXPECT_TRUE(result);
  EXPECT_EQ(L"Tag <1> & \"2\"", Value(QXFDT_PARID_TAG));
  EXPECT_EQ(L"12", Value(kGainId));
  EXPECT_EQ(L"3", Value(kModeId));
  DWORD state = 0;
  dtm_->GetDataSetState(&state);
  EXPECT_EQ(1u, state);
  // The changed data set is transient: the frame's lock stays until it is saved.
  EXPECT_EQ(L"dtm1", frame_->LockHolder());
  Save();
  EXPECT_EQ(L"", frame_->LockHolder());
  EXPECT_EQ((std::vector<std::string>{"IFdtContainer::LockDataSet dtm1", "IFdtContainer::UnlockDataSet dtm1"}),
            Calls(*log_, {"IFdtContainer::LockDataSet", "IFdtContainer::UnlockDataSet"}));
}

TEST_F(ParametersTest, ADocumentWithoutExportedVariablesSetsOnlyTheTag) {
  Configure();
  AddExportedParameters();
  Set(QXFDT_PARID_TAG, L"before");
  std::wstring doc = Document();
  Set(QXFDT_PARID_TAG, L"after");
  Set(kGainId, L"40");
  // The same document without its exported variables.
  CComPtr<IXMLDOMDocument2> parsed = Load(doc);
  CComPtr<IXMLDOMNode> exported, device, removed;
  parsed->selectSingleNode(CComBSTR(L"FDT/DtmDevice/ExportedVariables"), &exported);
  parsed->selectSingleNode(CComBSTR(L"FDT/DtmDevice"), &device);
  ASSERT_TRUE(exported && device);
  device->removeChild(exported, &removed);
  CComBSTR stripped;
  parsed->get_xml(&stripped);
  VARIANT_BOOL result = VARIANT_FALSE;
  ASSERT_EQ(S_OK, SetDocument(qxtest::Text(stripped), &result));
  EXPECT_EQ(L"before", Value(QXFDT_PARID_TAG));
  EXPECT_EQ(L"40", Value(kGainId));
}

// Every value is checked before any is written: a variable the table cannot
// take, or a value its validation refuses, leaves all values but the tag.
TEST_F(ParametersTest, AnExportedValueThatCannotBeTakenFailsBeforeAnyIsWritten) {
  struct SCase {
    const char* name;
    std::wstring from, to;
    DWORD gainStatus;
  } cases[] = {
      {"unchanged", L"", L"", PS_STANDARD},
      {"value refused by validation", L"number=\"3\"", L"number=\"150\"", PS_STANDARD},
      {"not writable", L"", L"", 0x10},
      {"unknown variable", L"name=\"Gain\"", L"name=\"Nobody\"", PS_STANDARD},
      {"display not convertible", L"string=\"12\"", L"string=\"twelve\"", PS_STANDARD},
  };
  Configure();
  AddExportedParameters(false);
  Set(QXFDT_PARID_TAG, L"new");
  const std::wstring doc = Document();
  for (const SCase& c : cases) {
    Set(QXFDT_PARID_TAG, L"old");
    Set(kGainId, L"40");
    Set(kModeId, L"50");
    ParInfo gain;
    gain.m_dwStatus = c.gainStatus;
    ASSERT_EQ(S_OK, dtm_->SetParamAttributes(kGainId, PARATTR_STATUS, gain));
    std::wstring changed = doc;
    if (!c.from.empty()) {
      size_t at = changed.find(c.from);
      ASSERT_NE(std::wstring::npos, at) << c.name;
      changed.replace(at, c.from.size(), c.to);
    }
    const bool bTaken = std::string(c.name) == "unchanged";
    VARIANT_BOOL result = VARIANT_FALSE;
    EXPECT_EQ(bTaken ? S_OK : S_FALSE, SetDocument(changed, &result)) << c.name;
    EXPECT_EQ(bTaken, result != VARIANT_FALSE) << c.name;
    EXPECT_EQ(L"new", Value(QXFDT_PARID_TAG)) << c.name;
    EXPECT_EQ(bTaken ? L"12" : L"40", Value(kGainId)) << c.name;
    EXPECT_EQ(bTaken ? L"3" : L"50", Value(kModeId)) << c.name;
    Save();
    EXPECT_EQ(L"", frame_->LockHolder()) << c.name;
  }
}

TEST_F(ParametersTest, SetParametersRefusesObserversWrongStatesAndBadDocuments) {
  Configure(L"observer");
  const std::wstring doc = Document();
  Set(QXFDT_PARID_TAG, L"kept");
  VARIANT_BOOL result = VARIANT_TRUE;
  EXPECT_EQ(E_INVALIDARG, SetDocument(doc, nullptr));
  EXPECT_EQ(S_FALSE, SetDocument(doc, &result));
  EXPECT_FALSE(result);
  dtm_->m_dwUserLevel = FUR_OPERATOR;
  for (const wchar_t* bad : {L"", L"<FDT", L"<FDT xmlns=\"x-schema:DTMParameterSchema.xml\"><Unknown/></FDT>"}) {
    result = VARIANT_TRUE;
    EXPECT_EQ(S_FALSE, SetDocument(bad, &result)) << qx::WideToUtf8(bad);
    EXPECT_FALSE(result);
  }
  dtm_->m_eDtmState = dsRUNNING;
  EXPECT_EQ(S_FALSE, SetDocument(doc, &result));
  EXPECT_EQ(L"kept", Value(QXFDT_PARID_TAG));
  EXPECT_TRUE(Calls(*log_, {"IFdtContainer::LockDataSet", "IFdtContainer::UnlockDataSet"}).empty());
}

// Another client holds the data set: the refused lock is not given back,
// so the other holder keeps it.
TEST_F(ParametersTest, ADataSetLockedByAnotherClientIsRefusedAndStaysTheirs) {
  Configure();
  const std::wstring doc = Document();
  VARIANT_BOOL locked = VARIANT_FALSE;
  ASSERT_EQ(S_OK, frame_->Container()->LockDataSet(CComBSTR(L"other"), &locked));
  ASSERT_TRUE(locked);
  log_->Clear();
  VARIANT_BOOL result = VARIANT_TRUE;
  EXPECT_EQ(S_FALSE, SetDocument(doc, &result));
  EXPECT_FALSE(result);
  EXPECT_EQ(L"other", frame_->LockHolder());
  EXPECT_EQ((std::vector<std::string>{"IFdtContainer::LockDataSet dtm1"}),
            Calls(*log_, {"IFdtContainer::LockDataSet", "IFdtContainer::UnlockDataSet"}));
}

// The DTM's own parameters are no device parameters: one closing progress,
// and the parameters count as not equal.
TEST_F(ParametersTest, CompareAllParametersReportsNotEqualAfterOneClosingProgress) {
  Configure();
  log_->Clear();
  CComBSTR stale(L"stale");  // an out text is overwritten, not freed
  BSTR error = stale;
  VARIANT_BOOL equal = VARIANT_TRUE;
  EXPECT_EQ(E_POINTER, dtm_->CompareAllParameters(nullptr, &equal));
  ASSERT_EQ(S_OK, dtm_->CompareAllParameters(&error, &equal));
  EXPECT_EQ(nullptr, error);
  EXPECT_FALSE(equal);
  dtm_->JoinWorkerThreads();
  ASSERT_EQ(1u, log_->Find("IDtmEvents::OnProgress").size());
  EXPECT_EQ("dtm1||0|FALSE", log_->Find("IDtmEvents::OnProgress")[0].args);
  // Without a parameter-list service only a comparison already decided passes.
  EXPECT_EQ(S_OK, dtm_->CompareParListParameters(CComVariant(), &error, &equal));
  equal = VARIANT_TRUE;
  EXPECT_EQ(E_POINTER, dtm_->CompareParListParameters(CComVariant(), &error, &equal));
  EXPECT_EQ(E_POINTER, dtm_->InitAlternativeParamLists(CComVariant(), CComVariant(), CComVariant()));
}

// ---- import and export ---------------------------------------------------------

TEST_F(ParametersTest, ExportThenImportRestoresTheStoredValues) {
  Configure();
  Set(QXFDT_PARID_TAG, L"Kessel \u00e4\u00df \u20ac <1>");
  Set(QXFDT_PARID_SELECTED_DEVICE, L"USB \u65e5\u672c");
  CComPtr<IStream> stream = qxtest::NewStream();
  VARIANT_BOOL result = VARIANT_FALSE;
  ASSERT_EQ(S_OK, io_->Export(stream, &result));
  ASSERT_TRUE(result);
  const std::vector<BYTE> bytes = qxtest::StreamBytes(stream);
  ASSERT_FALSE(bytes.empty());
  EXPECT_NE(0, bytes.back()) << "no terminating zero";
  // The file is UTF-8 text.
  const std::string text(bytes.begin(), bytes.end());
  EXPECT_NE(std::string::npos, text.find("Kessel \xc3\xa4\xc3\x9f \xe2\x82\xac")) << text;
  Set(QXFDT_PARID_TAG, L"changed");
  Set(QXFDT_PARID_SELECTED_DEVICE, L"changed");
  LARGE_INTEGER zero = {};
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  result = VARIANT_FALSE;
  ASSERT_EQ(S_OK, io_->Import(stream, &result));
  EXPECT_TRUE(result);
  EXPECT_EQ(L"Kessel \u00e4\u00df \u20ac <1>", Value(QXFDT_PARID_TAG));
  EXPECT_EQ(L"USB \u65e5\u672c", Value(QXFDT_PARID_SELECTED_DEVICE));
}

TEST_F(ParametersTest, ImportAndExportAreRefusedOutsideConfiguredAndToObservers) {
  Configure();
  CComPtr<IStream> stream = qxtest::NewStream();
  VARIANT_BOOL result = VARIANT_TRUE;
  EXPECT_EQ(E_POINTER, io_->Export(stream, nullptr));
  EXPECT_EQ(E_POINTER, io_->Import(stream, nullptr));
  EXPECT_EQ(S_FALSE, io_->Export(nullptr, &result));
  EXPECT_FALSE(result);
  EXPECT_EQ(S_FALSE, io_->Import(nullptr, &result));
  for (EqxFdtDtmState state : {dsRUNNING, dsCOMMUNICATIONSET, dsONLINE}) {
    dtm_->m_eDtmState = state;
    result = VARIANT_TRUE;
    EXPECT_EQ(S_FALSE, io_->Export(stream, &result)) << state;
    EXPECT_FALSE(result);
    EXPECT_EQ(S_FALSE, io_->Import(stream, &result)) << state;
  }
  dtm_->m_eDtmState = dsCONFIGURED;
  dtm_->m_dwUserLevel = FUR_OBSERVER;
  EXPECT_EQ(S_FALSE, io_->Export(stream, &result));
  EXPECT_EQ(S_FALSE, io_->Import(stream, &result));
  EXPECT_TRUE(qxtest::StreamBytes(stream).empty());
}

// A stream that reports a size and counts the reads it gets.
class CSizedStream : public ATL::CComObjectRootEx<ATL::CComMultiThreadModel>, public IStream {
 public:
  BEGIN_COM_MAP(CSizedStream)
    COM_INTERFACE_ENTRY(IStream)
  END_COM_MAP()
  STDMETHOD(Read)(void*, ULONG, ULONG* pcbRead) override {
    ++m_nReads;
    if (pcbRead) *pcbRead = 0;
    return S_OK;
  }
  STDMETHOD(Write)(const void*, ULONG, ULONG*) override { return E_NOTIMPL; }
  STDMETHOD(Seek)(LARGE_INTEGER, DWORD, ULARGE_INTEGER*) override { return E_NOTIMPL; }
  STDMETHOD(SetSize)(ULARGE_INTEGER) override { return E_NOTIMPL; }
  STDMETHOD(CopyTo)(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override { return E_NOTIMPL; }
  STDMETHOD(Commit)(DWORD) override { return E_NOTIMPL; }
  STDMETHOD(Revert)() override { return E_NOTIMPL; }
  STDMETHOD(LockRegion)(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  STDMETHOD(UnlockRegion)(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  STDMETHOD(Stat)(STATSTG* pStat, DWORD) override {
    *pStat = STATSTG{};
    pStat->cbSize.QuadPart = m_ullSize;
    return S_OK;
  }
  STDMETHOD(Clone)(IStream**) override { return E_NOTIMPL; }
  ULONGLONG m_ullSize = 0;
  int m_nReads = 0;
};

// A size the DTM cannot or will not hold is refused before any buffer or read.
TEST_F(ParametersTest, ImportRefusesStreamSizesBeyondItsLimitBeforeReading) {
  Configure();
  for (ULONGLONG size : {0xFFFFFFFFull, 0x100000000ull, 0x100000010ull, QXFDT_IMPORT_MAX_BYTES + 1ull}) {
    ATL::CComObject<CSizedStream>* sized = nullptr;
    ASSERT_EQ(S_OK, ATL::CComObject<CSizedStream>::CreateInstance(&sized));
    CComPtr<IStream> stream(sized);
    sized->m_ullSize = size;
    VARIANT_BOOL result = VARIANT_TRUE;
    EXPECT_EQ(S_FALSE, io_->Import(stream, &result)) << size;
    EXPECT_FALSE(result);
    EXPECT_EQ(0, sized->m_nReads) << size;
  }
}

TEST_F(ParametersTest, ImportRefusesTextThatIsNoUtf8OrNoParameterDocument) {
  Configure();
  Set(QXFDT_PARID_TAG, L"kept");
  const std::vector<std::string> cases = {
      "",
      "\xff\xfe<\x00?\x00",
      "<?xml version=\"1.0\"?><PARAMETERS><broken",
      std::string("<?xml version=\"1.0\"?>\x00<PARAMETERS/>", 34),
  };
  for (const std::string& bytes : cases) {
    CComPtr<IStream> stream = qxtest::StreamOf(std::vector<BYTE>(bytes.begin(), bytes.end()));
    VARIANT_BOOL result = VARIANT_TRUE;
    EXPECT_EQ(S_FALSE, io_->Import(stream, &result)) << bytes;
    EXPECT_FALSE(result);
    EXPECT_EQ(L"kept", Value(QXFDT_PARID_TAG));
  }
}

}  // namespace
}  // namespace qxdtmtest

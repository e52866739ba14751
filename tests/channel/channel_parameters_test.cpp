// The channel's path and parameter document (IFdtChannel), its tag
// (parameter 1000) and its stream (IPersistStreamInit), against the fake DTM.
#include <gmock/gmock.h>

#include "channel/channel_test_support.h"
#include "support/memory_streams.h"

namespace qxtest {
namespace {

using ::testing::HasSubstr;

const wchar_t kFallbackText[] = L"An error occurred during IFdtChannel::SetChannelParameters";

// The channel's parameter document for a tag and an id, as text already
// escaped.
std::wstring ParameterDocument(const std::wstring& tag, const std::wstring& id) {
  return L"<?xml version=\"1.0\"?>\n"
         L"<FDT xmlns=\"x-schema:FDTBasicChannelParameterSchema.xml\"\n"
         L"     xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\">\n"
         L"    <FDTChannelType>\n"
         L"    <fdt:VersionInformation\n"
         L"        name=\"Channel name\"\n"
         L"        vendor=\"Velkor Technologies\"\n"
         L"        version=\"1.0\"\n"
         L"        date=\"2004-05-18\"/>\n"
         L"    </FDTChannelType>\n"
         L"    <FDTBasicChannel\n"
         L"        fdt:tag=\"" +
         tag + L"\"\n        fdt:id=\"" + id + L"\" />\n</FDT>";
}

class ChannelParameters : public ChannelTest {
 protected:
  void SetUp() override {
    ChannelTest::SetUp();
    MakeChannel(false);
    ASSERT_EQ(S_OK, m_spChannel->QueryInterface(&m_spFdtChannel));
    ASSERT_EQ(S_OK, m_spChannel->QueryInterface(&m_spPersist));
    ASSERT_EQ(S_OK, m_spChannel->QueryInterface(&m_spParams));
  }
  void TearDown() override {
    m_spParams.Release();
    m_spPersist.Release();
    m_spFdtChannel.Release();
    ChannelTest::TearDown();
  }

  std::wstring GetDocument() {
    CComBSTR bsDocument;
    EXPECT_EQ(S_OK, m_spFdtChannel->GetChannelParameters(nullptr, nullptr, &bsDocument));
    return bsDocument.m_str ? std::wstring(bsDocument.m_str, bsDocument.Length()) : std::wstring();
  }
  // S_OK expected; the flag the channel answered.
  VARIANT_BOOL SetDocument(const std::wstring& document) {
    VARIANT_BOOL vbResult = VARIANT_TRUE;
    EXPECT_EQ(S_OK, m_spFdtChannel->SetChannelParameters(nullptr, nullptr, CComBSTR(document.c_str()), &vbResult));
    return vbResult;
  }
  std::wstring Tag() {
    CComVariant vTag;
    EXPECT_EQ(S_OK, m_spParams->GetParameterValue(CComVariant(1000u, VT_UI4), &vTag));
    return vTag.vt == VT_BSTR ? std::wstring(vTag.bstrVal, SysStringLen(vTag.bstrVal)) : L"(not a text)";
  }
  void SetTag(const std::wstring& tag) {
    ASSERT_EQ(S_OK, m_spParams->SetParameterValue(CComVariant(1000u, VT_UI4), CComVariant(tag.c_str())));
  }
  std::vector<std::string> ErrorTexts() {
    std::vector<std::string> found;
    for (const qxframe::SCallEntry& e : m_log->Find("IqxFdtDtmEvents::DtmMessage"))
      if (e.args.rfind("UI4:16|", 0) == 0) found.push_back(e.args.substr(7));
    return found;
  }
  size_t FallbackTexts() {
    size_t n = 0;
    for (const std::string& text : ErrorTexts())
      if (text.find(Narrow(kFallbackText)) != std::string::npos) ++n;
    return n;
  }
  // The channel saved into a new stream, positioned at its start.
  CComPtr<IStream> Saved() {
    CComPtr<IStream> spStream = NewStream();
    EXPECT_EQ(S_OK, m_spPersist->Save(spStream, TRUE));
    LARGE_INTEGER zero = {};
    spStream->Seek(zero, STREAM_SEEK_SET, nullptr);
    return spStream;
  }

  CComPtr<IFdtChannel> m_spFdtChannel;
  CComPtr<IPersistStreamInit> m_spPersist;
  CComPtr<IqxFdtParameterHandler4> m_spParams;
};

TEST_F(ChannelParameters, AFreshChannelWritesTheVersionBlockItsDefaultTagAndItsId) {
  ASSERT_EQ(S_OK, m_spChannel->SetChannelId(CComBSTR(L"CH1")));
  EXPECT_EQ(ParameterDocument(L"qxFF Channel", L"CH1"), GetDocument());
  EXPECT_EQ(L"qxFF Channel", Tag());
  // Without an id the attribute is empty.
  ASSERT_EQ(S_OK, m_spChannel->SetChannelId(nullptr));
  EXPECT_EQ(ParameterDocument(L"qxFF Channel", L""), GetDocument());
}

TEST_F(ChannelParameters, ATagTakenFromADocumentIsTheNextDocumentsTagAndMarksTheDataSetChanged) {
  ASSERT_EQ(S_OK, m_spChannel->SetChannelId(CComBSTR(L"CH1")));
  EXPECT_EQ(VARIANT_TRUE, SetDocument(ParameterDocument(L"Seg A", L"other")));
  EXPECT_EQ(L"Seg A", Tag());
  // The id is the channel's own, not the document's.
  EXPECT_EQ(ParameterDocument(L"Seg A", L"CH1"), GetDocument());
  EXPECT_EQ(1u, m_dtm->StorageState());
  EXPECT_TRUE(ErrorTexts().empty());
}

// A document accepted with the tag the channel already has still marks a
// saved data set changed, once; one already changed is not told again.
TEST_F(ChannelParameters, AnAcceptedDocumentMarksASavedDataSetChanged) {
  struct Case {
    DWORD dwStorageState;
    size_t nNotices;
  } cases[] = {{0, 1}, {1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dwStorageState);
    ASSERT_EQ(S_OK, OnDtm([&] {
                CComQIPtr<IqxFdtStorageState> spStorage(m_dtm->Object());
                return spStorage->SetDtmStorageState(c.dwStorageState);
              }));
    m_log->Clear();
    EXPECT_EQ(VARIANT_TRUE, SetDocument(ParameterDocument(L"qxFF Channel", L"CH1")));
    EXPECT_EQ(c.nNotices, m_log->Find("IqxFdtStorageState::SetDtmStorageState").size());
    EXPECT_EQ(c.nNotices, m_log->Find("IqxFdtChannelPersist::SetChannelsTransient").size());
    EXPECT_EQ(1u, m_dtm->StorageState());
  }
}

TEST_F(ChannelParameters, ADocumentTheChannelCannotTakeIsToldToTheDtmAndChangesNothing) {
  const std::wstring valid = ParameterDocument(L"Seg A", L"CH1");
  struct Case {
    const char* what;
    std::wstring document;
  } cases[] = {
      {"not XML", L"<FDT"},
      {"empty", L""},
      {"no id, against the schema", valid.substr(0, valid.find(L"\n        fdt:id")) + L" />\n</FDT>"},
      {"an element the schema does not know",
       valid.substr(0, valid.find(L"</FDT>")) + L"<Extra/>\n</FDT>"},
      {"another document", L"<?xml version=\"1.0\"?><root tag=\"x\"/>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    m_log->Clear();
    EXPECT_EQ(VARIANT_FALSE, SetDocument(c.document));
    EXPECT_EQ(1u, FallbackTexts());
    EXPECT_EQ(L"qxFF Channel", Tag());
    EXPECT_TRUE(m_log->Find("IqxFdtStorageState::SetDtmStorageState").empty());
  }
  // A null document is an empty one.
  m_log->Clear();
  VARIANT_BOOL vbResult = VARIANT_TRUE;
  EXPECT_EQ(S_OK, m_spFdtChannel->SetChannelParameters(nullptr, nullptr, nullptr, &vbResult));
  EXPECT_EQ(VARIANT_FALSE, vbResult);
  EXPECT_EQ(1u, FallbackTexts());
}

// A translated text may hold a per cent sign: it reaches the DTM as it is.
TEST_F(ChannelParameters, TheErrorTextIsSentAsItIs) {
  EXPECT_EQ(VARIANT_FALSE, SetDocument(L"<FDT %s %n"));
  ASSERT_EQ(1u, FallbackTexts());
  bool bFound = false;
  for (const std::string& text : ErrorTexts()) bFound |= text == "BSTR:" + Narrow(kFallbackText);
  EXPECT_TRUE(bFound);
}

// Tags and ids with the characters XML reserves are escaped, so the
// document loads and gives the same tag back; other texts are unchanged.
TEST_F(ChannelParameters, TagAndIdAreEscapedSoTheDocumentReadsBackExactly) {
  struct Case {
    std::wstring tag;
    std::wstring id;
    std::wstring tagWritten;
    std::wstring idWritten;
  } cases[] = {
      {L"Seg \"A\"", L"CH<1>", L"Seg &quot;A&quot;", L"CH&lt;1&gt;"},
      {L"a < b & c", L"x\"y", L"a &lt; b &amp; c", L"x&quot;y"},
      {L"Segment 1 / \x00e4\x00f6", L"FFH1Channel", L"Segment 1 / \x00e4\x00f6", L"FFH1Channel"},
      {L"", L"", L"", L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.tag) + " | " + Narrow(c.id));
    SetTag(c.tag);
    ASSERT_EQ(S_OK, m_spChannel->SetChannelId(CComBSTR(c.id.c_str())));
    const std::wstring document = GetDocument();
    EXPECT_EQ(ParameterDocument(c.tagWritten, c.idWritten), document);
    SetTag(L"other");
    EXPECT_EQ(VARIANT_TRUE, SetDocument(document));
    EXPECT_EQ(c.tag, Tag());
  }
  EXPECT_TRUE(ErrorTexts().empty());
}

// Every call writes the document of the moment: a new id, a tag set through
// the parameter handler and a loaded stream show at once.
TEST_F(ChannelParameters, TheDocumentFollowsTheIdTheTagAndALoadedStream) {
  ASSERT_EQ(S_OK, m_spChannel->SetChannelId(CComBSTR(L"CH1")));
  EXPECT_EQ(ParameterDocument(L"qxFF Channel", L"CH1"), GetDocument());
  ASSERT_EQ(S_OK, m_spChannel->SetChannelId(CComBSTR(L"CH2")));
  EXPECT_EQ(ParameterDocument(L"qxFF Channel", L"CH2"), GetDocument());
  SetTag(L"Seg C");
  CComPtr<IStream> spStream = Saved();
  EXPECT_EQ(ParameterDocument(L"Seg C", L"CH2"), GetDocument());
  SetTag(L"Seg D");
  EXPECT_EQ(ParameterDocument(L"Seg D", L"CH2"), GetDocument());
  ASSERT_EQ(S_OK, m_spPersist->Load(spStream));
  EXPECT_EQ(ParameterDocument(L"Seg C", L"CH2"), GetDocument());
}

TEST_F(ChannelParameters, ThePathIsTheDtmsTagASlashAndTheId) {
  CComBSTR bsPath;
  EXPECT_EQ(S_OK, m_spFdtChannel->GetChannelPath(&bsPath));
  EXPECT_STREQ(L"DTM-1/FFH1Channel", bsPath);
  ASSERT_EQ(S_OK, m_spChannel->SetChannelId(CComBSTR(L"")));
  bsPath.Empty();
  EXPECT_EQ(S_OK, m_spFdtChannel->GetChannelPath(&bsPath));
  EXPECT_STREQ(L"DTM-1/", bsPath);
  ASSERT_EQ(S_OK, m_spChannel->SetChannelId(nullptr));
  bsPath.Empty();
  EXPECT_EQ(S_OK, m_spFdtChannel->GetChannelPath(&bsPath));
  EXPECT_STREQ(L"DTM-1/", bsPath);
}

TEST_F(ChannelParameters, OnlyADtmBetweenRunningAndOnlineIsServed) {
  for (LONG lState = dsNOTHING; lState <= dsONLINE; ++lState) {
    SCOPED_TRACE(lState);
    m_dtm->SetState(static_cast<EqxFdtDtmState>(lState));
    const HRESULT hExpected = lState >= dsRUNNING ? S_OK : S_FALSE;
    BSTR bsPath = nullptr;
    EXPECT_EQ(hExpected, m_spFdtChannel->GetChannelPath(&bsPath));
    EXPECT_EQ(hExpected == S_OK, bsPath != nullptr);
    SysFreeString(bsPath);
    BSTR bsDocument = nullptr;
    EXPECT_EQ(hExpected, m_spFdtChannel->GetChannelParameters(nullptr, nullptr, &bsDocument));
    EXPECT_EQ(hExpected == S_OK, bsDocument != nullptr);
    SysFreeString(bsDocument);
    VARIANT_BOOL vbResult = VARIANT_TRUE;
    const std::wstring tag = L"Seg " + std::to_wstring(lState);
    EXPECT_EQ(hExpected, m_spFdtChannel->SetChannelParameters(
                             nullptr, nullptr, CComBSTR(ParameterDocument(tag, L"CH1").c_str()), &vbResult));
    EXPECT_EQ(hExpected == S_OK ? VARIANT_TRUE : VARIANT_FALSE, vbResult);
    if (hExpected != S_OK) {
      EXPECT_NE(tag, Tag());
    }
  }
  // A refused call tells the DTM nothing.
  EXPECT_TRUE(ErrorTexts().empty());
}

TEST_F(ChannelParameters, NoDtmToAskAndNoResultAreRefused) {
  VARIANT_BOOL vbResult = VARIANT_TRUE;
  EXPECT_EQ(E_INVALIDARG, m_spFdtChannel->GetChannelPath(nullptr));
  EXPECT_EQ(E_INVALIDARG, m_spFdtChannel->GetChannelParameters(nullptr, nullptr, nullptr));
  EXPECT_EQ(E_INVALIDARG, m_spFdtChannel->SetChannelParameters(nullptr, nullptr, nullptr, nullptr));
  // A DTM without its base interface, and a channel never bound.
  m_dtm->Peer().Lack(__uuidof(IqxFdtBaseDTM));
  BSTR bsOut = nullptr;
  EXPECT_EQ(E_FAIL, m_spFdtChannel->GetChannelPath(&bsOut));
  EXPECT_EQ(E_FAIL, m_spFdtChannel->GetChannelParameters(nullptr, nullptr, &bsOut));
  EXPECT_EQ(E_FAIL, m_spFdtChannel->SetChannelParameters(nullptr, nullptr, CComBSTR(L"<x/>"), &vbResult));
  EXPECT_EQ(VARIANT_FALSE, vbResult);
  EXPECT_EQ(nullptr, bsOut);
  m_dtm->Peer().Lack(__uuidof(IqxFdtBaseDTM), false);
  ATL::CComObject<CFFH1Channel>* pUnbound = nullptr;
  ASSERT_EQ(S_OK, ATL::CComObject<CFFH1Channel>::CreateInstance(&pUnbound));
  CComPtr<IFdtChannel> spUnbound(pUnbound);
  EXPECT_EQ(E_FAIL, spUnbound->GetChannelPath(&bsOut));
  EXPECT_EQ(nullptr, bsOut);
}

// ---- the stream --------------------------------------------------------------

TEST_F(ChannelParameters, TheStreamHoldsTheParametersAndEndsWithItsVersionWord) {
  CLSID clsid = GUID_NULL;
  EXPECT_EQ(S_OK, m_spPersist->GetClassID(&clsid));
  EXPECT_EQ(CLSID_FFH1Channel, clsid);
  ULARGE_INTEGER cbMax = {};
  EXPECT_EQ(S_OK, m_spPersist->GetSizeMax(&cbMax));
  EXPECT_EQ(4u, cbMax.QuadPart);

  // Clean after construction, dirty after InitNew, clean after a save that clears.
  EXPECT_EQ(S_FALSE, m_spPersist->IsDirty());
  EXPECT_EQ(S_OK, m_spPersist->InitNew());
  EXPECT_EQ(S_OK, m_spPersist->IsDirty());
  SetTag(L"Seg S");
  CComPtr<IStream> spKept = NewStream();
  EXPECT_EQ(S_OK, m_spPersist->Save(spKept, FALSE));
  EXPECT_EQ(S_OK, m_spPersist->IsDirty());
  CComPtr<IStream> spStream = Saved();
  EXPECT_EQ(S_FALSE, m_spPersist->IsDirty());
  const std::vector<BYTE> bytes = StreamBytes(spStream);
  ASSERT_GT(bytes.size(), 4u);
  EXPECT_EQ((std::vector<BYTE>{0x00, 0x0C, 0x00, 0x00}), std::vector<BYTE>(bytes.end() - 4, bytes.end()));
  EXPECT_EQ(StreamBytes(spKept), bytes);

  // A new channel loads the tag and is clean.
  ATL::CComObject<CFFH1Channel>* pOther = nullptr;
  ASSERT_EQ(S_OK, ATL::CComObject<CFFH1Channel>::CreateInstance(&pOther));
  CComPtr<IPersistStreamInit> spOther(pOther);
  ASSERT_EQ(S_OK, spOther->InitNew());
  EXPECT_EQ(S_OK, spOther->Load(spStream));
  EXPECT_EQ(S_FALSE, spOther->IsDirty());
  EXPECT_EQ(bytes.size(), StreamPosition(spStream));
  CComVariant vTag;
  EXPECT_EQ(S_OK, pOther->GetParameterValue(CComVariant(1000u, VT_UI4), &vTag));
  EXPECT_EQ(CComVariant(L"Seg S"), vTag);

  EXPECT_EQ(E_POINTER, m_spPersist->GetClassID(nullptr));
  EXPECT_EQ(E_POINTER, m_spPersist->GetSizeMax(nullptr));
  EXPECT_EQ(E_POINTER, m_spPersist->Load(nullptr));
  EXPECT_EQ(E_POINTER, m_spPersist->Save(nullptr, TRUE));
}

TEST_F(ChannelParameters, AStreamOfANewerVersionOrCutShortIsRefused) {
  SetTag(L"Seg V");
  std::vector<BYTE> bytes = StreamBytes(Saved());
  const size_t nParameters = bytes.size() - 4;
  struct Case {
    const char* what;
    std::vector<BYTE> version;
    HRESULT hr;
  } cases[] = {
      {"3072", {0x00, 0x0C, 0x00, 0x00}, S_OK},
      {"an older version", {0x00, 0x00, 0x00, 0x00}, S_OK},
      {"3073", {0x01, 0x0C, 0x00, 0x00}, E_FAIL},
      {"far newer", {0x00, 0x00, 0x00, 0x80}, E_FAIL},
      {"three bytes", {0x00, 0x0C, 0x00}, E_FAIL},
      {"no version", {}, E_FAIL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<BYTE> stream(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(nParameters));
    stream.insert(stream.end(), c.version.begin(), c.version.end());
    ASSERT_EQ(S_OK, m_spPersist->InitNew());
    EXPECT_EQ(c.hr, m_spPersist->Load(StreamOf(stream)));
    // Only a whole stream of a known version makes the channel clean.
    EXPECT_EQ(c.hr == S_OK ? S_FALSE : S_OK, m_spPersist->IsDirty());
  }
  // A stream without the parameter block fails in the parameter handler.
  ASSERT_EQ(S_OK, m_spPersist->InitNew());
  EXPECT_TRUE(FAILED(m_spPersist->Load(StreamOf({}))));
  EXPECT_EQ(S_OK, m_spPersist->IsDirty());
}

}  // namespace
}  // namespace qxtest

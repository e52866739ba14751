// The channel's protocol: the supported-protocols document, the check of a
// child DTM's bus categories, and sequences, which the channel refuses.
#include <gmock/gmock.h>

#include "channel/channel_test_support.h"

namespace qxtest {
namespace {

using ::testing::HasSubstr;
using qxframe::CStandInDevice;
using qxframe::SRequestResult;

class Protocols : public ChannelTest {
 protected:
  static void RegisterCategory(const wchar_t* pszDescription) {
    CComPtr<ICatRegister> spRegister;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_ALL, IID_ICatRegister,
                                     reinterpret_cast<void**>(&spRegister)));
    CATEGORYINFO info = {QXFDT_PROTOCOL_FF_H1, 0x409, {0}};
    wcsncpy(info.szDescription, pszDescription, 127);
    ASSERT_EQ(S_OK, spRegister->RegisterCategories(1, &info));
  }
  // The document validates against the protocols schema.
  void ExpectValid(const std::wstring& doc) {
    CComPtr<IXMLDOMDocument2> spDoc;
    VARIANT_BOOL vbLoaded = VARIANT_FALSE;
    EXPECT_EQ(S_OK, m_pChannel->LoadXMLDocument(CComBSTR(doc.c_str()), &spDoc, &vbLoaded));
    EXPECT_EQ(VARIANT_TRUE, vbLoaded) << Narrow(doc);
  }
};

TEST_F(Protocols, TheSupportedProtocolIsFfH1InTheStatesFromConfigured) {
  MakeChannel();
  struct Case {
    EqxFdtDtmState eState;
    HRESULT hr;
  } cases[] = {{dsRUNNING, S_FALSE},       {dsCONFIGURED, S_OK}, {dsCOMMUNICATIONSET, S_OK}, {dsGOINGONLINE, S_OK},
               {dsGOINGOFFLINE, S_OK}, {dsONLINE, S_OK},     {dsNEWENABLED, S_FALSE}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.eState);
    m_dtm->SetState(c.eState);
    SRequestResult r = m_device->GetSupportedProtocols(m_spCommunication);
    EXPECT_EQ(c.hr, r.hr);
    if (c.hr != S_OK) {
      EXPECT_TRUE(r.text.empty());
      continue;
    }
    // No category registered: a single blank stands for the name.
    EXPECT_THAT(Narrow(r.text), HasSubstr("<fdt:BusCategory busCategory =\"036D1691-387B-11D4-86E1-00E0987270B9\"  >"
                                          "<fdt:CommunicationTypeEntry communicationType=\"supported\" />"));
    ExpectValid(r.text);
  }
  m_dtm->SetState(dsONLINE);
  EXPECT_EQ(E_POINTER, m_spCommunication->GetSupportedProtocols(nullptr));
  m_dtm->Peer().Lack(__uuidof(IqxFdtBaseDTM));
  CComBSTR bsDoc;
  CTraceCapture trace(QXFDT_LOG_METHOD_ENTRY);
  EXPECT_EQ(S_FALSE, m_spCommunication->GetSupportedProtocols(&bsDoc));
  EXPECT_FALSE(trace.LinesWith("): spBaseDtm.p != 0").empty());
}

TEST_F(Protocols, TheCategoryNameFollowsTheFieldbusPrefixAndIsEscaped) {
  MakeChannel();
  const struct {
    const wchar_t* description;
    const char* attribute;
  } cases[] = {
      {L"FDT FIELDBUS FOUNDATION Fieldbus H1", "busCategoryName=\"FOUNDATION Fieldbus H1\" >"},
      {L"FF H1 bus", "busCategoryName=\"FF H1 bus\" >"},
      {L"FDT FIELDBUS ", "busCategoryName=\"FDT FIELDBUS \" >"},
      {L"FDT FIELDBUS \"H1\" & <more>", "busCategoryName=\"&quot;H1&quot; &amp; &lt;more&gt;\" >"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Narrow(c.description));
    RegisterCategory(c.description);
    SRequestResult r = m_device->GetSupportedProtocols(m_spCommunication);
    ASSERT_EQ(S_OK, r.hr);
    EXPECT_THAT(Narrow(r.text), HasSubstr(c.attribute));
    ExpectValid(r.text);
  }
}

TEST_F(Protocols, AChildDtmFitsWhenItsFirstRequiredBusCategoryIsSupported) {
  MakeChannel(false);
  const std::wstring kOther = L"036D1690-387B-11D4-86E1-00E0987270B9";
  auto document = [](const std::wstring& categories) {
    return L"<?xml version=\"1.0\"?><FDT xmlns=\"x-schema:DTMParameterSchema.xml\" "
           L"xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\"><fdt:DtmDeviceType>"
           L"<fdt:VersionInformation name=\"d\"/><fdt:BusCategories>" +
           categories + L"</fdt:BusCategories></fdt:DtmDeviceType><DtmDevice fdt:tag=\"d\"/></FDT>";
  };
  auto category = [](const std::wstring& id, const wchar_t* type) {
    std::wstring entry = L"<fdt:BusCategory busCategory=\"" + id + L"\">";
    if (type) entry += std::wstring(L"<fdt:CommunicationTypeEntry communicationType=\"") + type + L"\"/>";
    return entry + L"</fdt:BusCategory>";
  };
  const std::wstring ff = QXFDT_PROTOCOL_FF_H1_TEXT;
  const struct {
    const char* name;
    std::wstring document;
    HRESULT hr;
    bool bValid;
  } cases[] = {
      {"required FF H1", document(category(ff, L"required")), S_OK, true},
      {"no type counts as required", document(category(ff, nullptr)), S_OK, true},
      {"only supported", document(category(ff, L"supported")), S_OK, false},
      {"another bus first", document(category(kOther, L"required") + category(ff, L"required")), S_OK, true},
      {"only another bus", document(category(kOther, L"required")), S_OK, false},
      {"no categories", document(L""), S_OK, false},
      {"not loadable", L"<FDT", E_FAIL, false},
  };
  CStandInDevice child(m_log, "child");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    child.SetParameterDocument(c.document);
    bool bValid = false;
    EXPECT_EQ(c.hr, m_pChannel->ValidateProtocol(child.Object(), &bValid));
    EXPECT_EQ(c.bValid, bValid);
  }
  bool bValid = false;
  CTraceCapture trace(QXFDT_LOG_METHOD_ENTRY);
  EXPECT_EQ(E_INVALIDARG, m_pChannel->ValidateProtocol(nullptr, &bValid));
  child.SetParameterDocument(L"");
  EXPECT_EQ(E_FAIL, m_pChannel->ValidateProtocol(child.Object(), &bValid));
  child.Peer().Lack(__uuidof(IDtmParameter));
  EXPECT_EQ(E_FAIL, m_pChannel->ValidateProtocol(child.Object(), &bValid));
  EXPECT_FALSE(trace.LinesWith("): 0 != pDTM").empty());
  EXPECT_FALSE(trace.LinesWith("): 0 < bsParDoc.Length()").empty());
  EXPECT_FALSE(trace.LinesWith("): spDtmParameter").empty());
}

TEST_F(Protocols, SequencesAreNeverRun) {
  MakeChannel();
  const std::wstring doc = L"<FDT/>";
  const struct {
    EqxFdtDtmState eState;
    HRESULT hr;
  } cases[] = {{dsONLINE, S_OK}, {dsCOMMUNICATIONSET, S_OK}, {dsGOINGOFFLINE, S_OK}, {dsCONFIGURED, S_FALSE}};
  for (const auto& c : cases) {
    m_dtm->SetState(c.eState);
    for (int nWhich = 0; nWhich < 3; ++nWhich) {
      SCOPED_TRACE(std::to_string(c.eState) + " " + std::to_string(nWhich));
      SRequestResult r = m_device->Sequence(m_spCommunication, nWhich, doc);
      EXPECT_EQ(c.hr, r.hr);
      EXPECT_EQ(VARIANT_FALSE, r.vbResult);
    }
  }
  // The flag is FALSE whatever the way out: a missing document too.
  for (int nWhich = 0; nWhich < 3; ++nWhich) {
    VARIANT_BOOL vb = VARIANT_TRUE;
    CComBSTR bsNull;
    HRESULT hr = nWhich == 0   ? m_spCommunication->SequenceBegin(bsNull, &vb)
                 : nWhich == 1 ? m_spCommunication->SequenceStart(bsNull, &vb)
                               : m_spCommunication->SequenceEnd(bsNull, &vb);
    EXPECT_EQ(S_FALSE, hr);
    EXPECT_EQ(VARIANT_FALSE, vb);
    vb = VARIANT_TRUE;
    m_dtm->Peer().Lack(__uuidof(IqxFdtBaseDTM));
    hr = nWhich == 0   ? m_spCommunication->SequenceBegin(CComBSTR(doc.c_str()), &vb)
         : nWhich == 1 ? m_spCommunication->SequenceStart(CComBSTR(doc.c_str()), &vb)
                       : m_spCommunication->SequenceEnd(CComBSTR(doc.c_str()), &vb);
    m_dtm->Peer().Lack(__uuidof(IqxFdtBaseDTM), false);
    EXPECT_EQ(S_FALSE, hr);
    EXPECT_EQ(VARIANT_FALSE, vb);
  }
  EXPECT_EQ(E_POINTER, m_spCommunication->SequenceBegin(CComBSTR(doc.c_str()), nullptr));
}

}  // namespace
}  // namespace qxtest

// The channel's child DTMs (the frame's sub-topology calls, the child-DTM
// table the controls read, address assignment from a device list) and its
// texts (string resources, user messages and its parameter's name from the
// DTM's translation), against the stand-in frame, device DTMs and the fake
// DTM.
#include <gmock/gmock.h>

#include <fstream>

#include "channel/channel_test_support.h"
#include "qxFDT_IqxFdtTranslationImpl.h"
#include "qxFFdllFunc.h"
#include "support/build_paths.h"

namespace qxtest {
namespace {

using ::testing::HasSubstr;

// A child's parameter document with its bus data.
std::wstring ChildDocument(const std::wstring& dtmTag, int node, const std::wstring& pdTag,
                           const std::wstring& deviceId) {
  // The argument order here is DTM tag, node, physical tag, device id; SetDeviceDtmInfo below
  // takes the device id before the tag, so the two calls can't be copied from one another.
  return qxframe::CStandInDevice::FfH1ChildDocument(dtmTag, node, pdTag, deviceId);
}

// Builds the frame's answer to GetChildNodes. Tags go in as they come, in order and with
// duplicates kept, and without escaping, so a tag must not hold XML special characters.
std::wstring ChildList(const std::vector<std::wstring>& tags) {
  std::wstring doc = L"<FDT><DtmChildList><DtmSystemTagList>";
  for (const std::wstring& tag : tags) doc += L"<DtmSystemTag systemTag=\"" + tag + L"\"/>";
  return doc + L"</DtmSystemTagList></DtmChildList></FDT>";
}

// Builds the input of AssignChildAddresses for a single device. The list goes in marked
// errorInfo="ok", so a "failedToSet" found in the answer must have been written by the channel.
// The arguments are not escaped.
std::wstring DeviceList(const std::wstring& showUI, const std::wstring& systemTag,
                        const std::vector<std::wstring>& addresses) {
  std::wstring doc =
      L"<?xml version=\"1.0\"?>\n<FDT xmlns=\"x-schema:DTMDeviceListSchema.xml\" "
      L"xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\">\n<DeviceList showUserInterface=\"" +
      showUI + L"\" errorInfo=\"ok\">\n<Device fdt:systemTag=\"" + systemTag + L"\">\n";
  // Without addresses the BusAddressList element is left out altogether instead of standing empty;
  // the setNextValidAddress requests below are made this way.
  if (!addresses.empty()) {
    doc += L"<BusAddressList>\n";
    for (const std::wstring& a : addresses) doc += L"<BusAddress fdt:busAddress=\"" + a + L"\"/>\n";
    doc += L"</BusAddressList>\n";
  }
  return doc + L"</Device>\n</DeviceList>\n</FDT>";
}

class ChannelChildren : public ChannelTest {
 protected:
  // The base has to run first, since it provides the frame, DTM and log used here. The interface
  // pointers can be queried only once MakeChannel has made the channel.
  void SetUp() override {
    ChannelTest::SetUp();
    MakeChannel(false);
    ASSERT_EQ(S_OK, m_spChannel->QueryInterface(&m_spSubTopology));
    ASSERT_EQ(S_OK, m_spChannel->QueryInterface(&m_spSubTopology2));
    ASSERT_EQ(S_OK, m_spChannel->QueryInterface(&m_spFF));
  }
  // Everything this fixture holds goes before the base is torn down, so that no interface pointer
  // taken here still keeps the channel alive at that point.
  void TearDown() override {
    m_children.clear();
    m_spFF.Release();
    m_spSubTopology2.Release();
    m_spSubTopology.Release();
    ChannelTest::TearDown();
  }
  // A stand-in device DTM in the frame's topology under that tag.
  qxframe::CStandInDevice& AddDevice(const std::wstring& tag, const std::wstring& document) {
    // Each device is held by its own unique_ptr, so the returned reference stays valid when the
    // vector grows with later calls. It ends when TearDown clears the vector.
    m_children.push_back(std::make_unique<qxframe::CStandInDevice>(m_log, Narrow(tag)));
    m_children.back()->SetParameterDocument(document);
    // This registers the device with the frame alone. The channel's table stays as it is until
    // OnAddChild or UpdateChildList runs.
    m_frame->SetTopologyDtm(tag, m_children.back()->Object());
    return *m_children.back();
  }
  // Passes the HRESULT through unchanged, so a test can tell a refused child (S_FALSE) from an
  // added one (S_OK).
  HRESULT Add(const std::wstring& tag) {
    return OnDtm([&] { return m_spSubTopology->OnAddChild(CComBSTR(tag.c_str())); });
  }
  HRESULT Remove(const std::wstring& tag) {
    return OnDtm([&] { return m_spSubTopology->OnRemoveChild(CComBSTR(tag.c_str())); });
  }
  // Starts from VARIANT_TRUE, so a VARIANT_FALSE result was written by the channel and is not just
  // the initial value. The HRESULT is not looked at here.
  VARIANT_BOOL MayRemove(const std::wstring& tag) {
    VARIANT_BOOL vb = VARIANT_TRUE;
    OnDtm([&] { return m_spSubTopology->ValidateRemoveChild(CComBSTR(tag.c_str()), &vb); });
    return vb;
  }
  // The start value -1 keeps a count that was never written apart from an empty table, which
  // reports 0.
  LONG ChildCount() {
    LONG n = -1;
    EXPECT_EQ(S_OK, m_spFF->GetChildDtmCount(&n));
    return n;
  }
  // Node address of the child, 0 when it has no entry.
  int ChildNode(const std::wstring& tag) {
    // Any result but S_OK gives 0. An entry without bus data reports node 255 instead, so the two
    // cases stay apart.
    CComBSTR bsDtmTag, bsPdTag, bsDevID;
    BYTE byNode = 0, byLink = 0;
    if (m_spFF->GetChildDtmInfoBySystemTag(CComBSTR(tag.c_str()), &bsDtmTag, &byNode, &byLink, &bsPdTag, &bsDevID) !=
        S_OK)
      return 0;
    return byNode;
  }
  // Sends the device list and returns the answer document as narrow text. A null answer comes back
  // as "(null)", which is how a test sees that no document was made.
  std::string Assign(const std::wstring& deviceList, HRESULT hrExpected = S_OK) {
    CComBSTR bsResult;
    EXPECT_EQ(hrExpected, OnDtm([&] {
                return m_spSubTopology2->AssignChildAddresses(CComBSTR(deviceList.c_str()), &bsResult);
              }));
    return NarrowText(bsResult);
  }

  CComPtr<IFdtChannelSubTopology> m_spSubTopology;
  CComPtr<IFdtChannelSubTopology2> m_spSubTopology2;
  CComPtr<IFFH1Channel> m_spFF;
  std::vector<std::unique_ptr<qxframe::CStandInDevice>> m_children;
};

// OnAddChild gets only a system tag. The DTM tag, node, physical tag and device id checked here
// come from the parameter document of the device the frame has under that tag, and the DTM is told
// of the new child as well.
TEST_F(ChannelChildren, AnAddedChildIsReadFromItsParameterDocumentAndToldToTheDtm) {
  AddDevice(L"child-1", ChildDocument(L"PT 101 DTM", 20, L"PT-101", L"00ABCD0001-PT-0000000101"));
  ASSERT_EQ(S_OK, Add(L"child-1"));
  EXPECT_EQ(1, ChildCount());
  CComBSTR bsSysTag, bsDtmTag, bsPdTag, bsDevID;
  // The link starts at 9 because 0 is the expected answer; starting at 0 would not show that the
  // call wrote it.
  BYTE byNode = 0, byLink = 9;
  ASSERT_EQ(S_OK, m_spFF->GetChildDtmInfoByIndex(0, &bsSysTag, &bsDtmTag, &byNode, &byLink, &bsPdTag, &bsDevID));
  EXPECT_EQ("child-1", NarrowText(bsSysTag));
  EXPECT_EQ("PT 101 DTM", NarrowText(bsDtmTag));
  EXPECT_EQ("PT-101", NarrowText(bsPdTag));
  EXPECT_EQ("00ABCD0001-PT-0000000101", NarrowText(bsDevID));
  EXPECT_EQ(20, byNode);
  EXPECT_EQ(0, byLink);
  EXPECT_EQ(VARIANT_TRUE, MayRemove(L"child-1"));
  EXPECT_EQ(1u, m_log->Find("IqxFFvovaDir::DeviceDtmAdded").size());
  const auto messages = m_log->Find("IqxFdtActiveXContainer::FireActiveXMessage");
  ASSERT_EQ(1u, messages.size());
  // The message carries its code and the child's system tag. Additions use 1037 and removals 1038,
  // a difference the removal test below filters on.
  EXPECT_EQ("UI4:1037|BSTR:child-1", messages[0].args);
  EXPECT_EQ(1u, m_dtm->StorageState());
  // Past the end, a null output: refused.
  EXPECT_EQ(E_INVALIDARG, m_spFF->GetChildDtmInfoByIndex(1, &bsSysTag, &bsDtmTag, &byNode, &byLink, &bsPdTag, &bsDevID));
  // Index 0 exists, so the missing DTM tag output alone causes this refusal.
  EXPECT_EQ(E_INVALIDARG, m_spFF->GetChildDtmInfoByIndex(0, &bsSysTag, nullptr, &byNode, &byLink, &bsPdTag, &bsDevID));
  EXPECT_EQ(E_INVALIDARG, m_spFF->GetChildDtmCount(nullptr));
}

// This device has the general FF H1 parameter document in place of a ChildDocument. Adding it
// still succeeds and gives an entry: the node reads 255, the link 0, and the physical tag stays a
// null string.
TEST_F(ChannelChildren, AChildWithoutReadableDocumentIsStillEnteredWithoutBusData) {
  AddDevice(L"child-1", qxframe::CStandInDevice::FfH1ParameterDocument());
  ASSERT_EQ(S_OK, Add(L"child-1"));
  CComBSTR bsDtmTag, bsPdTag, bsDevID;
  BYTE byNode = 0, byLink = 9;
  ASSERT_EQ(S_OK, m_spFF->GetChildDtmInfoBySystemTag(CComBSTR(L"child-1"), &bsDtmTag, &byNode, &byLink, &bsPdTag,
                                                     &bsDevID));
  EXPECT_EQ("Stand-in device", NarrowText(bsDtmTag));
  EXPECT_EQ(255, byNode);
  EXPECT_EQ(0, byLink);
  EXPECT_EQ("(null)", NarrowText(bsPdTag));
  // The lookup compares tags exactly, so "CHILD-1" does not find "child-1".
  EXPECT_EQ(E_INVALIDARG, m_spFF->GetChildDtmInfoBySystemTag(CComBSTR(L"CHILD-1"), &bsDtmTag, &byNode, &byLink,
                                                             &bsPdTag, &bsDevID));
}

// The check has two ways to say no. S_FALSE with VARIANT_FALSE comes when the DTM's state does not
// allow the check or the frame has no DTM under the tag. S_OK with VARIANT_FALSE comes when the
// child was examined and its protocol does not fit, as with "other", whose document has FF H1
// merely as supported.
TEST_F(ChannelChildren, ValidationFollowsTheStateTheProtocolAndTheExactTag) {
  AddDevice(L"ff", qxframe::CStandInDevice::FfH1ParameterDocument());
  AddDevice(L"other", qxframe::CStandInDevice::FfH1ParameterDocument(L"supported"));
  struct {
    const char* name;
    const wchar_t* tag;
    EqxFdtDtmState eState;
    HRESULT hr;
    VARIANT_BOOL vb;
  } cases[] = {
      {"FF H1 child online", L"ff", dsONLINE, S_OK, VARIANT_TRUE},
      {"FF H1 child configured", L"ff", dsCONFIGURED, S_OK, VARIANT_TRUE},
      {"running", L"ff", dsRUNNING, S_FALSE, VARIANT_FALSE},
      {"new", L"ff", dsNEWENABLED, S_FALSE, VARIANT_FALSE},
      {"no such DTM", L"none", dsONLINE, S_FALSE, VARIANT_FALSE},
      {"FF H1 not required", L"other", dsONLINE, S_OK, VARIANT_FALSE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    m_dtm->SetState(c.eState);
    // Set to true again in each round, so every expected VARIANT_FALSE has to be written by the
    // call, including those that return S_FALSE.
    VARIANT_BOOL vb = VARIANT_TRUE;
    EXPECT_EQ(c.hr, OnDtm([&] { return m_spSubTopology->ValidateAddChild(CComBSTR(c.tag), &vb); }));
    EXPECT_EQ(c.vb, vb);
  }
  // Back online, so that the refusals that follow come from the null arguments and not from the
  // running or new state left by the loop.
  m_dtm->SetState(dsONLINE);
  VARIANT_BOOL vb = VARIANT_TRUE;
  EXPECT_EQ(S_FALSE, m_spSubTopology->ValidateAddChild(nullptr, &vb));
  EXPECT_EQ(VARIANT_FALSE, vb);
  // A null output gives S_FALSE here, while ValidateRemoveChild at the end of this test answers
  // the same mistake with E_INVALIDARG. Callers see different codes for the two checks.
  EXPECT_EQ(S_FALSE, m_spSubTopology->ValidateAddChild(CComBSTR(L"ff"), nullptr));
  // A child the check refuses is not added.
  EXPECT_EQ(S_FALSE, Add(L"other"));
  // "ff" was accepted by the loop when online, so the state alone makes this addition fail.
  m_dtm->SetState(dsRUNNING);
  EXPECT_EQ(S_FALSE, Add(L"ff"));
  EXPECT_EQ(0, ChildCount());
  m_dtm->SetState(dsONLINE);
  ASSERT_EQ(S_OK, Add(L"ff"));
  // Removal is validated by the exact tag too: "FF" is unknown although "ff" has just been added.
  EXPECT_EQ(VARIANT_FALSE, MayRemove(L"FF"));
  EXPECT_EQ(VARIANT_TRUE, MayRemove(L"ff"));
  EXPECT_EQ(E_INVALIDARG, OnDtm([&] { return m_spSubTopology->ValidateRemoveChild(CComBSTR(L"ff"), nullptr); }));
}

// A repeated addition is not merged. The count goes 2, 1, 0 over two removals, and the tag stays
// removable after the first because one occurrence is left. The tag list behind MayRemove and the
// table behind ChildCount must lose one entry together.
TEST_F(ChannelChildren, TwiceAddedStandsTwiceAndOneRemovalTakesOneOfEach) {
  AddDevice(L"child-1", ChildDocument(L"A", 20, L"PT-101", L"ID-1"));
  ASSERT_EQ(S_OK, Add(L"child-1"));
  ASSERT_EQ(S_OK, Add(L"child-1"));
  EXPECT_EQ(2, ChildCount());
  EXPECT_EQ(S_OK, Remove(L"child-1"));
  EXPECT_EQ(1, ChildCount());
  EXPECT_EQ(VARIANT_TRUE, MayRemove(L"child-1"));
  EXPECT_EQ(S_OK, Remove(L"child-1"));
  EXPECT_EQ(0, ChildCount());
  EXPECT_EQ(VARIANT_FALSE, MayRemove(L"child-1"));
  EXPECT_EQ(S_OK, Remove(L"child-1"));  // nothing left: not an error
  std::vector<std::string> removed;
  // Additions are logged under the same call name, so the entries are picked by their code.
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test.
  for (const auto& e : m_log->Find("IqxFdtActiveXContainer::FireActiveXMessage"))
    if (e.args.rfind("UI4:1038|", 0) == 0) removed.push_back(e.args);
  // Three removals give three messages: the last one is announced as well, although no entry was
  // left to take out.
  EXPECT_EQ(3u, removed.size());
}

// The refresh from the frame's topology replaces the list: a child the
// frame removed no longer validates, and none stands twice.
TEST_F(ChannelChildren, RefreshOfTheChildTagsReplacesTheListWithoutDuplicates) {
  // The tags a, b, a must give two entries. No device is registered for them, so the refresh works
  // from the tags alone and needs no DTM.
  m_frame->SetChildNodes(ChildList({L"a", L"b", L"a"}));
  EXPECT_EQ(S_OK, OnDtm([&] { return m_pChannel->InitChildTags(); }));
  EXPECT_EQ(2u, m_pChannel->Children().Tags().size());
  m_frame->SetChildNodes(ChildList({L"b"}));
  // ChannelMessage takes plain VARIANTs. The structure copy below is enough because a VT_UI4 value
  // owns no memory; a string copied this way would share its buffer with vCode.
  VARIANT vMessage, vEmpty;
  VariantInit(&vEmpty);
  CComVariant vCode(static_cast<ULONG>(QXFDT_CHMSG_REFRESH_CHILD_TAGS), VT_UI4);
  vMessage = vCode;
  // The second refresh goes in as a channel message and must have the same effect as the direct
  // InitChildTags call above.
  EXPECT_EQ(S_OK, OnDtm([&] { return m_spChannel->ChannelMessage(vMessage, vEmpty); }));
  EXPECT_EQ(VARIANT_FALSE, MayRemove(L"a"));
  EXPECT_EQ(VARIANT_TRUE, MayRemove(L"b"));
  EXPECT_EQ(1u, m_pChannel->Children().Tags().size());
  const auto calls = m_log->Find("IFdtTopology::GetChildNodes");
  ASSERT_FALSE(calls.empty());
  // The frame is asked with the DTM's system tag and the channel's path below it. The last call
  // counts, since earlier refreshes are in the log too.
  EXPECT_EQ("DTM-1|DTM-1/FFH1Channel", calls.back().args);
  // A node without a text tag ends the refresh and leaves the list as it was.
  m_frame->SetChildNodes(L"<FDT><DtmChildList><DtmSystemTagList><DtmSystemTag/></DtmSystemTagList></DtmChildList></FDT>");
  // A well-formed document with a tagless node gives E_FAIL, while the cut-off document below
  // gives S_FALSE. Both leave the old list in force, so the new list may replace it only after it
  // has been read completely.
  EXPECT_EQ(E_FAIL, OnDtm([&] { return m_pChannel->InitChildTags(); }));
  EXPECT_EQ(VARIANT_TRUE, MayRemove(L"b"));
  m_frame->SetChildNodes(L"<FDT><DtmChildList>");
  EXPECT_EQ(S_FALSE, OnDtm([&] { return m_pChannel->InitChildTags(); }));
  EXPECT_EQ(VARIANT_TRUE, MayRemove(L"b"));
}

// Add enters only "a", while the frame reports "a" and "b". That difference triggers the rebuild,
// which reads the documents again and so finds nodes 20 and 21. The tag list must follow, or "b"
// would not validate for removal.
TEST_F(ChannelChildren, UpdateChildListRebuildsTheTableWhenTheFramesChildrenDiffer) {
  AddDevice(L"a", ChildDocument(L"A", 20, L"PT-101", L"ID-1"));
  AddDevice(L"b", ChildDocument(L"B", 21, L"FT-102", L"ID-2"));
  ASSERT_EQ(S_OK, Add(L"a"));
  m_frame->SetChildNodes(ChildList({L"a", L"b"}));
  EXPECT_EQ(S_OK, OnDtm([&] { return m_spFF->UpdateChildList(); }));
  EXPECT_EQ(2, ChildCount());
  EXPECT_EQ(20, ChildNode(L"a"));
  EXPECT_EQ(21, ChildNode(L"b"));
  EXPECT_EQ(VARIANT_TRUE, MayRemove(L"b"));
  // The devices write to the shared log, so an unchanged number of GetParameters calls shows that
  // the second update compared the tags and stopped before reading documents.
  const size_t nReads = m_log->Find("IDtmParameter::GetParameters").size();
  EXPECT_EQ(S_OK, OnDtm([&] { return m_spFF->UpdateChildList(); }));  // the same children: nothing read again
  EXPECT_EQ(nReads, m_log->Find("IDtmParameter::GetParameters").size());
  // Text that can't be parsed is no empty list: the update returns S_FALSE and both entries stay.
  m_frame->SetChildNodes(L"not a document");
  EXPECT_EQ(S_FALSE, OnDtm([&] { return m_spFF->UpdateChildList(); }));
  EXPECT_EQ(2, ChildCount());
}

// The call reaches two places, the child's own parameter document and the channel's table. The
// child is written first and the table follows only if it accepts, so that the two do not drift
// apart.
TEST_F(ChannelChildren, SetDeviceDtmInfoWritesTheChildsDocumentAndTheTable) {
  qxframe::CStandInDevice& child = AddDevice(L"a", ChildDocument(L"A", 20, L"PT-101", L"ID-1"));
  ASSERT_EQ(S_OK, Add(L"a"));
  EXPECT_EQ(S_OK, OnDtm([&] {
              return m_spFF->SetDeviceDtmInfo(CComBSTR(L"a"), 30, 0, CComBSTR(L"A & B"), CComBSTR(L"ID-9"),
                                              CComBSTR(L"TAG-9"));
            }));
  EXPECT_EQ(30, ChildNode(L"a"));
  const auto sets = child.Log().Find("IDtmParameter::SetParameters");
  ASSERT_EQ(1u, sets.size());
  EXPECT_THAT(sets[0].args, HasSubstr("thisNode=\"30\""));
  // The ampersand has to be escaped, because the tag becomes an attribute value in the document
  // sent to the child.
  EXPECT_THAT(sets[0].args, HasSubstr("fdt:tag=\"A &amp; B\""));
  EXPECT_THAT(sets[0].args, HasSubstr("devID=\"ID-9\""));
  EXPECT_THAT(sets[0].args, HasSubstr("fdt:tag=\"TAG-9\""));
  // The child refuses: the table stays.
  child.Peer().SetAnswer("IDtmParameter::SetParameters", {qxframe::EAnswer::kRefuse});
  EXPECT_EQ(E_FAIL, OnDtm([&] {
              return m_spFF->SetDeviceDtmInfo(CComBSTR(L"a"), 40, 0, CComBSTR(L"A"), CComBSTR(L"ID-9"),
                                              CComBSTR(L"TAG-9"));
            }));
  EXPECT_EQ(30, ChildNode(L"a"));
  // A tag without a device in the frame's topology gives E_POINTER, unlike the E_FAIL of a child
  // that refuses its document.
  EXPECT_EQ(E_POINTER, OnDtm([&] {
              return m_spFF->SetDeviceDtmInfo(CComBSTR(L"none"), 40, 0, CComBSTR(L"A"), CComBSTR(L"ID-9"),
                                              CComBSTR(L"TAG-9"));
            }));
}

// Nodes 16, 17 and 19 are taken by a, b and c, so the lowest free address for d is 18. Its own
// start node, 99, lies well away from the search.
TEST_F(ChannelChildren, AssignChildAddressesNeverBelowSixteenAndOnlyFromNumbers) {
  AddDevice(L"a", ChildDocument(L"A", 16, L"PT-101", L"ID-1"));
  AddDevice(L"b", ChildDocument(L"B", 17, L"FT-102", L"ID-2"));
  AddDevice(L"c", ChildDocument(L"C", 19, L"TT-103", L"ID-3"));
  AddDevice(L"d", ChildDocument(L"D", 99, L"LT-104", L"ID-4"));
  for (const wchar_t* tag : {L"a", L"b", L"c", L"d"}) ASSERT_EQ(S_OK, Add(tag));
  // The cases run in this order on one channel and build on each other. The first moves d from 99
  // to 18, the second to 40, and the others must leave it at 40. A good address after a bad one is
  // not tried: with 12 and 41 the attempts end at 12. Blanks around a number are accepted, as " 40
  // " shows.
  struct {
    const char* name;
    std::wstring showUI;
    std::vector<std::wstring> addresses;
    int node;             // the child's node afterwards
    const char* outcome;  // the device's errorInfo in the answer
  } cases[] = {
      {"next valid address: the lowest free from 16", L"setNextValidAddress", {}, 18, "errorInfo=\"ok\""},
      {"listed addresses: the first that is set", L"noUserInterface", {L" 40 "}, 40, "errorInfo=\"ok\""},
      {"below 16 ends the attempts", L"noUserInterface", {L"12", L"41"}, 40, "failedToSet"},
      {"too high ends the attempts", L"noUserInterface", {L"200", L"20"}, 40, "failedToSet"},
      {"not a number ends the attempts", L"noUserInterface", {L"abc", L"21"}, 40, "failedToSet"},
      {"trailing text is not a number", L"noUserInterface", {L"22x"}, 40, "failedToSet"},
      {"a user interface is not opened", L"openUserInterface", {L"23"}, 40, "failedToSet"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string answer = Assign(DeviceList(c.showUI, L"d", c.addresses));
    EXPECT_EQ(c.node, ChildNode(L"d"));
    EXPECT_THAT(answer, HasSubstr(c.outcome));
    // The list carries the device's failure.
    const size_t nList = answer.find("<DeviceList");
    ASSERT_NE(std::string::npos, nList) << answer;
    // Both the list and the device carry an errorInfo, so the search is limited to the text
    // between "<DeviceList" and its closing bracket. Otherwise the device's attribute would
    // satisfy it.
    EXPECT_THAT(answer.substr(nList, answer.find('>', nList) - nList), HasSubstr(c.outcome));
  }
  // In this state there is no answer document at all, not one with a failure noted in it.
  m_dtm->SetState(dsNEWENABLED);
  EXPECT_EQ("(null)", Assign(DeviceList(L"setNextValidAddress", L"d", {}), S_FALSE));
  m_dtm->SetState(dsONLINE);
  CComBSTR bsNull;
  EXPECT_EQ(S_FALSE, OnDtm([&] { return m_spSubTopology2->AssignChildAddresses(nullptr, &bsNull); }));
  // A missing input gives S_FALSE, a missing output E_INVALIDARG.
  EXPECT_EQ(E_INVALIDARG, OnDtm([&] { return m_spSubTopology2->AssignChildAddresses(CComBSTR(L"x"), nullptr); }));
}

// Neither answer depends on the instance asked for: selecting always reports false for "x", and
// the data is an empty FDT document even for a null instance. Only a null output is refused.
TEST_F(ChannelChildren, FunctionBlockDataHasFixedAnswers) {
  CComPtr<IFdtFunctionBlockData> spFB;
  ASSERT_EQ(S_OK, m_spChannel->QueryInterface(&spFB));
  VARIANT_BOOL vb = VARIANT_TRUE;
  EXPECT_EQ(S_OK, spFB->SelectFBInstance(CComBSTR(L"x"), &vb));
  EXPECT_EQ(VARIANT_FALSE, vb);
  CComBSTR bsData;
  EXPECT_EQ(S_OK, spFB->GetFBInstanceData(nullptr, &bsData));
  EXPECT_EQ(
      "<?xml version=\"1.0\"?> <FDT xmlns=\"x-schema:FDTFailSafeDataSchema.xml\" "
      "xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\" >\n</FDT>",
      NarrowText(bsData));
  EXPECT_EQ(E_INVALIDARG, spFB->SelectFBInstance(nullptr, nullptr));
  EXPECT_EQ(E_INVALIDARG, spFB->GetFBInstanceData(nullptr, nullptr));
}

// ---- texts -----------------------------------------------------------------------

class ATL_NO_VTABLE CTestTranslation : public ATL::CComObjectRootEx<ATL::CComMultiThreadModel>,
                                        public IqxFdtTranslationImpl<CTestTranslation> {
 public:
  // The translation interface is implemented by the template base, which takes this class as its
  // argument; the class itself adds the COM map and the two error functions.
  BEGIN_COM_MAP(CTestTranslation)
    COM_INTERFACE_ENTRY(IqxFdtTranslation)
  END_COM_MAP()
  void OnError(LPCSTR, ...) {}
  // Gives no parse error text and leaves the output unwritten.
  HRESULT GetParseError(IXMLDOMDocument*, BSTR*) { return E_FAIL; }
};

// Loads the module's own translation file but does not attach it to the DTM. Each test does that
// when it needs it, so texts can be compared without and with a translation.
class ChannelTexts : public ChannelChildren {
 protected:
  void SetUp() override {
    ChannelChildren::SetUp();
    // CreateInstance returns an object with a reference count of zero. The assignment to
    // m_spTranslation takes the first reference and with it the ownership.
    ATL::CComObject<CTestTranslation>* pTranslation = nullptr;
    ASSERT_EQ(S_OK, ATL::CComObject<CTestTranslation>::CreateInstance(&pTranslation));
    m_spTranslation = pTranslation;
    std::ifstream file(qxtest::SourceDir() + "/vovadir/module/res/TRANSLATION/qxFF_VovaDirTranslation.xml");
    const std::string xml((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    VARIANT_BOOL vbSet = VARIANT_FALSE;
    ASSERT_EQ(S_OK, m_spTranslation->SetLanguageDocument(CComBSTR(qx::Utf8ToWide(xml).c_str()), &vbSet));
    ASSERT_TRUE(vbSet);
    SelectLanguage(1033);
  }
  // The DTM gives up the translation before the fixture releases its own reference and the base
  // goes on to take the channel down.
  void TearDown() override {
    m_dtm->SetTranslation(nullptr);
    m_spTranslation.Release();
    ChannelChildren::TearDown();
  }
  // Switches the translation object only; the channel is not told. ChangeLanguage does that. A
  // failed assertion here leaves this helper, not the test that called it.
  void SelectLanguage(LONG lId) {
    VARIANT_BOOL vb = VARIANT_FALSE;
    ASSERT_EQ(S_OK, m_spTranslation->SelectLanguage(lId, &vb));
    ASSERT_TRUE(vb);
  }
  // Asks for an attribute of parameter 1000, the channel's tag. A value that is no string is
  // reported as a marker text, so a comparison fails readably.
  std::string ParameterText(LONG lAttribute) {
    CComPtr<IqxFdtParameterInfo> spInfo;
    EXPECT_EQ(S_OK, m_spChannel->QueryInterface(&spInfo));
    CComVariant vText;
    spInfo->GetParameterAttribute(CComVariant(1000u, VT_UI4), CComVariant(lAttribute, VT_I4), &vText);
    return vText.vt == VT_BSTR ? NarrowText(vText.bstrVal) : "(not a text)";
  }
  // A null pszId makes a null CComBSTR, so the lookup then has the number alone to go by.
  std::string Localized(long nId, const wchar_t* pszId = nullptr) {
    CComBSTR bsText, bsId(pszId);
    HRESULT hRes = OnDtm([&] { return m_pChannel->GetLocalizedString(nId, bsId, &bsText); });
    return SUCCEEDED(hRes) ? NarrowText(bsText) : "(failed)";
  }
  // Sends the language change as the channel would receive it. Both values are plain integers, so
  // the structure copies need no clean-up of their own.
  void ChangeLanguage(LONG lId) {
    VARIANT vMessage, vData;
    CComVariant vCode(static_cast<ULONG>(QXFDT_CHMSG_LANGUAGE), VT_UI4), vLanguage(lId, VT_I4);
    vMessage = vCode;
    vData = vLanguage;
    EXPECT_EQ(S_OK, OnDtm([&] { return m_spChannel->ChannelMessage(vMessage, vData); }));
  }

  CComPtr<IqxFdtTranslation> m_spTranslation;
};

TEST_F(ChannelTexts, StringsComeFromTheModuleAndUserMessagesFromTheDtmsLanguage) {
  CComBSTR bsText;
  EXPECT_EQ(S_OK, m_spChannel->GetString(IDS_ERR_SET_ADDR_INVALID_ADDRESS, &bsText));
  EXPECT_EQ("invalid address", NarrowText(bsText));
  // Emptied before each reuse, because the call writes a new string through the address and would
  // lose the old one.
  bsText.Empty();
  EXPECT_EQ(S_OK, m_spChannel->GetString(IDS_ERR_DRIVER_INCOMPLETE, &bsText));
  EXPECT_EQ("Error while loading the qxFFdrv.dll. Not all function pointers could be loaded.", NarrowText(bsText));
  bsText.Empty();
  // 4711 is a possible resource number without a string, hence E_FAIL. Zero and 0x10000 lie
  // outside the 16-bit range of resource numbers and are refused as arguments.
  EXPECT_EQ(E_FAIL, m_spChannel->GetString(4711, &bsText));
  EXPECT_EQ(E_INVALIDARG, m_spChannel->GetString(0, &bsText));
  EXPECT_EQ(E_INVALIDARG, m_spChannel->GetString(0x10000, &bsText));  // never read as an address
  EXPECT_EQ(E_INVALIDARG, m_spChannel->GetString(152, nullptr));
  // Without a translation, the module's text.
  EXPECT_EQ("device with new address not found", Localized(154));
  // In English the translation and the module have the same words, so this line shows only that
  // attaching changes nothing. The German text below proves that the translation is used.
  m_dtm->SetTranslation(m_spTranslation);
  EXPECT_EQ("device with new address not found", Localized(154));
  SelectLanguage(1031);
  EXPECT_EQ("Gerät mit neuer Adresse nicht gefunden", Localized(154));
  // A message found by its text id when the number has none.
  EXPECT_EQ("ungültige Adresse", Localized(4711, L"152"));
  // Without a text id the unknown number has no second way to be found, and the call fails.
  EXPECT_EQ("(failed)", Localized(4711));
  EXPECT_EQ("(failed)", Localized(0));
}

// The name starts as a built-in text and is taken from the translation when the language message
// arrives. Without a translation the message still succeeds and the old name is kept.
TEST_F(ChannelTexts, ALanguageChangeRenamesTheChannelParameter) {
  EXPECT_EQ("qxFF Channel Tag", ParameterText(QXFDT_PARATTR_NAME));
  ChangeLanguage(1031);  // no translation yet: the name stays
  EXPECT_EQ("qxFF Channel Tag", ParameterText(QXFDT_PARATTR_NAME));
  m_dtm->SetTranslation(m_spTranslation);
  ChangeLanguage(1033);
  EXPECT_EQ("Channel tag", ParameterText(QXFDT_PARATTR_NAME));
  EXPECT_EQ("The tag of the FF H1 channel", ParameterText(QXFDT_PARATTR_DESCRIPTION));
  // Two steps are needed: the first switches the translation object, the second makes the channel
  // take its texts anew.
  SelectLanguage(1031);
  ChangeLanguage(1031);
  EXPECT_EQ("Kanalkennzeichen", ParameterText(QXFDT_PARATTR_NAME));
  EXPECT_EQ("Kennzeichen des FF-H1-Kanals", ParameterText(QXFDT_PARATTR_DESCRIPTION));
}

// No translation is attached here. 5001 has an English text to fall back on; 5002 has none and
// gives S_OK with a null string, so callers must check the string and not just the result.
TEST_F(ChannelTexts, ToolkitMessagesFallBackToEnglishOrNothing) {
  CComBSTR bsText;
  EXPECT_EQ(S_OK, OnDtm([&] { return m_pChannel->TranslatePrimeChannelMessage(5001, &bsText); }));
  EXPECT_EQ("An error occurred during IFdtChannel::SetChannelParameters", NarrowText(bsText));
  bsText.Empty();
  EXPECT_EQ(S_OK, OnDtm([&] { return m_pChannel->TranslatePrimeChannelMessage(5002, &bsText); }));
  EXPECT_EQ("(null)", NarrowText(bsText));
  EXPECT_EQ(E_POINTER, m_pChannel->TranslatePrimeChannelMessage(5001, nullptr));
}

// The translation handed out is the DTM's, on every thread the channel
// serves; a channel without a DTM has none.
TEST_F(ChannelTexts, TheChannelHandsOutTheDtmsTranslation) {
  // Until the DTM has a translation the channel refuses the interface, so the answer of this
  // QueryInterface changes during the channel's life.
  CComPtr<IqxFdtTranslation> spFromChannel;
  EXPECT_EQ(E_NOINTERFACE, m_spChannel->QueryInterface(&spFromChannel));
  m_dtm->SetTranslation(m_spTranslation);
  ASSERT_EQ(S_OK, m_spChannel->QueryInterface(&spFromChannel));
  // IsEqualObject compares the IUnknown identities, which shows that the pointer leads to the
  // DTM's object and not to one of the channel's.
  EXPECT_TRUE(spFromChannel.IsEqualObject(m_spTranslation));
  CComPtr<IqxFdtTranslationEvent> spEvent;
  EXPECT_EQ(S_OK, m_spChannel->QueryInterface(&spEvent));
}

}  // namespace
}  // namespace qxtest

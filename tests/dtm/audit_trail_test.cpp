// The audit trail against the stand-in frame: transactions opened and
// closed with the frame's consent (also through DtmMessage 52), the three
// kinds of entry byte for byte, every attribute text escaped exactly once,
// the refusals, and a frame without an audit trail.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "dtm_test_support.h"
#include "toolkit/xml_test_support.h"

namespace qxdtmtest {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

const char kAuditEvent[] = "IDtmAuditTrailEvents::OnAuditTrailEvent";
const char kStart[] = "IDtmAuditTrailEvents::OnStartTransaction";
const char kEnd[] = "IDtmAuditTrailEvents::OnEndTransaction";

// The fixed lines of the entries, written out here on their own.
const std::string kFunctionHead =
    "<?xml version=\"1.0\"?>\n"
    "<FDT xmlns          =\"x-schema:DTMAuditTrailSchema.xml\"\n"
    "\t xmlns:fdt      =\"x-schema:FDTDataTypesSchema.xml\">\n";
const std::string kVariableHead =
    "<?xml version=\"1.0\"?>\n"
    "<FDT xmlns\t\t=\"x-schema:DTMAuditTrailSchema.xml\"\n"
    "     xmlns:fdt\t=\"x-schema:FDTDataTypesSchema.xml\">\n";

std::string FunctionEntry(const std::string& eventTag, const std::string& display) {
  return kFunctionHead + "\t<AuditTrailEvent" + eventTag + ">\n\t\t<AuditTrailFunctionEvent fdt:display=\"" + display +
         "\"/>\n\t</AuditTrailEvent>\n</FDT>";
}
std::string VariableEntry(const std::string& eventTag, const std::string& name, const std::string& from,
                          const std::string& to) {
  return kVariableHead + "\t<AuditTrailEvent" + eventTag + ">\n\t\t<AuditTrailVariableEvent fdt:name=\"" + name +
         "\">\n\t\t\t<ChangedFrom>\n\t\t\t\t<AuditTrailVariable fdt:display=\"" + from +
         "\"/>\n\t\t\t</ChangedFrom>\n\t\t\t<ChangedTo>\n\t\t\t\t<AuditTrailVariable fdt:display=\"" + to +
         "\"/>\n\t\t\t</ChangedTo>\n\t\t</AuditTrailVariableEvent>\n\t</AuditTrailEvent>\n</FDT>\n";
}
std::string StatusEntry(const std::string& eventTag, const std::string& flag, const std::string& content) {
  return kFunctionHead + "\t<AuditTrailEvent" + eventTag + ">\n\t\t<AuditTrailDeviceStatusEvent fdt:statusFlag=\"" +
         flag + "\">\n\t\t\t" + content + "\n\t\t</AuditTrailDeviceStatusEvent>\n\t</AuditTrailEvent>\n</FDT>";
}
std::string StatusInformation(const std::string& index, const std::string& name, const std::string& descriptor) {
  return "<fdt:StatusInformation readAccess=\"1\" writeAccess=\"0\">\n\t<fdt:EnumeratorEntry index=\"" + index +
         "\" name=\"" + name + "\" " + descriptor + " />\n</fdt:StatusInformation>\n";
}

const wchar_t kHostile[] = L"A&B <x> \"q\" 'a'";
const char kHostileEscaped[] = "A&amp;B &lt;x&gt; &quot;q&quot; 'a'";

class AuditTrailTest : public DtmTest {
 protected:
  void SetUp() override {
    DtmTest::SetUp();
    audit_ = CComQIPtr<IqxFdtAuditTrail>(base_);
    ASSERT_TRUE(audit_);
  }
  void TearDown() override {
    audit_.Release();
    DtmTest::TearDown();
  }
  void Environment() {
    GiveEnvironment(false);
    Settle();
    log_->Clear();
  }
  // Opens a transaction; the frame consents unless told otherwise.
  VARIANT_BOOL Enable(bool bEnable, HRESULT expected = S_OK) {
    VARIANT_BOOL vbResult = VARIANT_TRUE;
    EXPECT_EQ(expected, audit_->EnableTransaction(bEnable ? VARIANT_TRUE : VARIANT_FALSE, &vbResult));
    return vbResult;
  }
  // The entries the frame received, without the system tag.
  std::vector<std::string> Entries() {
    std::vector<std::string> out;
    for (const qxframe::SCallEntry& e : log_->Find(kAuditEvent)) {
      EXPECT_EQ(0u, e.args.rfind("dtm1|", 0)) << e.args;
      out.push_back(e.args.substr(5));
    }
    return out;
  }
  std::vector<std::string> TransactionCalls() { return Calls(*log_, {kStart, kEnd}); }

  CComPtr<IqxFdtAuditTrail> audit_;
};

TEST_F(AuditTrailTest, TransactionsOpenAndCloseOnlyWithTheFramesConsent) {
  Environment();
  EXPECT_EQ(VARIANT_TRUE, Enable(true));
  EXPECT_EQ(VARIANT_TRUE, Enable(true)) << "already open: TRUE without asking the frame";
  EXPECT_TRUE(dtm_->IsAuditTransactionOpen());
  EXPECT_EQ(VARIANT_TRUE, Enable(false));
  EXPECT_EQ(VARIANT_TRUE, Enable(false));
  EXPECT_THAT(TransactionCalls(), ElementsAre(std::string(kStart) + " dtm1", std::string(kEnd) + " dtm1"));
  EXPECT_EQ(E_UNEXPECTED, audit_->EnableTransaction(VARIANT_TRUE, nullptr));

  // A frame that says no, or fails: the trail stays closed and entries are
  // dropped with S_OK.
  for (qxframe::SAnswer answer : {qxframe::SAnswer{qxframe::EAnswer::kRefuse},
                                  qxframe::SAnswer{qxframe::EAnswer::kFail, 0, E_ACCESSDENIED}}) {
    frame_->Peer().SetAnswer(kStart, answer);
    EXPECT_EQ(VARIANT_FALSE, Enable(true));
    EXPECT_FALSE(dtm_->IsAuditTransactionOpen());
    EXPECT_EQ(S_OK, audit_->AddFunctionEvent(CComBSTR(L"d"), CComBSTR(L"f")));
  }
  EXPECT_THAT(Entries(), IsEmpty());

  // A frame that will not end the transaction keeps it open.
  frame_->Peer().ResetAnswers();
  EXPECT_EQ(VARIANT_TRUE, Enable(true));
  frame_->Peer().SetAnswer(kEnd, {qxframe::EAnswer::kRefuse});
  EXPECT_EQ(VARIANT_FALSE, Enable(false));
  EXPECT_TRUE(dtm_->IsAuditTransactionOpen());
  EXPECT_EQ(S_OK, audit_->AddFunctionEvent(nullptr, CComBSTR(L"f")));
  EXPECT_EQ(1u, Entries().size());
}

TEST_F(AuditTrailTest, DtmMessage52OpensAndClosesTheTransaction) {
  Environment();
  EXPECT_EQ(S_OK, Message(52, CComVariant(true)));
  EXPECT_TRUE(dtm_->IsAuditTransactionOpen());
  EXPECT_EQ(S_OK, Message(52, CComVariant(L"false")));
  EXPECT_FALSE(dtm_->IsAuditTransactionOpen());
  EXPECT_THAT(TransactionCalls(), ElementsAre(std::string(kStart) + " dtm1", std::string(kEnd) + " dtm1"));
}

TEST_F(AuditTrailTest, WithoutAFrameTrailNoTransactionOpens) {
  // No environment yet: no frame at all.
  EXPECT_EQ(VARIANT_FALSE, Enable(true));
  Environment();
  frame_->Peer().Lack(__uuidof(IDtmAuditTrailEvents));
  EXPECT_EQ(VARIANT_FALSE, Enable(true));
  EXPECT_FALSE(dtm_->IsAuditTransactionOpen());
  EXPECT_THAT(TransactionCalls(), IsEmpty());
}

TEST_F(AuditTrailTest, EntriesAreWrittenByteForByte) {
  Environment();
  ASSERT_EQ(VARIANT_TRUE, Enable(true));
  auto* a = audit_.p;
  const std::string kNone = "   ";  // the format's blank, the empty descriptor part, the blank before '>'
  struct SCase {
    const char* name;
    std::function<HRESULT()> call;
    std::string expected;
  } cases[] = {
      {"function", [&] { return a->AddFunctionEvent(CComBSTR(L"Function started"), CComBSTR(L"Device List")); },
       FunctionEntry("  fdt:descriptor=\"Function started\"  ", "Device List")},
      {"function without descriptor", [&] { return a->AddFunctionEvent(CComBSTR(L""), CComBSTR(L"Device List")); },
       FunctionEntry(kNone, "Device List")},
      {"function of null texts", [&] { return a->AddFunctionEvent(nullptr, nullptr); }, FunctionEntry(kNone, "")},
      {"function escaped", [&] { return a->AddFunctionEvent(CComBSTR(kHostile), CComBSTR(kHostile)); },
       FunctionEntry(std::string("  fdt:descriptor=\"") + kHostileEscaped + "\"  ", kHostileEscaped)},
      {"white space kept, what XML cannot carry replaced",
       [&] { return a->AddFunctionEvent(nullptr, CComBSTR(L"a\tb\nc\x01")); },
       FunctionEntry(kNone, "a&#9;b&#10;c\xEF\xBF\xBD")},
      {"variable",
       [&] { return a->AddVariableEvent(CComBSTR(L"Changed"), CComBSTR(L"Tag (VT_I4)"), CComBSTR(L"1"),
                                        CComBSTR(L"2")); },
       VariableEntry("  fdt:descriptor=\"Changed\" ", "Tag (VT_I4)", "1", "2")},
      {"variable with a null old value",
       [&] { return a->AddVariableEvent(nullptr, CComBSTR(L"Tag"), nullptr, CComBSTR(L"2")); },
       VariableEntry("  ", "Tag", "", "2")},
      // A text that looks escaped already is a text like any other.
      {"variable escaped",
       [&] { return a->AddVariableEvent(CComBSTR(kHostile), CComBSTR(kHostile), CComBSTR(kHostile),
                                        CComBSTR(L"&amp;")); },
       VariableEntry(std::string("  fdt:descriptor=\"") + kHostileEscaped + "\" ", kHostileEscaped, kHostileEscaped,
                     "&amp;amp;")},
      {"status with an entry",
       [&] { return a->AddDeviceStatusEvent(CComBSTR(L"Status"), CComVariant(2L), CComVariant(7L),
                                            CComBSTR(L"Sensor"), CComBSTR(L"Sensor broken")); },
       StatusEntry("  fdt:descriptor=\"Status\"  ", "error",
                   StatusInformation("7", "Sensor", " descriptor=\"Sensor broken\" ") + " ")},
      {"status with an entry without descriptor",
       [&] { return a->AddDeviceStatusEvent(nullptr, CComVariant(L"1"), CComVariant(short{0}), CComBSTR(L"E"),
                                            nullptr); },
       StatusEntry(kNone, "warning", StatusInformation("0", "E", " ") + " ")},
      {"status without an entry: the index is not looked at",
       [&] { return a->AddDeviceStatusEvent(nullptr, CComVariant(0u, VT_UI4), CComVariant(L"x"), nullptr,
                                            CComBSTR(L"ignored")); },
       StatusEntry(kNone, "ok", "  ")},
      {"status invalid", [&] { return a->AddDeviceStatusEvent(nullptr, CComVariant(3L), CComVariant(), nullptr, nullptr); },
       StatusEntry(kNone, "invalid", "  ")},
      {"status escaped",
       [&] { return a->AddDeviceStatusEvent(CComBSTR(kHostile), CComVariant(2L), CComVariant(4L), CComBSTR(kHostile),
                                            CComBSTR(kHostile)); },
       StatusEntry(std::string("  fdt:descriptor=\"") + kHostileEscaped + "\"  ", "error",
                   StatusInformation("4", kHostileEscaped, std::string(" descriptor=\"") + kHostileEscaped + "\" ") +
                       " ")},
      {"a whole entry goes unchanged", [&] { return a->AddEvent(CComBSTR(L"<any & all/>")); }, "<any & all/>"},
  };
  for (const SCase& c : cases) {
    log_->Clear();
    EXPECT_EQ(S_OK, c.call()) << c.name;
    EXPECT_THAT(Entries(), ElementsAre(c.expected)) << c.name;
  }
}

// Escaped once: every entry is well formed, valid, and gives back the
// caller's texts; an array value's texts come back as they were.
TEST_F(AuditTrailTest, EntriesReadBackTheCallersTexts) {
  Environment();
  ASSERT_EQ(VARIANT_TRUE, Enable(true));
  CComVariant array;
  array.vt = VT_ARRAY | VT_BSTR;
  SAFEARRAYBOUND bound = {2, 0};
  array.parray = SafeArrayCreate(VT_BSTR, 1, &bound);
  CComBSTR elements[] = {L"a&b", L"<c>"};
  for (LONG i = 0; i < 2; ++i) SafeArrayPutElement(array.parray, &i, elements[i].m_str);
  const std::wstring arrayText = qxFDT_AuditValueText(array);
  ASSERT_EQ(L"[ a&b <c> ]", arrayText);

  const std::wstring kWhiteSpace = L" two\tlines\n ";
  EXPECT_EQ(S_OK, audit_->AddFunctionEvent(CComBSTR(kHostile), CComBSTR(kWhiteSpace.c_str())));
  EXPECT_EQ(S_OK, audit_->AddVariableEvent(nullptr, CComBSTR(kHostile), CComBSTR(L"[ ]"),
                                           CComBSTR(arrayText.c_str())));
  EXPECT_EQ(S_OK, audit_->AddDeviceStatusEvent(CComBSTR(kHostile), CComVariant(1L), CComVariant(2L),
                                               CComBSTR(kHostile), CComBSTR(kHostile)));
  const std::vector<std::string> entries = Entries();
  ASSERT_EQ(3u, entries.size());
  struct {
    const wchar_t* path;
    std::wstring text;
  } reads[][3] = {
      {{L"//AuditTrailEvent/@fdt:descriptor", kHostile}, {L"//AuditTrailFunctionEvent/@fdt:display", kWhiteSpace},
       {L"//AuditTrailEvent/@fdt:descriptor", kHostile}},
      {{L"//AuditTrailVariableEvent/@fdt:name", kHostile},
       {L"//ChangedFrom/AuditTrailVariable/@fdt:display", L"[ ]"},
       {L"//ChangedTo/AuditTrailVariable/@fdt:display", arrayText}},
      {{L"//AuditTrailEvent/@fdt:descriptor", kHostile}, {L"//fdt:EnumeratorEntry/@name", kHostile},
       {L"//fdt:EnumeratorEntry/@descriptor", kHostile}},
  };
  for (size_t i = 0; i < entries.size(); ++i) {
    CComPtr<IXMLDOMDocument2> doc = qxtest::ParseValid(qx::Utf8ToWide(entries[i]).c_str());
    ASSERT_TRUE(doc);
    doc->setProperty(CComBSTR(L"SelectionNamespaces"),
                     CComVariant(L"xmlns:fdt='x-schema:FDTDataTypesSchema.xml'"));
    for (const auto& r : reads[i]) {
      CComPtr<IXMLDOMNode> node = qxtest::Select(doc, r.path);
      ASSERT_TRUE(node) << entries[i];
      CComBSTR text;
      node->get_text(&text);
      EXPECT_EQ(r.text, std::wstring(text ? text.m_str : L"", text.Length())) << entries[i];
    }
  }
}

TEST_F(AuditTrailTest, RefusalsAndAFrameWithoutTrailLoseTheEntryWithAClearCode) {
  Environment();
  auto* a = audit_.p;
  // Closed: every entry is dropped with S_OK, only a missing name is refused.
  EXPECT_EQ(S_OK, a->AddEvent(CComBSTR(L"<x/>")));
  EXPECT_EQ(S_OK, a->AddFunctionEvent(nullptr, nullptr));
  EXPECT_EQ(S_OK, a->AddVariableEvent(nullptr, CComBSTR(L"n"), nullptr, nullptr));
  EXPECT_EQ(S_OK, a->AddDeviceStatusEvent(nullptr, CComVariant(9L), CComVariant(), nullptr, nullptr));
  EXPECT_EQ(E_INVALIDARG, a->AddVariableEvent(nullptr, nullptr, nullptr, nullptr));
  ASSERT_EQ(VARIANT_TRUE, Enable(true));
  struct {
    const char* name;
    std::function<HRESULT()> call;
    HRESULT expected;
  } refusals[] = {
      {"no name", [&] { return a->AddVariableEvent(nullptr, nullptr, nullptr, nullptr); }, E_INVALIDARG},
      {"status above 3", [&] { return a->AddDeviceStatusEvent(nullptr, CComVariant(4L), CComVariant(), nullptr, nullptr); },
       E_FAIL},
      {"status no number",
       [&] { return a->AddDeviceStatusEvent(nullptr, CComVariant(L"bad"), CComVariant(), nullptr, nullptr); },
       DISP_E_TYPEMISMATCH},
      {"status negative", [&] { return a->AddDeviceStatusEvent(nullptr, CComVariant(-1L), CComVariant(), nullptr, nullptr); },
       DISP_E_OVERFLOW},
      {"index no number",
       [&] { return a->AddDeviceStatusEvent(nullptr, CComVariant(0L), CComVariant(L"x"), CComBSTR(L"E"), nullptr); },
       DISP_E_TYPEMISMATCH},
  };
  for (const auto& r : refusals) EXPECT_EQ(r.expected, r.call()) << r.name;
  EXPECT_THAT(Entries(), IsEmpty());

  // The frame's own failure comes back to the caller.
  frame_->Peer().SetAnswer(kAuditEvent, {qxframe::EAnswer::kFail, 0, E_OUTOFMEMORY});
  EXPECT_EQ(E_OUTOFMEMORY, a->AddFunctionEvent(nullptr, CComBSTR(L"f")));
  frame_->Peer().ResetAnswers();

  // The frame gives up its trail while a transaction is open: each entry
  // is lost, E_FAIL, nothing reaches the frame.
  frame_->Peer().Lack(__uuidof(IDtmAuditTrailEvents));
  log_->Clear();
  EXPECT_EQ(E_FAIL, a->AddEvent(CComBSTR(L"<x/>")));
  EXPECT_EQ(E_FAIL, a->AddFunctionEvent(nullptr, CComBSTR(L"f")));
  EXPECT_EQ(E_FAIL, a->AddVariableEvent(nullptr, CComBSTR(L"n"), nullptr, nullptr));
  EXPECT_EQ(E_FAIL, a->AddDeviceStatusEvent(nullptr, CComVariant(0L), CComVariant(), nullptr, nullptr));
  EXPECT_THAT(log_->Find(kAuditEvent, "frame"), IsEmpty());
  // Closing needs the frame too: the transaction stays as it was.
  EXPECT_EQ(VARIANT_FALSE, Enable(false));
  EXPECT_TRUE(dtm_->IsAuditTransactionOpen());
}

CComVariant TextArray(std::vector<const wchar_t*> texts) {
  CComVariant v;
  v.vt = VT_ARRAY | VT_BSTR;
  SAFEARRAYBOUND bound = {static_cast<ULONG>(texts.size()), 0};
  v.parray = SafeArrayCreate(VT_BSTR, 1, &bound);
  for (LONG i = 0; i < static_cast<LONG>(texts.size()); ++i) {
    CComBSTR text(texts[i]);
    SafeArrayPutElement(v.parray, &i, text.m_str);
  }
  return v;
}

// The DTM's own senders: a changed value described by its name and type,
// its values as texts escaped once (array elements too); a function event.
TEST_F(AuditTrailTest, TheDtmSendsVariableAndFunctionEvents) {
  Environment();
  ASSERT_EQ(VARIANT_TRUE, Enable(true));
  char extra[] = "Set by user";
  struct {
    const char* name;
    std::function<HRESULT()> call;
    HRESULT hr;
    std::string expected;  // empty: nothing sent
  } cases[] = {
      {"a first value", [&] { return dtm_->SendVariableEvent("Gain", CComVariant(), CComVariant(5)); }, S_OK,
       VariableEntry("  ", "Gain (VT_I4)", "Not Initialized", "5")},
      {"a changed text with a descriptor",
       [&] { return dtm_->SendVariableEvent("A&B", CComVariant(L"x<y"), CComVariant(L"\"z\""), extra); }, S_OK,
       VariableEntry("  fdt:descriptor=\"Set by user\" ", "A&amp;B (VT_BSTR)", "x&lt;y", "&quot;z&quot;")},
      {"arrays escaped once",
       [&] { return dtm_->SendVariableEvent("List", TextArray({L"a&b", L"<c>"}), TextArray({L"&amp;"})); }, S_OK,
       VariableEntry("  ", "List (VT_BSTR | VT_ARRAY)", "[ a&amp;b &lt;c&gt; ]", "[ &amp;amp; ]")},
      {"no name", [&] { return dtm_->SendVariableEvent(nullptr, CComVariant(1L), CComVariant(2L)); }, E_INVALIDARG,
       ""},
      {"two types", [&] { return dtm_->SendVariableEvent("n", CComVariant(short{1}), CComVariant(2L)); },
       E_INVALIDARG, ""},
      {"function started", [&] { return dtm_->SendFunctionEvent("Device List", "Function started"); }, S_OK,
       FunctionEntry("  fdt:descriptor=\"Function started\"  ", "Device List")},
      {"function without event text", [&] { return dtm_->SendFunctionEvent("Device List", nullptr); }, S_OK,
       FunctionEntry("   ", "Device List")},
  };
  for (const auto& c : cases) {
    log_->Clear();
    EXPECT_EQ(c.hr, c.call()) << c.name;
    if (c.expected.empty())
      EXPECT_THAT(Entries(), IsEmpty()) << c.name;
    else
      EXPECT_THAT(Entries(), ElementsAre(c.expected)) << c.name;
  }
  // The frame's failure is not the caller's.
  log_->Clear();
  frame_->Peer().SetAnswer(kAuditEvent, {qxframe::EAnswer::kFail, 0, E_OUTOFMEMORY});
  EXPECT_EQ(S_OK, dtm_->SendVariableEvent("Gain", CComVariant(1L), CComVariant(2L)));
  EXPECT_EQ(S_OK, dtm_->SendFunctionEvent("Device List", "Function finished"));
  EXPECT_EQ(2u, log_->Find(kAuditEvent).size());
}

// Entries come from the frame's thread, the DTM thread and the channel's
// workers at once; each reaches the frame whole.
TEST_F(AuditTrailTest, EntriesFromSeveralThreadsAllArrive) {
  Environment();
  ASSERT_EQ(VARIANT_TRUE, Enable(true));
  constexpr int kThreads = 4, kEach = 20;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([this, t] {
      CoInitializeEx(nullptr, COINIT_MULTITHREADED);
      for (int i = 0; i < kEach; ++i) {
        const std::wstring name = L"v" + std::to_wstring(t) + L"." + std::to_wstring(i);
        EXPECT_EQ(S_OK, audit_->AddVariableEvent(nullptr, CComBSTR(name.c_str()), CComBSTR(L"0"), CComBSTR(L"1")));
      }
      CoUninitialize();
    });
  for (std::thread& t : threads) t.join();
  const std::vector<std::string> entries = Entries();
  ASSERT_EQ(static_cast<size_t>(kThreads * kEach), entries.size());
  for (const std::string& e : entries) EXPECT_EQ(0u, e.find(kVariableHead)) << e;
}

}  // namespace
}  // namespace qxdtmtest

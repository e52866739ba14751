// The DTM's translation layer over a parameter store of its own: the
// document's languages and lookups, the parameter texts it writes on a
// language change, and what it refuses.
#include <gtest/gtest.h>

#include <string>

#include "kernel/utf.h"
#include "support/named_pipe.h"
#include "support/temp_folder.h"
#include "support/translation_owner.h"
#include "toolkit/toolkit_test_support.h"

namespace {

using qxminimal::CTranslatingOwner;

const char kDocument[] =
    "<localization><general><languages>"
    "<language lcid=\"1033\" code=\"en\"/><language lcid=\"1031\" code=\"de\"/>"
    "<language lcid=\"1036\"/><language code=\"xx\"/>"
    "</languages></general>"
    "<Texts><Hello><locale code=\"en\">Hello</locale><locale code=\"de\">Hallo</locale></Hello>"
    "<OnlyEnglish><locale code=\"en\">Only</locale></OnlyEnglish></Texts>"
    "<DTM><ParameterList>"
    "<Parameter parId=\"10\"><Name><locale code=\"en\">Mode</locale><locale code=\"de\">Betriebsart</locale></Name>"
    "<Description><locale code=\"de\">Art &lt;&amp;&gt; \"Betrieb\"</locale></Description></Parameter>"
    "<Parameter parId=\"11\"><Name><locale code=\"de\">Zahl</locale></Name></Parameter>"
    "<Parameter parId=\"4242\"><Name><locale code=\"de\">Nicht da</locale></Name></Parameter>"
    "</ParameterList><EnumerationList>"
    "<Enumeration id=\"10\">"
    "<EnumerationEntry id=\"0\"><Label><locale code=\"de\">Aus</locale></Label>"
    "<Description><locale code=\"de\">Ganz &lt;aus&gt;</locale></Description></EnumerationEntry>"
    "<EnumerationEntry id=\"2\"><Label><locale code=\"de\">Immer</locale></Label></EnumerationEntry>"
    "</Enumeration>"
    "<Enumeration id=\"11\"><EnumerationEntry id=\"0\"><Label><locale code=\"de\">Null</locale></Label>"
    "</EnumerationEntry></Enumeration>"
    "</EnumerationList></DTM></localization>";

class Translation : public qxtest::RegistryTest {
 protected:
  void SetUp() override {
    RegistryTest::SetUp();
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    owner_ = qxminimal::MakeTranslatingOwner();
    ASSERT_TRUE(owner_);
    const LPCSTR entries[] = {"0;Off", "1;On", "2;Always", ""};
    owner_->AddEntry(owner_->Table(), 0, 10, -1, "Mode", 0, VT_UI4, 0.0, 2.0, 0.0, 0.0, 1, PS_STANDARD, 2, 0,
                     nullptr, 0, nullptr, VALTYPE_ENUMERATION, entries);
    owner_->AddEntry(owner_->Table(), 0, 11, -1, "Number", 0, VT_UI4, 0.0, 9.0, 0.0, 0.0, 1, PS_STANDARD, 2);
    owner_->m_vecErrors.clear();  // what defining the parameters reported
  }
  void TearDown() override {
    owner_.Release();
    CoUninitialize();
    RegistryTest::TearDown();
  }

  bool SetDocument(const std::string& text) {
    VARIANT_BOOL ok = VARIANT_FALSE;
    owner_->SetLanguageDocument(CComBSTR(qx::Utf8ToWide(text).c_str()), &ok);
    return ok == VARIANT_TRUE;
  }
  HRESULT Select(LONG id) {
    VARIANT_BOOL ok = VARIANT_FALSE;
    HRESULT hRes = owner_->SelectLanguage(id, &ok);
    EXPECT_EQ(hRes == S_OK, ok == VARIANT_TRUE);
    return hRes;
  }
  // The text and result of Translate.
  std::pair<HRESULT, std::string> Text(const wchar_t* path) {
    CComBSTR text;
    VARIANT_BOOL found = VARIANT_FALSE;
    HRESULT hRes = owner_->Translate(CComBSTR(path), &text, &found);
    EXPECT_EQ(hRes == S_OK, found == VARIANT_TRUE) << qx::WideToUtf8(path);
    return {hRes, qxfdt_detail::Narrow(text)};
  }
  // A parameter attribute as text (a definition as its entries joined by |).
  std::string Attribute(DWORD id, LONG attribute) {
    CComVariant value;
    EXPECT_EQ(S_OK, owner_->GetParameterAttribute(CComVariant(static_cast<unsigned>(id), VT_UI4),
                                                  CComVariant(attribute, VT_I4), &value));
    if (value.vt == VT_BSTR) return qxfdt_detail::Narrow(value.bstrVal);
    std::string out;
    DWORD count = 0;
    if (FAILED(GetEnumerationCount(value, &count))) return "?";
    for (DWORD i = 0; i < count; ++i) {
      LONG number = 0;
      CComBSTR name;
      GetEnumEntry(value, i, &number, &name);
      out += (i ? "|" : "") + std::to_string(number) + ";" + qxfdt_detail::Narrow(name);
    }
    return out;
  }

  qxminimal::TranslatingOwnerPtr owner_;
};

TEST_F(Translation, WithoutDocumentEveryLookupFailsAndTheAboutPageIsTheDefault) {
  EXPECT_EQ(E_FAIL, Text(L"a").first);
  VARIANT_BOOL flag = VARIANT_TRUE;
  EXPECT_EQ(E_FAIL, owner_->ValidatePath(CComBSTR(L"a"), &flag));
  EXPECT_FALSE(flag);
  LONG count = 7, id = 7;
  EXPECT_EQ(S_FALSE, owner_->GetSupportedLanguageCount(&count));
  EXPECT_EQ(0, count);
  EXPECT_EQ(S_FALSE, owner_->GetSupportedLanguageByIndex(0, &id));
  EXPECT_EQ(E_FAIL, Select(1033));
  // The built-in English is the one language there is.
  flag = VARIANT_FALSE;
  EXPECT_EQ(S_OK, owner_->OnSetLanguage(1033, &flag));
  EXPECT_TRUE(flag);
  EXPECT_EQ(S_FALSE, owner_->OnSetLanguage(1031, &flag));
  EXPECT_FALSE(flag);
  CComBSTR about;
  EXPECT_EQ(S_OK, owner_->GetAboutFile(&about));
  EXPECT_EQ("AboutFile.htm", qxfdt_detail::Narrow(about));
  // The missing file is reported, once.
  EXPECT_EQ(E_FAIL, owner_->InitializeTranslation(&flag));
  EXPECT_FALSE(flag);
  ASSERT_EQ(1u, owner_->m_vecErrors.size());
  EXPECT_EQ(0u, owner_->m_vecErrors[0].find("Invalid translation file:\r\n"));
}

// A translation file that is no file, a named pipe, is reported at once,
// named for what it is; the pipe is not waited on for a writer.
TEST_F(Translation, ATranslationFileThatIsNoFileIsReportedAtOnce) {
  qxtest::TempFolder folder("qxtest-translation");
  const std::string pipe = folder.Path(qx::WideToUtf8(QXFDT_TRANSLATION_FILE));
  ASSERT_TRUE(qxtest::MakeNamedPipe(pipe));
  SetString(QXFDT_TRANSLATION_KEY, L"TranslationPath", folder.WidePath());
  HRESULT hRes = S_OK;
  VARIANT_BOOL ok = VARIANT_TRUE;
  ASSERT_TRUE(qxtest::EndsWithoutWaiting(pipe, [&] {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    hRes = owner_->InitializeTranslation(&ok);
    CoUninitialize();
  }));
  EXPECT_EQ(E_FAIL, hRes);
  EXPECT_FALSE(ok);
  ASSERT_EQ(1u, owner_->m_vecErrors.size());
  EXPECT_EQ(0u, owner_->m_vecErrors[0].find("Invalid translation file:\r\n")) << owner_->m_vecErrors[0];
  EXPECT_NE(std::string::npos, owner_->m_vecErrors[0].find("cannot read the object specified: it is a named pipe, not a file."))
      << owner_->m_vecErrors[0];
}

TEST_F(Translation, MissingOutValuesAreRefused) {
  ASSERT_TRUE(SetDocument(kDocument));
  VARIANT_BOOL flag;
  CComBSTR text;
  EXPECT_EQ(E_INVALIDARG, owner_->Translate(CComBSTR(L"a"), nullptr, &flag));
  EXPECT_EQ(E_INVALIDARG, owner_->Translate(CComBSTR(L"a"), &text, nullptr));
  EXPECT_EQ(E_POINTER, owner_->GetSupportedLanguageCount(nullptr));
  EXPECT_EQ(E_POINTER, owner_->GetSupportedLanguageByIndex(0, nullptr));
  EXPECT_EQ(E_POINTER, owner_->SelectLanguage(1033, nullptr));
  EXPECT_EQ(E_POINTER, owner_->SetLanguageDocument(CComBSTR(L"<a/>"), nullptr));
  EXPECT_EQ(E_POINTER, owner_->ValidatePath(CComBSTR(L"a"), nullptr));
  EXPECT_EQ(E_POINTER, owner_->OnSetLanguage(1031, nullptr));
  EXPECT_EQ(E_POINTER, owner_->GetAboutFile(nullptr));
}

TEST_F(Translation, LanguagesAreTheElementsWithAnLcidInDocumentOrder) {
  ASSERT_TRUE(SetDocument(kDocument));
  LONG count = 0;
  ASSERT_EQ(S_OK, owner_->GetSupportedLanguageCount(&count));
  ASSERT_EQ(3, count);
  const LONG expected[] = {1033, 1031, 1036};
  for (LONG i = 0; i < count; ++i) {
    LONG id = 0;
    EXPECT_EQ(S_OK, owner_->GetSupportedLanguageByIndex(i, &id));
    EXPECT_EQ(expected[i], id);
  }
  LONG id = 0;
  EXPECT_EQ(E_FAIL, owner_->GetSupportedLanguageByIndex(count, &id));
  EXPECT_EQ(E_FAIL, owner_->GetSupportedLanguageByIndex(-1, &id));
}

TEST_F(Translation, SelectingALanguageChoosesTheTextsLookedUp) {
  ASSERT_TRUE(SetDocument(kDocument));
  // Nothing selected yet: no text is found.
  EXPECT_EQ(S_FALSE, Text(L"localization/Texts/Hello").first);
  struct {
    LONG id;
    HRESULT result;
    std::string hello, onlyEnglish;
  } const cases[] = {
      {1033, S_OK, "Hello", "Only"},
      {1031, S_OK, "Hallo", ""},
      {1036, S_FALSE, "Hallo", ""},  // listed without a code: the previous one stays
      {2057, S_FALSE, "Hallo", ""},  // not listed
      {1033, S_OK, "Hello", "Only"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.result, Select(c.id)) << c.id;
    EXPECT_EQ(c.hello, Text(L"localization/Texts/Hello").second) << c.id;
    auto only = Text(L"localization/Texts/OnlyEnglish");
    EXPECT_EQ(c.onlyEnglish.empty() ? S_FALSE : S_OK, only.first) << c.id;
    EXPECT_EQ(c.onlyEnglish, only.second) << c.id;
  }
  VARIANT_BOOL exists = VARIANT_FALSE;
  EXPECT_EQ(S_OK, owner_->ValidatePath(CComBSTR(L"localization/Texts/Hello"), &exists));
  EXPECT_TRUE(exists);
  EXPECT_EQ(S_FALSE, owner_->ValidatePath(CComBSTR(L"localization/Nothing"), &exists));
  EXPECT_FALSE(exists);
}

TEST_F(Translation, ALanguageChangeWritesNamesDescriptionsAndEnumerationsEscaped) {
  ASSERT_TRUE(SetDocument(kDocument));
  VARIANT_BOOL ok = VARIANT_FALSE;
  ASSERT_EQ(S_OK, owner_->OnSetLanguage(1031, &ok));
  ASSERT_TRUE(ok);
  ASSERT_EQ(S_OK, owner_->OnLanguageChanged(1031));
  EXPECT_EQ("Betriebsart", Attribute(10, 4));
  EXPECT_EQ("Zahl", Attribute(11, 4));
  // The entry without a label keeps its name and every value stays.
  EXPECT_EQ("0;Aus|1;On|2;Immer", Attribute(10, 0x10000));
  EXPECT_EQ(
      "<Enumeration id=\"10\"><Description id=\"10\">Art &lt;&amp;&gt; &quot;Betrieb&quot;</Description>"
      "<EnumerationEntries><Description id=\"0\">Ganz &lt;aus&gt;</Description></EnumerationEntries>"
      "</Enumeration>",
      Attribute(10, 0x8000));
  // Parameter 11 is no enumeration: its definition is left alone.
  EXPECT_EQ("", Attribute(11, 0x8000));
  EXPECT_TRUE(owner_->m_vecErrors.empty());
}

// Each language starts from the parameters' own texts: what the new
// language lacks is the original name, never the previous language's text.
TEST_F(Translation, ATextTheNewLanguageLacksIsTheOriginalNotThePreviousLanguages) {
  ASSERT_TRUE(SetDocument(
      "<localization><general><languages>"
      "<language lcid=\"1033\" code=\"en\"/><language lcid=\"1031\" code=\"de\"/>"
      "</languages></general><DTM><ParameterList>"
      "<Parameter parId=\"11\"><Name><locale code=\"en\">Count</locale></Name>"
      "<Description><locale code=\"en\">How many</locale></Description></Parameter>"
      "</ParameterList><EnumerationList><Enumeration id=\"10\">"
      "<EnumerationEntry id=\"0\"><Label><locale code=\"en\">Off EN</locale><locale code=\"de\">Aus</locale>"
      "</Label></EnumerationEntry>"
      "<EnumerationEntry id=\"2\"><Label><locale code=\"en\">Always EN</locale></Label></EnumerationEntry>"
      "</Enumeration></EnumerationList></DTM></localization>"));
  const std::string description = Attribute(11, 0x8000);
  for (LONG lLanguage : {1033, 1031}) {
    owner_->m_lLanguageId = lLanguage == 1033 ? 1031 : 1033;
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_EQ(S_OK, owner_->OnSetLanguage(lLanguage, &ok));
    ASSERT_TRUE(ok);
    ASSERT_EQ(S_OK, owner_->OnLanguageChanged(lLanguage));
  }
  EXPECT_EQ("0;Aus|1;On|2;Always", Attribute(10, 0x10000));
  EXPECT_EQ("Number", Attribute(11, 4));
  EXPECT_EQ(description, Attribute(11, 0x8000));
  // Back in English the English texts come again.
  owner_->m_lLanguageId = 1031;
  VARIANT_BOOL ok = VARIANT_FALSE;
  ASSERT_EQ(S_OK, owner_->OnSetLanguage(1033, &ok));
  ASSERT_EQ(S_OK, owner_->OnLanguageChanged(1033));
  EXPECT_EQ("0;Off EN|1;On|2;Always EN", Attribute(10, 0x10000));
  EXPECT_EQ("Count", Attribute(11, 4));
  EXPECT_EQ("How many", Attribute(11, 0x8000));
}

TEST_F(Translation, AnUnlistedLanguageLeavesTheSelectionAndTheTexts) {
  ASSERT_TRUE(SetDocument(kDocument));
  ASSERT_EQ(S_OK, Select(1031));
  VARIANT_BOOL ok = VARIANT_TRUE;
  EXPECT_EQ(S_FALSE, owner_->OnSetLanguage(1040, &ok));
  EXPECT_FALSE(ok);
  EXPECT_EQ("Hallo", Text(L"localization/Texts/Hello").second);
  // The current language again is accepted without a new selection.
  owner_->m_lLanguageId = 1031;
  EXPECT_EQ(S_OK, owner_->OnSetLanguage(1031, &ok));
  EXPECT_TRUE(ok);
}

TEST_F(Translation, ARefusedDocumentKeepsThePreviousOneAndIsReportedOnce) {
  ASSERT_TRUE(SetDocument(kDocument));
  ASSERT_EQ(S_OK, Select(1031));
  const std::string huge = "<localization>" + std::string(QXFDT_TRANSLATION_MAX_SIZE, ' ') + "</localization>";
  struct {
    const char* what;
    std::string text;
  } const cases[] = {
      {"ill-formed", "<localization><general></localization>"},
      {"a type declaration", "<!DOCTYPE localization [<!ELEMENT localization ANY>]><localization/>"},
      {"an external entity", "<!DOCTYPE l [<!ENTITY e SYSTEM \"/etc/passwd\">]><l>&e;</l>"},
      {"larger than the limit", huge},
      {"empty", ""},
  };
  for (const auto& c : cases) {
    owner_->m_vecErrors.clear();
    EXPECT_FALSE(SetDocument(c.text)) << c.what;
    ASSERT_EQ(1u, owner_->m_vecErrors.size()) << c.what;
    EXPECT_EQ(0u, owner_->m_vecErrors[0].find("Invalid translation file:\r\n")) << c.what;
    EXPECT_EQ("Hallo", Text(L"localization/Texts/Hello").second) << c.what;
  }
}

TEST_F(Translation, ACodeThatCannotBeQuotedIsNotSelected) {
  ASSERT_TRUE(SetDocument(
      "<localization><general><languages><language lcid=\"1033\" code=\"en\"/>"
      "<language lcid=\"1031\" code='d\"e'/></languages></general>"
      "<T><locale code=\"en\">x</locale></T></localization>"));
  ASSERT_EQ(S_OK, Select(1033));
  EXPECT_EQ(S_FALSE, Select(1031));
  EXPECT_EQ("x", Text(L"localization/T").second);
}

// The about page: its name from the document, only as a plain file name in
// the translation folder.
TEST_F(Translation, TheAboutPageIsAPlainNameInTheTranslationFolder) {
  SetString(QXFDT_TRANSLATION_KEY, L"TranslationPath", L"/opt/texts");
  struct {
    const char* name;
    const char* expected;
  } const cases[] = {
      {"About_en.htm", "/opt/texts/About_en.htm"},
      {"", "/opt/texts/AboutFile.htm"},
      {"../../etc/passwd", "/opt/texts/AboutFile.htm"},
      {"/etc/passwd", "/opt/texts/AboutFile.htm"},
      {"sub\\page.htm", "/opt/texts/AboutFile.htm"},
      {"..", "/opt/texts/AboutFile.htm"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(SetDocument(std::string("<localization><general><languages><language lcid=\"1033\" code=\"en\"/>"
                                        "</languages></general><StringList><AboutFile><locale code=\"en\">") +
                            c.name + "</locale></AboutFile></StringList></localization>"));
    ASSERT_EQ(S_OK, Select(1033));
    CComBSTR path;
    ASSERT_EQ(S_OK, owner_->GetAboutFile(&path));
    EXPECT_EQ(c.expected, qxfdt_detail::Narrow(path)) << c.name;
  }
}

}  // namespace

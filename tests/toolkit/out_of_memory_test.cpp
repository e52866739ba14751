// The paths that answer E_OUTOFMEMORY, walked with the platform's switch
// that makes allocations fail (kernel/alloc_failure.h): BSTRs, SAFEARRAYs,
// task memory and the XML layer's documents, as the OLE Automation layer,
// the toolkit's conversions, the XML handler and the parameter handler's
// documents meet them. Each gives its error, or a CAtlException carrying it
// where an ATL string had no room, and leaks nothing (the asan build checks).
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "kernel/alloc_failure.h"
#include "qxFDT_HexText.h"
#include "qxFDT_TypeNames.h"
#include "qxFDT_Utilities.h"
#include "qxFDT_VariantArrays.h"
#include "qxFDT_VariantConvert.h"
#include "support/param_owner_minimal.h"
#include "toolkit_test_support.h"
#include "xml/msxml.h"

namespace {

// Turns the switch on just around the operation under test, so that what a
// case makes before and frees after is not counted.
class Switch {
 public:
  explicit Switch(LONG nAllowed) : m_nAllowed(nAllowed) {}
  ~Switch() { Off(); }
  void On() { QxFailAllocationsAfter(m_nAllowed); }
  void Off() {
    if (m_bOff) return;
    m_nRefused = QxRefusedAllocations();
    QxFailAllocationsAfter(-1);
    m_bOff = true;
  }
  LONG Refused() const { return m_nRefused; }

 private:
  LONG m_nAllowed;
  LONG m_nRefused = 0;
  bool m_bOff = false;
};

struct Case {
  const char* what;
  std::function<HRESULT(Switch&)> run;
};

// The result of a case: its HRESULT, or the code of the CAtlException it threw.
HRESULT Outcome(const Case& c, Switch& s) {
  try {
    HRESULT hRes = c.run(s);
    s.Off();
    return hRes;
  } catch (const CAtlException& e) {
    s.Off();
    return e.m_hr;
  }
}

CComPtr<IXMLDOMDocument2> NewDocument() {
  CComPtr<IXMLDOMDocument2> spDoc;
  EXPECT_EQ(S_OK, CoCreateInstance(__uuidof(DOMDocument), nullptr, CLSCTX_ALL, __uuidof(IXMLDOMDocument2),
                                   reinterpret_cast<void**>(&spDoc)));
  return spDoc;
}

// The parse error's code when the load failed, else the load's result.
HRESULT LoadResult(IXMLDOMDocument* pDoc, HRESULT hLoad, VARIANT_BOOL vbParsed) {
  if (hLoad != S_FALSE || vbParsed) return hLoad;
  CComPtr<IXMLDOMParseError> spError;
  LONG lCode = S_OK;
  if (SUCCEEDED(pDoc->get_parseError(&spError))) spError->get_errorCode(&lCode);
  return lCode;
}

constexpr wchar_t kDocument[] = L"<PARAMETERS><P id=\"1\" value=\"text\"/></PARAMETERS>";

// A case whose operation makes a text, freed after the switch is off. What
// the operation reads is made before, outside the switch, and captured.
Case MakesText(const char* what, std::function<HRESULT(BSTR*)> make) {
  return {what, [make](Switch& s) {
            BSTR bs = nullptr;
            s.On();
            HRESULT hRes = make(&bs);
            s.Off();
            SysFreeString(bs);
            return hRes;
          }};
}

// A case whose operation fills a VARIANT, cleared after the switch is off.
Case MakesVariant(const char* what, std::function<HRESULT(VARIANT*)> make) {
  return {what, [make](Switch& s) {
            CComVariant v;
            s.On();
            HRESULT hRes = make(&v);
            s.Off();
            return hRes;
          }};
}

class OutOfMemory : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
  static void TearDownTestSuite() { CoUninitialize(); }

  void SetUp() override {
    m_spOwner = qxminimal::MakeMinimalDtmOwner();
    ASSERT_TRUE(m_spOwner);
    qxminimal::DefineDtmLikeParameters(m_spOwner);
    ASSERT_EQ(S_OK, m_spOwner->ExportParamValuesAsXML(&m_bsExported));
    VARIANT_BOOL vbParsed = VARIANT_FALSE;
    m_spLoaded = NewDocument();
    ASSERT_EQ(S_OK, m_spLoaded->loadXML(CComBSTR(kDocument), &vbParsed));
  }

  // Every path that answers a failed allocation with E_OUTOFMEMORY.
  std::vector<Case> Cases() {
    const CComBSTR bsLeft(L"left"), bsRight(L"right"), bsDocument(kDocument);
    const CComVariant vText(L"kept"), vNumber(1234.5), vInteger(42);
    const CComVariant vBytes = qxtest::ByteArray({0x0A, 0x1B, 0x2C});
    const CComVariant vTexts = qxtest::VariantArray({CComVariant(L"a"), CComVariant(L"b")});
    CComPtr<IXMLDOMDocument2> spLoaded = m_spLoaded;
    auto spOwner = m_spOwner;
    return {
        // OLE Automation and COM
        MakesText("VarBstrCat", [=](BSTR* p) { return VarBstrCat(bsLeft, bsRight, p); }),
        MakesVariant("VariantCopy of a text", [=](VARIANT* p) { return VariantCopy(p, &vText); }),
        MakesVariant("VariantChangeType to a text",
                     [=](VARIANT* p) { return VariantChangeType(p, &vNumber, 0, VT_BSTR); }),
        {"SafeArrayCopy of texts",
         [=](Switch& s) {
           SAFEARRAY* psa = nullptr;
           s.On();
           HRESULT hRes = SafeArrayCopy(vTexts.parray, &psa);
           s.Off();
           SafeArrayDestroy(psa);
           return hRes;
         }},
        {"StringFromCLSID",
         [](Switch& s) {
           LPOLESTR pszText = nullptr;
           s.On();
           HRESULT hRes = StringFromCLSID(__uuidof(DOMDocument), &pszText);
           s.Off();
           CoTaskMemFree(pszText);
           return hRes;
         }},
        // MSXML
        {"a new DOMDocument",
         [](Switch& s) {
           CComPtr<IXMLDOMDocument2> spDoc;
           s.On();
           return CoCreateInstance(__uuidof(DOMDocument), nullptr, CLSCTX_ALL, __uuidof(IXMLDOMDocument2),
                                   reinterpret_cast<void**>(&spDoc));
         }},
        {"loadXML",
         [=](Switch& s) {
           CComPtr<IXMLDOMDocument2> spDoc = NewDocument();
           VARIANT_BOOL vbParsed = VARIANT_FALSE;
           s.On();
           HRESULT hRes = spDoc->loadXML(bsDocument, &vbParsed);
           s.Off();
           return LoadResult(spDoc, hRes, vbParsed);
         }},
        MakesText("the xml of a document", [=](BSTR* p) { return spLoaded->get_xml(p); }),
        // the toolkit's conversions
        MakesText("ByteArrayToHexBstr",
                  [=](BSTR* p) { return ByteArrayToHexBstr(const_cast<CComVariant*>(&vBytes), p); }),
        MakesVariant("BytesToVariantArray",
                     [](VARIANT* p) {
                       static const BYTE abyBytes[] = {1, 2, 3};
                       return BytesToVariantArray(abyBytes, sizeof abyBytes, p);
                     }),
        MakesVariant("ConvertVariantType of a text to an array", [=](VARIANT* p) {
          return ConvertVariantType(p, const_cast<CComVariant*>(&vText), VT_ARRAY | VT_BSTR, 0, 0);
        }),
        MakesText("FormatFdtBSTR", [](BSTR* p) { return FormatFdtBSTR(p, L"<%s id=\"%u\"/>", L"P", 7u); }),
        {"GetNextSeperatedString",
         [](Switch& s) {
           CComBSTR bsRest(L"first;second"), bsToken;
           bool bLast = false;
           s.On();
           return GetNextSeperatedString(&bsRest.m_str, L";", &bsToken.m_str, &bLast);
         }},
        MakesText("ConvertValueToString", [=](BSTR* p) { return ConvertValueToString(vInteger, p); }),
        MakesText("GetFdtTypeNameForVariantType", [](BSTR* p) { return GetFdtTypeNameForVariantType(VT_R4, p); }),
        MakesVariant("VariantPairToArray", [](VARIANT* p) { return VariantPairToArray(L"first", L"second", p); }),
        // the XML handler and the parameter handler's documents
        {"the XML handler's LoadXMLDocument",
         [=](Switch& s) {
           CComPtr<IXMLDOMDocument2> spDoc;
           VARIANT_BOOL vbParsed = VARIANT_FALSE;
           s.On();
           return spOwner->LoadXMLDocument(bsDocument, &spDoc, &vbParsed);
         }},
        MakesText("the parameter document written", [=](BSTR* p) { return spOwner->ExportParamValuesAsXML(p); }),
        {"the parameter document read",
         [this](Switch& s) {
           s.On();
           return m_spOwner->ImportParamValuesAsXML(m_bsExported);
         }},
        MakesText("the transient parameters written", [=](BSTR* p) { return spOwner->PutTransientParametersToXml(p); }),
    };
  }

  qxminimal::MinimalOwnerPtr m_spOwner;
  CComBSTR m_bsExported;
  CComPtr<IXMLDOMDocument2> m_spLoaded;
};

TEST_F(OutOfMemory, EveryPathGivesItsErrorWhenNothingCanBeAllocated) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.what);
    Switch s(0);
    EXPECT_EQ(E_OUTOFMEMORY, Outcome(c, s));
    EXPECT_GT(s.Refused(), 0) << "the case made no allocation the switch could refuse";
  }
}

// Each allocation of a case fails in turn, as pugixml's tests walk theirs:
// whichever fails, the case gives an error, never success with something
// missing, and frees what it had made. The walk ends where nothing is refused.
TEST_F(OutOfMemory, EachAllocationFailingInTurnGivesAnErrorAndLeaksNothing) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.what);
    bool bCompleted = false;
    for (LONG nAllowed = 0; nAllowed < 10000 && !bCompleted; ++nAllowed) {
      Switch s(nAllowed);
      const HRESULT hRes = Outcome(c, s);
      if (s.Refused() == 0) {
        EXPECT_TRUE(SUCCEEDED(hRes)) << std::hex << hRes;
        bCompleted = true;
      } else {
        EXPECT_TRUE(FAILED(hRes)) << "success with allocation " << nAllowed + 1 << " refused";
      }
    }
    EXPECT_TRUE(bCompleted);
  }
}

}  // namespace

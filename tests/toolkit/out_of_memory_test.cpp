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

class OutOfMemory : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
  static void TearDownTestSuite() { CoUninitialize(); }

  void SetUp() override {
    m_spOwner = qxminimal::MakeMinimalDtmOwner();
    ASSERT_TRUE(m_spOwner);
    qxminimal::DefineDtmLikeParameters(m_spOwner);
    ASSERT_EQ(S_OK, m_spOwner->ExportParamValuesAsXML(&m_bsExported));
  }

  // Every path that answers a failed allocation with E_OUTOFMEMORY.
  std::vector<Case> Cases() {
    return {
        {"VarBstrCat",
         [](Switch& s) {
           CComBSTR a(L"left"), b(L"right");
           BSTR bsOut = nullptr;
           s.On();
           HRESULT hRes = VarBstrCat(a, b, &bsOut);
           s.Off();
           SysFreeString(bsOut);
           return hRes;
         }},
        {"VariantCopy of a text",
         [](Switch& s) {
           CComVariant vText(L"copied");
           VARIANT v;
           VariantInit(&v);
           s.On();
           HRESULT hRes = VariantCopy(&v, &vText);
           s.Off();
           VariantClear(&v);
           return hRes;
         }},
        {"VariantChangeType to a text",
         [](Switch& s) {
           CComVariant vNumber(1234.5);
           VARIANT v;
           VariantInit(&v);
           s.On();
           HRESULT hRes = VariantChangeType(&v, &vNumber, 0, VT_BSTR);
           s.Off();
           VariantClear(&v);
           return hRes;
         }},
        {"SafeArrayCopy of texts",
         [](Switch& s) {
           CComVariant vTexts = qxtest::VariantArray({CComVariant(L"a"), CComVariant(L"b")});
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
        {"a new DOMDocument",
         [](Switch& s) {
           IXMLDOMDocument2* pDoc = nullptr;
           s.On();
           HRESULT hRes = CoCreateInstance(__uuidof(DOMDocument), nullptr, CLSCTX_ALL, __uuidof(IXMLDOMDocument2),
                                           reinterpret_cast<void**>(&pDoc));
           s.Off();
           if (pDoc) pDoc->Release();
           return hRes;
         }},
        {"loadXML",
         [](Switch& s) {
           CComPtr<IXMLDOMDocument2> spDoc = NewDocument();
           CComBSTR bsText(kDocument);
           VARIANT_BOOL vbParsed = VARIANT_FALSE;
           s.On();
           HRESULT hRes = spDoc->loadXML(bsText, &vbParsed);
           s.Off();
           return LoadResult(spDoc, hRes, vbParsed);
         }},
        {"the xml of a document",
         [](Switch& s) {
           CComPtr<IXMLDOMDocument2> spDoc = NewDocument();
           VARIANT_BOOL vbParsed = VARIANT_FALSE;
           spDoc->loadXML(CComBSTR(kDocument), &vbParsed);
           BSTR bsXml = nullptr;
           s.On();
           HRESULT hRes = spDoc->get_xml(&bsXml);
           s.Off();
           SysFreeString(bsXml);
           return hRes;
         }},
        {"ByteArrayToHexBstr",
         [](Switch& s) {
           CComVariant vBytes = qxtest::ByteArray({0x0A, 0x1B, 0x2C});
           BSTR bsHex = nullptr;
           s.On();
           HRESULT hRes = ByteArrayToHexBstr(&vBytes, &bsHex);
           s.Off();
           SysFreeString(bsHex);
           return hRes;
         }},
        {"BytesToVariantArray",
         [](Switch& s) {
           const BYTE abyBytes[] = {1, 2, 3};
           CComVariant v;
           s.On();
           HRESULT hRes = BytesToVariantArray(abyBytes, sizeof abyBytes, &v);
           s.Off();
           return hRes;
         }},
        {"ConvertVariantType of a text to an array",
         [](Switch& s) {
           CComVariant vText(L"kept");
           CComVariant v;
           s.On();
           HRESULT hRes = ConvertVariantType(&v, &vText, VT_ARRAY | VT_BSTR, 0, 0);
           s.Off();
           return hRes;
         }},
        {"FormatFdtBSTR",
         [](Switch& s) {
           BSTR bs = nullptr;
           s.On();
           HRESULT hRes = FormatFdtBSTR(&bs, L"<%s id=\"%u\"/>", L"P", 7u);
           s.Off();
           SysFreeString(bs);
           return hRes;
         }},
        {"GetNextSeperatedString",
         [](Switch& s) {
           CComBSTR bsRest(L"first;second"), bsToken;
           bool bLast = false;
           s.On();
           HRESULT hRes = GetNextSeperatedString(&bsRest.m_str, L";", &bsToken.m_str, &bLast);
           s.Off();
           return hRes;
         }},
        {"ConvertValueToString",
         [](Switch& s) {
           BSTR bs = nullptr;
           s.On();
           HRESULT hRes = ConvertValueToString(CComVariant(42), &bs);
           s.Off();
           SysFreeString(bs);
           return hRes;
         }},
        {"GetFdtTypeNameForVariantType",
         [](Switch& s) {
           BSTR bs = nullptr;
           s.On();
           HRESULT hRes = GetFdtTypeNameForVariantType(VT_R4, &bs);
           s.Off();
           SysFreeString(bs);
           return hRes;
         }},
        {"VariantPairToArray",
         [](Switch& s) {
           CComVariant v;
           s.On();
           HRESULT hRes = VariantPairToArray(L"first", L"second", &v);
           s.Off();
           return hRes;
         }},
        {"the XML handler's LoadXMLDocument",
         [this](Switch& s) {
           CComBSTR bsText(kDocument);
           CComPtr<IXMLDOMDocument2> spDoc;
           VARIANT_BOOL vbParsed = VARIANT_FALSE;
           s.On();
           HRESULT hRes = m_spOwner->LoadXMLDocument(bsText, &spDoc, &vbParsed);
           s.Off();
           return hRes;
         }},
        {"the parameter document written",
         [this](Switch& s) {
           BSTR bsXml = nullptr;
           s.On();
           HRESULT hRes = m_spOwner->ExportParamValuesAsXML(&bsXml);
           s.Off();
           SysFreeString(bsXml);
           return hRes;
         }},
        {"the parameter document read",
         [this](Switch& s) {
           s.On();
           return m_spOwner->ImportParamValuesAsXML(m_bsExported);
         }},
        {"the transient parameters written",
         [this](Switch& s) {
           BSTR bsXml = nullptr;
           s.On();
           HRESULT hRes = m_spOwner->PutTransientParametersToXml(&bsXml);
           s.Off();
           SysFreeString(bsXml);
           return hRes;
         }},
    };
  }

  qxminimal::MinimalOwnerPtr m_spOwner;
  CComBSTR m_bsExported;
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

// The typed getters GetVariantValue: the value of the right type taken as it
// is, other types converted, and each failure with its result and its
// assertion line.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "kernel/locale.h"
#include "qxFDT_Variant.h"
#include "toolkit_test_support.h"

namespace {

// The platform's VariantChangeType never reports success with a type other
// than the one asked for. To reach the getters' check of the converted type,
// this program's VariantChangeType answers VT_I2 once when a test asks it
// to; otherwise it is the platform's conversion.
thread_local bool t_answerWrongType = false;

}  // namespace

extern "C" HRESULT WINAPI VariantChangeType(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc, USHORT wFlags,
                                            VARTYPE vt) {
  if (t_answerWrongType) {
    t_answerWrongType = false;
    HRESULT hr = VariantClear(pvargDest);
    if (FAILED(hr)) return hr;
    pvargDest->vt = VT_I2;
    pvargDest->iVal = 1;
    return S_OK;
  }
  return VariantChangeTypeEx(pvargDest, pvarSrc, LOCALE_USER_DEFAULT, wFlags, vt);
}

namespace {

using qxtest::ByteArray;
using qxtest::Text;

// An object that counts its references and is never freed by them.
class CCounted final : public IUnknown {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid != IID_IUnknown) return E_NOINTERFACE;
    *ppv = this;
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  ULONG STDMETHODCALLTYPE Release() override { return --refs; }
  ULONG refs = 1;
};

CComVariant Unknown(IUnknown* p) {
  CComVariant v;
  v.vt = VT_UNKNOWN;
  v.punkVal = p;
  if (p) p->AddRef();
  return v;
}

// Each getter's output as text: the number, the flag, "object" or "null", the text.
template <class T>
std::wstring Shown(const T& value);
template <>
std::wstring Shown(const DWORD& value) {
  return std::to_wstring(value);
}
template <>
std::wstring Shown(const VARIANT_BOOL& value) {
  return std::to_wstring(value);
}
template <>
std::wstring Shown(IUnknown* const& value) {
  return value ? L"object" : L"null";
}
template <>
std::wstring Shown(const BSTR& value) {
  return Text(value);
}

template <class T>
void Free(T&) {}
template <>
void Free(IUnknown*& value) {
  if (value) value->Release();
}
template <>
void Free(BSTR& value) {
  SysFreeString(value);
}

// A getter called on a value, its output shown as text.
template <class T>
std::function<HRESULT(std::wstring*)> Get(CComVariant value, bool wrongType = false) {
  return [value, wrongType](std::wstring* shown) {
    T out{};
    t_answerWrongType = wrongType;
    HRESULT hr = GetVariantValue(value, &out);
    t_answerWrongType = false;
    if (SUCCEEDED(hr)) *shown = Shown(out);
    Free(out);
    return hr;
  };
}

template <class T>
std::function<HRESULT(std::wstring*)> GetIntoNull(CComVariant value) {
  return [value](std::wstring*) { return GetVariantValue(value, static_cast<T*>(nullptr)); };
}

class GetVariantValueTest : public qxtest::RegistryTest {
 protected:
  void SetUp() override {
    RegistryTest::SetUp();
    SetDWord(QXFDT_LOG_REGISTRY_KEY, L"LoggingFlags", 0x4);
    SetString(QXFDT_LOG_REGISTRY_KEY, L"LoggingPath", logs_.WidePath());
  }

  // The assertion lines of the log file, without their prefixes, split
  // into groups at the lines that start with "row ".
  std::vector<std::vector<std::string>> AssertionsByRow() {
    std::vector<std::vector<std::string>> rows;
    for (const auto& entry : std::filesystem::directory_iterator(logs_.Path())) {
      const std::string text = qxtest::ReadBytes(entry.path().string());
      size_t start = 0;
      for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
        const std::string line = text.substr(start, end - start);
        if (line.find("]  row ") != std::string::npos) rows.emplace_back();
        const size_t at = line.find("ASSERTION in ");
        if (at != std::string::npos && !rows.empty()) rows.back().push_back(line.substr(line.find("): ", at) + 3));
      }
    }
    return rows;
  }

  qxtest::TempFolder logs_;
  int dtm_ = 0;  // stands in for the DTM object that opens the log
};

TEST_F(GetVariantValueTest, TakesConvertsOrFailsWithItsAssertion) {
  CCounted object;
  struct Row {
    const char* what;
    std::function<HRESULT(std::wstring*)> call;
    HRESULT result;
    const wchar_t* value;    // the output shown as text, when the call succeeds
    const char* assertion;   // the assertion line's expression, or none
  };
  const Row rows[] = {
      {"DWORD from VT_UI4", Get<DWORD>(CComVariant(7u)), S_OK, L"7", nullptr},
      {"DWORD from VT_I4", Get<DWORD>(CComVariant(5)), S_OK, L"5", nullptr},
      {"DWORD from a text", Get<DWORD>(CComVariant(L"12")), S_OK, L"12", nullptr},
      {"DWORD from VT_EMPTY", Get<DWORD>(CComVariant()), S_OK, L"0", nullptr},
      {"DWORD from a word", Get<DWORD>(CComVariant(L"twelve")), DISP_E_TYPEMISMATCH, nullptr,
       "(((HRESULT)(hRes)) >= 0)"},
      {"DWORD from a negative number keeps its bits", Get<DWORD>(CComVariant(-1)), S_OK, L"4294967295", nullptr},
      {"DWORD converted to another type", Get<DWORD>(CComVariant(5), true), E_FAIL, nullptr,
       "VT_UI4 == ((&vTemp)->vt)"},
      {"DWORD into null", GetIntoNull<DWORD>(CComVariant(7u)), E_POINTER, nullptr, "pdwValue"},

      {"VARIANT_BOOL from VT_BOOL", Get<VARIANT_BOOL>(CComVariant(true)), S_OK, L"-1", nullptr},
      {"VARIANT_BOOL from VT_I4", Get<VARIANT_BOOL>(CComVariant(2)), S_OK, L"-1", nullptr},
      {"VARIANT_BOOL from zero", Get<VARIANT_BOOL>(CComVariant(0)), S_OK, L"0", nullptr},
      {"VARIANT_BOOL from a word", Get<VARIANT_BOOL>(CComVariant(L"maybe")), DISP_E_TYPEMISMATCH, nullptr,
       "(((HRESULT)(hRes)) >= 0)"},
      {"VARIANT_BOOL converted to another type", Get<VARIANT_BOOL>(CComVariant(2), true), E_FAIL, nullptr,
       "VT_BOOL == ((&vTemp)->vt)"},
      {"VARIANT_BOOL into null", GetIntoNull<VARIANT_BOOL>(CComVariant(true)), E_POINTER, nullptr, "pvbValue"},

      {"IUnknown from VT_UNKNOWN", Get<IUnknown*>(Unknown(&object)), S_OK, L"object", nullptr},
      {"IUnknown from no object", Get<IUnknown*>(Unknown(nullptr)), S_OK, L"null", nullptr},
      {"IUnknown from VT_EMPTY", Get<IUnknown*>(CComVariant()), DISP_E_TYPEMISMATCH, nullptr,
       "(((HRESULT)(hRes)) >= 0)"},
      {"IUnknown from a number", Get<IUnknown*>(CComVariant(3)), DISP_E_TYPEMISMATCH, nullptr,
       "(((HRESULT)(hRes)) >= 0)"},
      {"IUnknown converted to another type", Get<IUnknown*>(CComVariant(), true), E_FAIL, nullptr,
       "VT_UNKNOWN == ((&vTemp)->vt)"},
      {"IUnknown into null", GetIntoNull<IUnknown*>(Unknown(&object)), E_POINTER, nullptr, "ppunkValue"},

      {"BSTR from VT_BSTR", Get<BSTR>(CComVariant(L"text")), S_OK, L"text", nullptr},
      {"BSTR from VT_I4", Get<BSTR>(CComVariant(42)), S_OK, L"42", nullptr},
      {"BSTR from VT_BOOL", Get<BSTR>(CComVariant(true)), S_OK, L"-1", nullptr},
      {"BSTR from a byte array", Get<BSTR>(ByteArray({1, 2})), DISP_E_TYPEMISMATCH, nullptr,
       "(((HRESULT)(hRes)) >= 0)"},
      {"BSTR converted to another type", Get<BSTR>(CComVariant(42), true), E_FAIL, nullptr,
       "VT_BSTR == ((&vTemp)->vt)"},
      {"BSTR into null", GetIntoNull<BSTR>(CComVariant(L"text")), E_POINTER, nullptr, "pbsValue"},
  };
  OpenTraceLog(&dtm_);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    LogTraceFormat("row %s\r\n", row.what);
    std::wstring shown = L"<untouched>";
    EXPECT_EQ(row.result, row.call(&shown));
    if (row.value) {
      EXPECT_EQ(row.value, shown);
    }
  }
  CloseTraceLog(&dtm_);
  const auto assertions = AssertionsByRow();
  ASSERT_EQ(std::size(rows), assertions.size());
  for (size_t i = 0; i < assertions.size(); ++i) {
    SCOPED_TRACE(rows[i].what);
    if (rows[i].assertion) {
      EXPECT_EQ(std::vector<std::string>{rows[i].assertion}, assertions[i]);
    } else {
      EXPECT_TRUE(assertions[i].empty()) << assertions[i].front();
    }
  }
}

TEST(GetVariantValue, AnObjectGetsANewReferenceAndATextANewCopy) {
  CCounted object;
  {
    CComVariant value = Unknown(&object);
    IUnknown* got = nullptr;
    ASSERT_EQ(S_OK, GetVariantValue(value, &got));
    EXPECT_EQ(&object, got);
    EXPECT_EQ(3u, object.refs);  // ours, the VARIANT's, the caller's
    got->Release();
  }
  EXPECT_EQ(1u, object.refs);

  const wchar_t kText[] = L"a\0b";
  CComVariant text;
  text.vt = VT_BSTR;
  text.bstrVal = SysAllocStringLen(kText, 3);
  BSTR copy = nullptr;
  ASSERT_EQ(S_OK, GetVariantValue(text, &copy));
  EXPECT_NE(text.bstrVal, copy);
  EXPECT_EQ(std::wstring(kText, 3), Text(copy));
  SysFreeString(copy);

  CComVariant noText;
  noText.vt = VT_BSTR;
  noText.bstrVal = nullptr;
  copy = reinterpret_cast<BSTR>(1);
  ASSERT_EQ(S_OK, GetVariantValue(noText, &copy));
  EXPECT_EQ(nullptr, copy);
}

}  // namespace

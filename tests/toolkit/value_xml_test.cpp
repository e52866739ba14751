// FDT value elements: fdt:Variant written and read back, the value
// elements, and escaping of the texts they carry.
#include "kernel/locale.h"
#include "qxFDT_ValueXml.h"
#include "qxFDT_VariantArrays.h"
#include "xml_test_support.h"

namespace {

using qxtest::Parse;
using qxtest::Select;
using qxtest::Text;

// Numbers and dates are written as the user's locale writes them: each test
// runs under "." unless it sets another separator.
class ValueXml : public qxtest::ComTest {
 protected:
  void SetUp() override {
    ComTest::SetUp();
    ASSERT_TRUE(QxSetLocaleSeparators(L".", L","));
  }
  void TearDown() override {
    QxResetLocaleSeparators();
    ComTest::TearDown();
  }

  static std::wstring VariantXml(const CComVariant& value, HRESULT expected = S_OK) {
    CFdtVariant v(static_cast<const VARIANT&>(value));
    CComBSTR xml;
    EXPECT_EQ(expected, v.ToFdtVariantXml(&xml)) << value.vt;
    return Text(xml);
  }

  // Documents outside the schema (bad words, missing values) are read
  // without it; selection goes by prefix either way.
  static CFdtVariant ReadBack(const std::wstring& xml, HRESULT expected = S_OK, bool bValid = true) {
    CComPtr<IXMLDOMDocument2> doc = bValid ? qxtest::ParseValid(xml.c_str()) : Parse(xml.c_str());
    CFdtVariant v;
    EXPECT_EQ(expected, v.FromFdtVariantXml(Select(doc, L"fdt:Variant"))) << qx::WideToUtf8(xml);
    return v;
  }
};

TEST_F(ValueXml, TheVariantElementOfEachWord) {
  EXPECT_EQ(L"<fdt:Variant xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\" dataType=\"int\"> "
            L"<fdt:NumberData number=\"5\" /></fdt:Variant>",
            VariantXml(CComVariant(5)));
  EXPECT_EQ(qxtest::ReadDocument("fdt_variant_int.xml"), VariantXml(CComVariant(5)));
  struct Case {
    CComVariant value;
    const wchar_t* piece;
  };
  const Case cases[] = {
      {CComVariant(2.5f), L"dataType=\"float\"> <fdt:NumberData number=\"2.5\" />"},
      {CComVariant(-0.5), L"dataType=\"double\"> <fdt:NumberData number=\"-0.5\" />"},
      {CComVariant(static_cast<BYTE>(9)), L"dataType=\"byte\"> <fdt:NumberData number=\"9\" />"},
      {CComVariant(7u), L"dataType=\"unsigned\"> <fdt:NumberData number=\"7\" />"},
      {CComVariant(L"a \"b\" <&>"), L"dataType=\"ascii\"> <fdt:StringData string=\"a &quot;b&quot; &lt;&amp;&gt;\" />"},
      {qxtest::ByteArray({0x0F, 0xA0}), L"dataType=\"hexString\"> <fdt:StringData string=\"0FA0\" />"},
  };
  for (const Case& c : cases) EXPECT_NE(std::wstring::npos, VariantXml(c.value).find(c.piece)) << VariantXml(c.value);
  EXPECT_EQ(L"", VariantXml(CComVariant(static_cast<short>(1)), S_FALSE));
  EXPECT_EQ(L"", VariantXml(CComVariant(), S_FALSE));
}

TEST_F(ValueXml, EveryWordReadsBackUnderEitherLocale) {
  const CComVariant values[] = {CComVariant(-5),      CComVariant(2.5f), CComVariant(0.1),
                                CComVariant(static_cast<BYTE>(255)), CComVariant(4000000000u),
                                CComVariant(L"text with \"quotes\" & <angles>"),
                                CComVariant(L"a\ttab, a\nline and a\r\nreturn"), qxtest::ByteArray({1, 2, 0xFF}),
                                CComVariant(45000.5, VT_DATE)};
  for (const wchar_t* decimal : qxtest::kDecimalSeparators) {
    SCOPED_TRACE(qx::WideToUtf8(decimal));
    qxtest::DecimalSeparator locale(decimal);
    for (const CComVariant& value : values) {
      CFdtVariant back = ReadBack(VariantXml(value));
      EXPECT_EQ(value.vt, back.vt);
      EXPECT_TRUE(IsVariantEqual(value, back)) << qx::WideToUtf8(VariantXml(value));
    }
  }
}

TEST_F(ValueXml, ADoubleWrittenWithADecimalCommaReadsBack) {
  QxSetLocaleSeparators(L",", L".");
  std::wstring xml = VariantXml(CComVariant(1234.75));
  EXPECT_NE(std::wstring::npos, xml.find(L"number=\"1234,75\""));
  CComBSTR element;
  EXPECT_EQ(S_OK, VariantToFdtDataXml(CComVariant(-0.5f), &element));
  EXPECT_EQ(L"<fdt:NumberData number=\"-0,5\" />", Text(element));
  CFdtVariant back = ReadBack(xml);
  EXPECT_EQ(CComVariant(1234.75), static_cast<const VARIANT&>(back));
  QxSetLocaleSeparators(L".", L",");
  CFdtVariant fromFile = ReadBack(qxtest::ReadDocument("fdt_variant_double.xml"));
  EXPECT_EQ(CComVariant(2.5), static_cast<const VARIANT&>(fromFile));
}

TEST_F(ValueXml, WordsAndValuesThatCannotBeRead) {
  const std::wstring head = L"<fdt:Variant xmlns:fdt=\"urn:fdt\" ";
  CFdtVariant unknown =
      ReadBack(head + L"dataType=\"Int\"><fdt:NumberData number=\"1\"/></fdt:Variant>", S_FALSE, false);
  EXPECT_EQ(VT_EMPTY, unknown.vt);
  ReadBack(head + L"><fdt:NumberData number=\"1\"/></fdt:Variant>", E_FAIL, false);
  ReadBack(head + L"dataType=\"hexString\"><fdt:StringData string=\"0G\"/></fdt:Variant>", E_INVALIDARG, false);
  ReadBack(head + L"dataType=\"hexString\"/>", E_FAIL, false);
  ReadBack(head + L"dataType=\"byte\"><fdt:NumberData number=\"256\"/></fdt:Variant>", DISP_E_OVERFLOW, false);
  CFdtVariant v;
  EXPECT_EQ(E_INVALIDARG, v.FromFdtVariantXml(nullptr));
}

TEST_F(ValueXml, ValueElementsOfEachType) {
  struct Case {
    CComVariant value;
    HRESULT result;
    const wchar_t* xml;
  };
  const Case cases[] = {
      {CComVariant(static_cast<short>(-2)), S_OK, L"<fdt:NumberData number=\"-2\" />"},
      {CComVariant('\x05'), S_OK, L"<fdt:NumberData number=\"5\" />"},
      {CComVariant(static_cast<unsigned short>(9)), S_OK, L"<fdt:NumberData number=\"9\" />"},
      {CComVariant(1.5), S_OK, L"<fdt:NumberData number=\"1.5\" />"},
      {CComVariant(L"<tag>"), S_OK, L"<fdt:StringData string=\"&lt;tag&gt;\" />"},
      {qxtest::ByteArray({0xAB}), S_OK, L"<fdt:StringData string=\"AB\" />"},
      {CComVariant(true), S_FALSE, L""},
      {CComVariant(), S_FALSE, L""},
  };
  for (const Case& c : cases) {
    CComBSTR xml;
    EXPECT_EQ(c.result, VariantToFdtDataXml(c.value, &xml)) << c.value.vt;
    EXPECT_EQ(std::wstring(c.xml), Text(xml));
  }
  CComBSTR date;
  EXPECT_EQ(S_OK, VariantToFdtDataXml(CComVariant(2.0, VT_DATE), &date));
  EXPECT_EQ(0u, Text(date).find(L"<fdt:TimeData time=\""));
  EXPECT_EQ(E_INVALIDARG, VariantToFdtDataXml(CComVariant(1), nullptr));
}

}  // namespace

// Validation of documents against one XDR schema: attributes, content
// models, open and closed models, element values, defaults, locations.
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "xdr_test_support.h"

namespace {

using namespace qx::xml;
using xdrtest::SchemaSet;

const char kTestSchema[] = R"(<?xml version="1.0"?>
<Schema name="Test" xmlns="urn:schemas-microsoft-com:xml-data" xmlns:dt="urn:schemas-microsoft-com:datatypes">
  <AttributeType name="mode" dt:type="enumeration" dt:values="auto manual" default="auto"/>
  <AttributeType name="level" dt:type="ui1"/>
  <AttributeType name="count" dt:type="i4"/>
  <AttributeType name="data" dt:type="bin.hex"/>
  <AttributeType name="guid" dt:type="uuid"/>
  <AttributeType name="flag" dt:type="boolean"/>
  <AttributeType name="when" dt:type="dateTime"/>
  <AttributeType name="key" required="yes"/>
  <AttributeType name="shared" dt:type="i2"/>
  <ElementType name="Leaf" content="empty" model="closed">
    <attribute type="key"/>
    <attribute type="mode"/>
    <attribute type="level"/>
    <attribute type="count"/>
    <attribute type="data"/>
    <attribute type="guid"/>
    <attribute type="flag"/>
    <attribute type="when"/>
    <AttributeType name="unit" default="mA"/>
    <attribute type="unit"/>
  </ElementType>
  <ElementType name="A" content="empty"/>
  <ElementType name="B" content="empty"/>
  <ElementType name="C" content="empty"/>
  <ElementType name="Seq" content="eltOnly" order="seq" model="closed">
    <element type="A"/><element type="B" minOccurs="0"/><element type="C" maxOccurs="*"/>
  </ElementType>
  <ElementType name="One" content="eltOnly" order="one" model="closed"><element type="A"/><element type="B"/></ElementType>
  <ElementType name="Many" content="eltOnly" order="many" model="closed"><element type="A"/><element type="B"/></ElementType>
  <ElementType name="Grouped" content="eltOnly" model="closed">
    <element type="A"/>
    <group order="one" minOccurs="0" maxOccurs="*"><element type="B"/><element type="C"/></group>
  </ElementType>
  <ElementType name="Closed" content="eltOnly" model="closed"><element type="A"/></ElementType>
  <ElementType name="Open" content="eltOnly" model="open"><element type="A"/><attribute type="level"/></ElementType>
  <ElementType name="Number" content="textOnly" dt:type="ui4" model="closed"/>
  <ElementType name="Text" content="textOnly" model="open"/>
  <ElementType name="Mixed" content="mixed" model="closed"><element type="A"/></ElementType>
  <ElementType name="Ids" content="eltOnly" model="closed">
    <AttributeType name="ref" dt:type="idrefs"/><attribute type="ref"/>
    <element type="Item" maxOccurs="*"/>
  </ElementType>
  <ElementType name="Item" content="empty" model="closed"><AttributeType name="id" dt:type="id"/><attribute type="id"/></ElementType>
</Schema>)";

const char kNs[] = " xmlns:t=\"x-schema:Test.xml\"";

std::string Leaf(const std::string& attributes) { return std::string("<t:Leaf") + kNs + " key=\"k\" " + attributes + "/>"; }
std::string Node(const std::string& name, const std::string& content, const std::string& attributes = "") {
  return "<t:" + name + kNs + " " + attributes + ">" + content + "</t:" + name + ">";
}

const std::vector<xdrtest::DocumentCase>& Cases() {
  static const std::vector<xdrtest::DocumentCase> cases = {
      // attributes
      {"minimal leaf gets its defaults", Leaf(""), S_OK, "mode=\"auto\" unit=\"mA\""},
      {"given value is kept", Leaf("mode=\"manual\""), S_OK, "mode=\"manual\""},
      {"missing required attribute", std::string("<t:Leaf") + kNs + "/>", XML_REQUIRED_ATTRIBUTE_MISSING, "'key'"},
      {"value outside the enumeration", Leaf("mode=\"fast\""), XML_ATTRIBUTE_VALUE, "not in the enumeration (auto, manual)"},
      {"undeclared attribute", Leaf("color=\"red\""), XML_ATTRIBUTE_NOT_DEFINED, "'color'"},
      {"ui1 at its top", Leaf("level=\"255\""), S_OK, "level"},
      {"ui1 above its range", Leaf("level=\"256\""), XML_ATTRIBUTE_VALUE, "as ui1 datatype"},
      {"ui1 negative", Leaf("level=\"-1\""), XML_ATTRIBUTE_VALUE, "as ui1 datatype"},
      {"i4 at its bottom", Leaf("count=\"-2147483648\""), S_OK, "count"},
      {"i4 above its range", Leaf("count=\"2147483648\""), XML_ATTRIBUTE_VALUE, "as i4 datatype"},
      {"i4 with a fraction", Leaf("count=\"1.5\""), XML_ATTRIBUTE_VALUE, "as i4 datatype"},
      {"bin.hex", Leaf("data=\"0a1B\""), S_OK, "data"},
      {"bin.hex odd", Leaf("data=\"0A1\""), XML_ATTRIBUTE_VALUE, "as bin.hex datatype"},
      {"bin.hex not hex", Leaf("data=\"0G\""), XML_ATTRIBUTE_VALUE, "as bin.hex datatype"},
      {"uuid", Leaf("guid=\"036D1691-387B-11D4-86E1-00E0987270B9\""), S_OK, "guid"},
      {"uuid with braces", Leaf("guid=\"{036D1691-387B-11D4-86E1-00E0987270B9}\""), XML_ATTRIBUTE_VALUE, "as uuid datatype"},
      {"uuid too short", Leaf("guid=\"036D1691\""), XML_ATTRIBUTE_VALUE, "as uuid datatype"},
      {"boolean 1", Leaf("flag=\"1\""), S_OK, "flag"},
      {"boolean true", Leaf("flag=\"true\""), XML_ATTRIBUTE_VALUE, "as boolean datatype"},
      {"dateTime", Leaf("when=\"2004-05-18T10:11:12.5\""), S_OK, "when"},
      {"dateTime without time", Leaf("when=\"2004-02-29\""), S_OK, "when"},
      {"dateTime of no day", Leaf("when=\"2003-02-29\""), XML_ATTRIBUTE_VALUE, "as dateTime datatype"},
      {"dateTime with a zone", Leaf("when=\"2004-05-18T10:11:12Z\""), XML_ATTRIBUTE_VALUE, "as dateTime datatype"},
      {"dateTime in local form", Leaf("when=\"18.05.2004\""), XML_ATTRIBUTE_VALUE, "as dateTime datatype"},
      {"global attribute of the own schema by prefix", Leaf("t:level=\"3\""), S_OK, "t:level"},
      {"data-type annotations", Leaf("xmlns:dt=\"urn:schemas-microsoft-com:datatypes\" dt:dt=\"string\""), S_OK, "dt:dt"},
      // content models
      {"seq: A C", Node("Seq", "<t:A/><t:C/>"), S_OK, ""},
      {"seq: A B C C", Node("Seq", "<t:A/><t:B/><t:C/><t:C/>"), S_OK, ""},
      {"seq: wrong order", Node("Seq", "<t:B/><t:A/><t:C/>"), XML_INVALID_CONTENT, "'t:B' is not expected here. Expecting: t:A."},
      {"seq: B after C", Node("Seq", "<t:A/><t:C/><t:B/>"), XML_INVALID_CONTENT, "'t:B' is not expected here. Expecting: t:C."},
      {"seq: incomplete", Node("Seq", "<t:A/>"), XML_ELEMENT_NOT_COMPLETE, "Expecting: t:B, t:C."},
      {"one: A", Node("One", "<t:A/>"), S_OK, ""},
      {"one: B", Node("One", "<t:B/>"), S_OK, ""},
      {"one: both", Node("One", "<t:A/><t:B/>"), XML_INVALID_CONTENT, "'t:B' is not expected here"},
      {"one: none", Node("One", ""), XML_ELEMENT_NOT_COMPLETE, "Expecting: t:A, t:B."},
      {"many: none", Node("Many", ""), S_OK, ""},
      {"many: any order and number", Node("Many", "<t:B/><t:A/><t:B/><t:A/>"), S_OK, ""},
      {"many: foreign member", Node("Many", "<t:C/>"), XML_INVALID_CONTENT, "'t:C' is not allowed here"},
      {"group repeated", Node("Grouped", "<t:A/><t:C/><t:B/><t:C/>"), S_OK, ""},
      {"group optional", Node("Grouped", "<t:A/>"), S_OK, ""},
      {"group before its head", Node("Grouped", "<t:B/><t:A/>"), XML_INVALID_CONTENT, "Expecting: t:A."},
      {"text in element-only content", Node("Seq", "<t:A/>x<t:C/>"), XML_ILLEGAL_TEXT, "'t:Seq'"},
      {"white space in element-only content", Node("Seq", "\n  <t:A/>\n  <t:C/>\n"), S_OK, ""},
      {"empty element with content", Node("A", "<t:B/>"), XML_INVALID_CONTENT, "'t:B' is not allowed here"},
      {"empty element with text", Node("A", "text"), XML_INVALID_CONTENT, "must be empty"},
      // open and closed models
      {"closed: other namespace", Node("Closed", "<t:A/><x:Other xmlns:x=\"urn:other\"/>"), XML_INVALID_CONTENT,
       "'x:Other' is not allowed here"},
      {"open: other namespace", Node("Open", "<x:Other xmlns:x=\"urn:other\"/><t:A/><x:More xmlns:x=\"urn:other\"/>"), S_OK, ""},
      {"open: same namespace, declared", Node("Open", "<t:A/><t:B/>"), S_OK, ""},
      {"open: same namespace, undeclared", Node("Open", "<t:A/><t:Nowhere/>"), XML_ELEMENT_UNDECLARED, "'t:Nowhere'"},
      {"open: declared members keep their order", Node("Open", "<t:A/><t:A/>"), XML_INVALID_CONTENT, "not expected here"},
      {"open: attribute of another namespace", Node("Open", "<t:A/>", "xmlns:x=\"urn:other\" x:any=\"1\""), S_OK, "x:any"},
      {"open: undeclared attribute of its own", Node("Open", "<t:A/>", "any=\"1\""), XML_ATTRIBUTE_NOT_DEFINED, "'any'"},
      {"open: own global attribute by prefix", Node("Open", "<t:A/>", "t:shared=\"-3\""), S_OK, ""},
      {"open: own global attribute with a bad value", Node("Open", "<t:A/>", "t:shared=\"x\""), XML_ATTRIBUTE_VALUE, "as i2"},
      {"closed: attribute of another namespace", Node("Closed", "<t:A/>", "xmlns:x=\"urn:other\" x:any=\"1\""),
       XML_ATTRIBUTE_NOT_DEFINED, "'x:any'"},
      // element values
      {"typed element", Node("Number", " 42 "), S_OK, ""},
      {"typed element, wrong type", Node("Number", "4x2"), XML_INVALID_CONTENT, "as ui4 datatype"},
      {"typed element, empty", Node("Number", ""), XML_EMPTY_NOT_ALLOWED, "cannot be empty"},
      {"text-only closed element with a child", Node("Number", "<t:A/>"), XML_INVALID_CONTENT, "not allowed here"},
      {"text-only open element with a foreign child", Node("Text", "x<y:Z xmlns:y=\"urn:other\"/>"), S_OK, ""},
      {"mixed content", Node("Mixed", "a<t:A/>b<t:A/>"), S_OK, ""},
      {"mixed content, undeclared member", Node("Mixed", "a<t:B/>"), XML_INVALID_CONTENT, "'t:B' is not allowed here"},
      // ids
      {"ids resolve", Node("Ids", "<t:Item id=\"a\"/><t:Item id=\"b\"/>", "ref=\"b a\""), S_OK, ""},
      {"duplicated id", Node("Ids", "<t:Item id=\"a\"/><t:Item id=\"a\"/>"), XML_ATTRIBUTE_VALUE, "'a' of the attribute 'id' is duplicated"},
      {"unknown idref", Node("Ids", "<t:Item id=\"a\"/>", "ref=\"a c\""), XML_ELEMENT_ID_NOT_FOUND, "ID 'c'"},
      // namespaces
      {"undeclared element", std::string("<t:Nope") + kNs + "/>", XML_ELEMENT_UNDECLARED, "'t:Nope' is used but not declared"},
      {"elements of no namespace are not checked", std::string("<Plain><Any/>") + Leaf("") + "</Plain>", S_OK, "mode=\"auto\""},
      {"default namespace", "<Leaf xmlns=\"x-schema:Test.xml\" key=\"1\"/>", S_OK, "unit=\"mA\""},
      {"undeclared default namespace", "<Seq xmlns=\"x-schema:Test.xml\"><A/><C xmlns=\"\"/></Seq>", XML_INVALID_CONTENT,
       "'C' is not allowed here"},
  };
  return cases;
}

class XdrValidation : public testing::Test {
 protected:
  void SetUp() override { schemas_.Add("Test.xml", kTestSchema); }
  SchemaSet schemas_;
};

TEST_F(XdrValidation, TableOfDocuments) {
  for (const auto& c : Cases()) {
    SCOPED_TRACE(std::string(c.what) + ": " + c.document);
    const auto outcome = xdrtest::Validate(c.document, schemas_);
    ASSERT_TRUE(outcome.parsed);
    if (c.code == S_OK) {
      EXPECT_TRUE(outcome.valid) << SchemaSet::Narrow(outcome.error.reason);
      EXPECT_THAT(outcome.after, testing::HasSubstr(c.detail));
      continue;
    }
    EXPECT_FALSE(outcome.valid);
    EXPECT_EQ(c.code, outcome.error.code) << SchemaSet::Narrow(outcome.error.reason);
    EXPECT_THAT(SchemaSet::Narrow(outcome.error.reason), testing::HasSubstr(c.detail));
    EXPECT_EQ(1, outcome.error.line);
    EXPECT_GT(outcome.error.linepos, 0);
    EXPECT_THAT(SchemaSet::Narrow(outcome.error.reason), testing::EndsWith(".\r\n"));
  }
}

TEST_F(XdrValidation, ErrorNamesLineAndPositionOfTheElement) {
  const std::string text = "<t:Seq xmlns:t=\"x-schema:Test.xml\">\n  <t:A/>\n  <t:B/>\n    <t:A/>\n</t:Seq>\n";
  const auto outcome = xdrtest::Validate(text, schemas_);
  EXPECT_FALSE(outcome.valid);
  EXPECT_EQ(XML_INVALID_CONTENT, outcome.error.code);
  EXPECT_EQ(4, outcome.error.line);
  EXPECT_EQ(5, outcome.error.linepos);
  EXPECT_EQ(L"    <t:A/>", outcome.error.srcText);
}

TEST_F(XdrValidation, ErrorNamesThePositionOfTheAttribute) {
  const std::string text = "<t:Leaf xmlns:t=\"x-schema:Test.xml\"\n   key=\"k\" level=\"900\"/>";
  const auto outcome = xdrtest::Validate(text, schemas_);
  EXPECT_EQ(XML_ATTRIBUTE_VALUE, outcome.error.code);
  EXPECT_EQ(2, outcome.error.line);
  EXPECT_EQ(12, outcome.error.linepos);
}

TEST_F(XdrValidation, MissingSchemaIsReportedWithItsFile) {
  const std::string text = "<FDT>\n<u:Leaf xmlns:u=\"x-schema:FdtFFFmsSchema.xml\"/></FDT>";
  const auto outcome = xdrtest::Validate(text, schemas_);
  EXPECT_FALSE(outcome.valid);
  EXPECT_EQ(XML_E_SCHEMA_NOT_FOUND, outcome.error.code);
  EXPECT_EQ(L"x-schema:FdtFFFmsSchema.xml", outcome.missing.uri);
  EXPECT_EQ(2, outcome.missing.line);
  EXPECT_NE(std::wstring::npos, outcome.error.reason.find(L"'x-schema:FdtFFFmsSchema.xml'"));
}

TEST_F(XdrValidation, DeepDocumentsAreWalkedWithoutRecursion) {
  std::string text = "<Deep>";
  for (int i = 0; i < 100000; ++i) text += "<d>";
  text += std::string("<t:Nope") + kNs + "/>";
  for (int i = 0; i < 100000; ++i) text += "</d>";
  text += "</Deep>";
  const auto outcome = xdrtest::Validate(text, schemas_);
  EXPECT_EQ(XML_ELEMENT_UNDECLARED, outcome.error.code);
}

TEST_F(XdrValidation, LongSequencesAreCheckedInOnePass) {
  std::string content = "<t:A/>";
  for (int i = 0; i < 20000; ++i) content += "<t:C/>";
  EXPECT_TRUE(xdrtest::Validate(Node("Seq", content), schemas_).valid);
  EXPECT_FALSE(xdrtest::Validate(Node("Seq", content + "<t:B/>"), schemas_).valid);
}

// More distinct places in a model than a matcher remembers: the rest is
// stepped afresh, with the same verdicts.
TEST(XdrLongModels, ModelsLongerThanTheMatchersMemory) {
  constexpr int kCount = 5000;
  std::string schema = "<Schema xmlns=\"urn:schemas-microsoft-com:xml-data\">";
  std::string model, content;
  for (int i = 0; i < kCount; ++i) {
    const std::string name = "E" + std::to_string(i);
    schema += "<ElementType name=\"" + name + "\" content=\"empty\"/>";
    model += "<element type=\"" + name + "\"/>";
    content += "<" + name + "/>";
  }
  schema += "<ElementType name=\"R\" content=\"eltOnly\" model=\"closed\">" + model + "</ElementType></Schema>";
  SchemaSet schemas;
  schemas.Add("Long.xml", schema);
  const std::string open = "<R xmlns=\"x-schema:Long.xml\">";
  EXPECT_TRUE(xdrtest::Validate(open + content + "</R>", schemas).valid);
  const auto late = xdrtest::Validate(open + content + "<E0/></R>", schemas);
  EXPECT_EQ(XML_INVALID_CONTENT, late.error.code);
  const auto early = xdrtest::Validate(open + content.substr(0, content.size() - 8) + "</R>", schemas);
  EXPECT_EQ(XML_ELEMENT_NOT_COMPLETE, early.error.code);
  EXPECT_THAT(SchemaSet::Narrow(early.error.reason), testing::HasSubstr("Expecting: E4999."));
}

// A schema keeps what its content models learnt for every later document,
// on whatever thread validates: the verdicts stay those of a fresh schema.
TEST_F(XdrValidation, OneSchemaServesValidationsOnManyThreads) {
  const std::string good = Node("Seq", "<t:A/><t:C/><t:C/>");
  const std::string bad = Node("Seq", "<t:A/><t:C/><t:B/>");
  std::vector<std::thread> threads;
  std::vector<int> wrong(4, 0);
  for (size_t t = 0; t < wrong.size(); ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        if (!xdrtest::Validate(good, schemas_).valid) ++wrong[t];
        if (xdrtest::Validate(bad, schemas_).error.code != XML_INVALID_CONTENT) ++wrong[t];
      }
    });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(std::vector<int>(wrong.size(), 0), wrong);
}

TEST_F(XdrValidation, NoLookupMeansEveryNamedSchemaIsMissing) {
  pugi::xml_document doc;
  const std::string text = Leaf("");
  ASSERT_TRUE(doc.load_string(text.c_str()));
  XmlError error;
  MissingSchema missing;
  EXPECT_FALSE(ValidateDocument(doc, SchemaLookup(), &error, &missing));
  EXPECT_EQ(L"x-schema:Test.xml", missing.uri);
  EXPECT_EQ(0, error.line);  // no source text given
}

}  // namespace

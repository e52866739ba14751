// Types of one schema used by another through a namespace prefix, resolved
// through the same lookup, and the type queries of the DOM.
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "xdr_test_support.h"

namespace {

using namespace qx::xml;
using xdrtest::SchemaSet;

const char kTypes[] = R"(<Schema name="Types" xmlns="urn:schemas-microsoft-com:xml-data" xmlns:dt="urn:schemas-microsoft-com:datatypes">
  <AttributeType name="tag" dt:type="string"/>
  <AttributeType name="index" dt:type="ui4" required="yes"/>
  <AttributeType name="kind" dt:type="enumeration" dt:values="plain fancy" default="plain"/>
  <ElementType name="Variant" content="empty" model="closed">
    <AttributeType name="dataType" dt:type="enumeration" dt:values="int ascii" required="yes"/>
    <attribute type="dataType"/>
    <attribute type="index" required="no"/>
  </ElementType>
</Schema>)";

const char kMain[] = R"(<Schema name="Main" xmlns="urn:schemas-microsoft-com:xml-data" xmlns:dt="urn:schemas-microsoft-com:datatypes"
        xmlns:ty="x-schema:Types.xml">
  <AttributeType name="lcid" dt:type="ui4"/>
  <ElementType name="Root" content="eltOnly" model="closed">
    <attribute type="ty:tag" required="yes"/>
    <attribute type="ty:kind"/>
    <attribute type="lcid"/>
    <element type="ty:Variant" minOccurs="0" maxOccurs="*"/>
    <element type="Fms" minOccurs="0"/>
  </ElementType>
  <ElementType name="Bare" content="empty"><attribute type="ty:kind"/></ElementType>
  <ElementType name="BadDefault" content="empty"><attribute type="ty:kind" default="odd"/></ElementType>
  <ElementType name="Fms" content="eltOnly" model="closed" xmlns:fms="x-schema:FdtFFFMSSchema.xml">
    <element type="fms:Read"/>
  </ElementType>
</Schema>)";

const char kFms[] = R"(<Schema xmlns="urn:schemas-microsoft-com:xml-data" xmlns:dt="urn:schemas-microsoft-com:datatypes">
  <ElementType name="Read" content="empty" model="closed"/>
</Schema>)";

class XdrCrossSchema : public testing::Test {
 protected:
  void SetUp() override {
    schemas_.Add("Types.xml", kTypes);
    schemas_.Add("Main.xml", kMain);
    schemas_.Add("FdtFFFmsSchema.xml", kFms);
  }
  SchemaSet schemas_;
};

TEST_F(XdrCrossSchema, TableOfDocuments) {
  const xdrtest::DocumentCase cases[] = {
      {"types of the other schema", R"(<Root xmlns="x-schema:Main.xml" xmlns:ty="x-schema:Types.xml" ty:tag="T"><ty:Variant dataType="int"/></Root>)",
       S_OK, "ty:kind=\"plain\""},
      {"another prefix for the same schema", R"(<m:Root xmlns:m="x-schema:Main.xml" xmlns:z="x-schema:Types.xml" z:tag="T"><z:Variant dataType="int" z:index="4"/></m:Root>)",
       S_OK, "z:kind=\"plain\""},
      {"a default whose schema has no prefix in scope", R"(<Bare xmlns="x-schema:Main.xml"/>)", S_OK,
       "xmlns:ty=\"x-schema:Types.xml\" ty:kind=\"plain\""},
      {"a default whose schema prefix is taken", R"(<Bare xmlns="x-schema:Main.xml" xmlns:ty="urn:other"/>)", S_OK,
       "xmlns:xdr1=\"x-schema:Types.xml\" xdr1:kind=\"plain\""},
      {"a default outside the other schema's enumeration", R"(<BadDefault xmlns="x-schema:Main.xml"/>)",
       XML_ATTRIBUTE_VALUE, "The default of the attribute 'kind'"},
      {"required attribute of the other schema", R"(<Root xmlns="x-schema:Main.xml"><ty:Variant xmlns:ty="x-schema:Types.xml" dataType="int"/></Root>)",
       XML_REQUIRED_ATTRIBUTE_MISSING, "'ty:tag'"},
      {"element of the other schema checked by its own type", R"(<Root xmlns="x-schema:Main.xml" xmlns:ty="x-schema:Types.xml" ty:tag="T"><ty:Variant dataType="float"/></Root>)",
       XML_ATTRIBUTE_VALUE, "(int, ascii)"},
      {"attribute of the other schema checked by its type", R"(<Root xmlns="x-schema:Main.xml" xmlns:ty="x-schema:Types.xml" ty:tag="T" ty:kind="odd"/>)",
       XML_ATTRIBUTE_VALUE, "(plain, fancy)"},
      {"element of the other schema in the wrong place", R"(<Root xmlns="x-schema:Main.xml" xmlns:ty="x-schema:Types.xml" ty:tag="T"><Fms><fms:Read xmlns:fms="x-schema:FdtFFFmsSchema.xml"/></Fms><ty:Variant dataType="int"/></Root>)",
       XML_INVALID_CONTENT, "'ty:Variant' is not expected here"},
      {"schema URIs compare without case", R"(<Root xmlns="x-schema:Main.xml" xmlns:ty="x-schema:Types.xml" ty:tag="T"><Fms><fms:Read xmlns:fms="x-schema:FdtFFFmsSchema.xml"/></Fms></Root>)",
       S_OK, "fms:Read"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto outcome = xdrtest::Validate(c.document, schemas_);
    ASSERT_TRUE(outcome.parsed);
    if (c.code == S_OK) {
      EXPECT_TRUE(outcome.valid) << SchemaSet::Narrow(outcome.error.reason);
      EXPECT_THAT(outcome.after, testing::HasSubstr(c.detail));
    } else {
      EXPECT_EQ(c.code, outcome.error.code) << SchemaSet::Narrow(outcome.error.reason);
      EXPECT_THAT(SchemaSet::Narrow(outcome.error.reason), testing::HasSubstr(c.detail));
    }
  }
}

TEST_F(XdrCrossSchema, SchemaNamedOnlyByTheOtherSchemaIsMissing) {
  SchemaSet without;
  without.Add("Main.xml", kMain);
  const auto outcome = xdrtest::Validate(R"(<Root xmlns="x-schema:Main.xml"/>)", without);
  EXPECT_EQ(XML_E_SCHEMA_NOT_FOUND, outcome.error.code);
  EXPECT_EQ(L"x-schema:Types.xml", outcome.missing.uri);
}

TEST_F(XdrCrossSchema, DataTypesOfElementsAndAttributes) {
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(
      R"(<Root xmlns="x-schema:Main.xml" xmlns:ty="x-schema:Types.xml" ty:tag="T" lcid="1033" other="x">)"
      R"(<ty:Variant dataType="int" ty:index="5"/><Plain xmlns="" a="1"/></Root>)"));
  const auto lookup = schemas_.Lookup();
  const auto root = doc.document_element();
  const auto variant = root.first_child();
  EXPECT_EQ(XdrDataType::UI4, AttributeDataType(root, root.attribute("lcid"), lookup));
  EXPECT_EQ(XdrDataType::String, AttributeDataType(root, root.attribute("ty:tag"), lookup));
  EXPECT_EQ(XdrDataType::None, AttributeDataType(root, root.attribute("other"), lookup));
  EXPECT_EQ(XdrDataType::Enumeration, AttributeDataType(variant, variant.attribute("dataType"), lookup));
  EXPECT_EQ(XdrDataType::UI4, AttributeDataType(variant, variant.attribute("ty:index"), lookup));
  EXPECT_EQ(XdrDataType::None, AttributeDataType(variant.next_sibling(), variant.next_sibling().attribute("a"), lookup));
  EXPECT_EQ(XdrDataType::None, ElementDataType(root, lookup));
  EXPECT_EQ(XdrDataType::None, ElementDataType(variant, SchemaLookup()));
}

TEST_F(XdrCrossSchema, DataTypeOfATypedElement) {
  SchemaSet schemas;
  schemas.Add("Typed.xml", R"(<Schema xmlns="urn:schemas-microsoft-com:xml-data" xmlns:dt="urn:schemas-microsoft-com:datatypes">
    <ElementType name="Count"><datatype dt:type="ui2"/></ElementType></Schema>)");
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(R"(<w><c:Count xmlns:c="x-schema:Typed.xml">7</c:Count></w>)"));
  EXPECT_EQ(XdrDataType::UI2, ElementDataType(doc.document_element().first_child(), schemas.Lookup()));
}

}  // namespace

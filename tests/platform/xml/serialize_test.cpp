// The xml and text of nodes: layout, escaping, namespace declarations of
// created and moved nodes, and round trips.
#include <gtest/gtest.h>

#include "xml_test_util.h"

using namespace xmltest;

namespace {

Ptr<IXMLDOMElement> Root(IXMLDOMDocument2* doc) {
  Ptr<IXMLDOMElement> root;
  EXPECT_EQ(S_OK, doc->get_documentElement(root.Out()));
  return root;
}

struct Layout {
  const wchar_t* text;
  const wchar_t* documentXml;
};

TEST(Serialize, DocumentLayoutWithoutAddedWhiteSpace) {
  const Layout cases[] = {
      {L"<a/>", L"<a/>\r\n"},
      {L"<a></a>", L"<a/>\r\n"},
      {L"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<a  b = 'x' >\n  <c/>\n  <d></d>\n</a>\n",
       L"<?xml version=\"1.0\"?>\r\n<a b=\"x\"><c/><d/></a>\r\n"},
      {L"<?xml version='1.0' encoding='utf-8' standalone='yes'?><a/>",
       L"<?xml version=\"1.0\" standalone=\"yes\"?>\r\n<a/>\r\n"},
      {L"<!-- c --><?pi some data?><a/><!--end-->", L"<!-- c -->\r\n<?pi some data?>\r\n<a/>\r\n<!--end-->\r\n"},
      {L"<a> x <b/> </a>", L"<a> x <b/></a>\r\n"},
      {L"<a><![CDATA[<&>]]></a>", L"<a><![CDATA[<&>]]></a>\r\n"},
      {L"<!DOCTYPE a [<!ENTITY e 'v'>]><a/>", L"<!DOCTYPE a [<!ENTITY e 'v'>]>\r\n<a/>\r\n"},
      {L"<a>line1\r\nline2</a>", L"<a>line1\nline2</a>\r\n"},
      // Each text holds only what stands between its markup.
      {L"<a><![CDATA[x]]>y<!--c\r\nd-->z&amp;<b/>&#65;</a>", L"<a><![CDATA[x]]>y<!--c\nd-->z&amp;<b/>A</a>\r\n"},
  };
  for (const Layout& c : cases) {
    auto doc = Loaded(c.text);
    EXPECT_EQ(c.documentXml, XmlOf(doc.get())) << Narrow(c.text);
  }
}

TEST(Serialize, EscapesMarkupInTextAndAttributes) {
  auto doc = Loaded(L"<a t=\"&lt;&amp;&quot;&gt;'\" w='&#9;x&#10;y&#13;'>x &lt; y &amp; z &gt; w \"q\"</a>");
  EXPECT_EQ(L"<a t=\"&lt;&amp;&quot;&gt;'\" w=\"&#x9;x&#xA;y&#xD;\">x &lt; y &amp; z &gt; w \"q\"</a>",
            XmlOf(Root(doc.get()).get()));
}

TEST(Serialize, AttributeXmlGivesTheEscapedValueBetweenQuotes) {
  auto doc = NewDocument();
  Ptr<IXMLDOMAttribute> attribute;
  ASSERT_EQ(S_OK, doc->createAttribute(Bstr(L"test"), attribute.Out()));
  ASSERT_EQ(S_OK, attribute->put_nodeValue(Var(L"say \"a<b\" & 'c'").v));
  EXPECT_EQ(L"test=\"say &quot;a&lt;b&quot; &amp; 'c'\"", XmlOf(attribute.get()));
  ASSERT_EQ(S_OK, attribute->put_nodeValue(Var(L"").v));
  EXPECT_EQ(L"test=\"\"", XmlOf(attribute.get()));
}

TEST(Serialize, ValuesSetThroughTheDomRoundTrip) {
  auto doc = Loaded(L"<a/>");
  auto root = Root(doc.get());
  const wchar_t kValue[] = L"<tag attr=\"v\"> & ]]> \t\r\n end";
  ASSERT_EQ(S_OK, root->setAttribute(Bstr(L"v"), Var(kValue).v));
  Ptr<IXMLDOMText> text;
  ASSERT_EQ(S_OK, doc->createTextNode(Bstr(kValue), text.Out()));
  ASSERT_EQ(S_OK, root->appendChild(text.As<IXMLDOMNode>().get(), nullptr));
  Ptr<IXMLDOMCDATASection> cdata;
  ASSERT_EQ(S_OK, doc->createCDATASection(Bstr(L"x]]>y"), cdata.Out()));
  ASSERT_EQ(S_OK, root->appendChild(cdata.As<IXMLDOMNode>().get(), nullptr));

  auto copy = NewDocument();
  copy->put_preserveWhiteSpace(VARIANT_TRUE);
  ASSERT_TRUE(LoadXml(copy.get(), XmlOf(doc.get())));
  auto copyRoot = Root(copy.get());
  Var value;
  ASSERT_EQ(S_OK, copyRoot->getAttribute(Bstr(L"v"), value.Out()));
  EXPECT_EQ(kValue, value.str());
  EXPECT_EQ(std::wstring(kValue) + L"x]]>y", TextOf(copyRoot.get()));
}

TEST(Serialize, SubtreeCarriesTheDeclarationsItNeeds) {
  auto doc = NewDocument();
  doc->put_resolveExternals(VARIANT_FALSE);
  ASSERT_TRUE(LoadXml(doc.get(), L"<FDT xmlns='u1' xmlns:fdt='u2'><fdt:X a='1' fdt:b='2'/><Y><Z/></Y></FDT>"));
  EXPECT_EQ(L"<fdt:X a=\"1\" fdt:b=\"2\" xmlns:fdt=\"u2\"/>", XmlOf(Select(doc.get(), L"FDT/fdt:X").get()));
  EXPECT_EQ(L"<Y xmlns=\"u1\"><Z/></Y>", XmlOf(Select(doc.get(), L"FDT/Y").get()));
  EXPECT_EQ(L"<FDT xmlns=\"u1\" xmlns:fdt=\"u2\"><fdt:X a=\"1\" fdt:b=\"2\"/><Y><Z/></Y></FDT>\r\n",
            XmlOf(doc.get()));
}

TEST(Serialize, CreatedNodesKeepTheNamespaceTheyWereMadeIn) {
  auto doc = NewDocument();
  doc->put_resolveExternals(VARIANT_FALSE);
  ASSERT_TRUE(LoadXml(doc.get(), L"<FDT xmlns='x-schema:P.xml' xmlns:fdt='x-schema:T.xml'><DtmDevice/></FDT>"));
  Ptr<IXMLDOMNode> device = Select(doc.get(), L"FDT/DtmDevice");
  auto append = [&](IXMLDOMNode* parent, const wchar_t* name, const wchar_t* ns) {
    Ptr<IXMLDOMNode> created, appended;
    EXPECT_EQ(S_OK, doc->createNode(Var(1L).v, Bstr(name), Bstr(ns), created.Out()));
    EXPECT_EQ(S_OK, parent->appendChild(created.get(), appended.Out()));
    return appended;
  };
  auto exported = append(device.get(), L"ExportedVariables", L"x-schema:P.xml");
  append(exported.get(), L"fdt:DtmVariables", L"x-schema:T.xml");
  append(exported.get(), L"Plain", L"");
  append(exported.get(), L"o:Other", L"urn:other");
  // In place, only what the ancestors do not declare is written.
  EXPECT_EQ(L"<FDT xmlns=\"x-schema:P.xml\" xmlns:fdt=\"x-schema:T.xml\"><DtmDevice><ExportedVariables>"
            L"<fdt:DtmVariables/><Plain xmlns=\"\"/><o:Other xmlns:o=\"urn:other\"/>"
            L"</ExportedVariables></DtmDevice></FDT>\r\n",
            XmlOf(doc.get()));
  EXPECT_EQ(L"<ExportedVariables xmlns=\"x-schema:P.xml\"><fdt:DtmVariables xmlns:fdt=\"x-schema:T.xml\"/>"
            L"<Plain xmlns=\"\"/><o:Other xmlns:o=\"urn:other\"/></ExportedVariables>",
            XmlOf(exported.get()));
  Bstr uri;
  ASSERT_EQ(S_OK, exported->get_namespaceURI(uri.Out()));
  EXPECT_EQ(L"x-schema:P.xml", uri.str());
  // Written on its own, or loaded back, the names keep their namespaces.
  auto copy = NewDocument();
  copy->put_resolveExternals(VARIANT_FALSE);
  ASSERT_TRUE(LoadXml(copy.get(), XmlOf(exported.get())));
  Ptr<IXMLDOMNode> variables = Select(copy.get(), L"ExportedVariables/fdt:DtmVariables");
  ASSERT_TRUE(variables);
  ASSERT_EQ(S_OK, variables->get_namespaceURI(uri.Out()));
  EXPECT_EQ(L"x-schema:T.xml", uri.str());
}

TEST(Serialize, ElementMadeWithoutNamespaceUnderADefaultOne) {
  auto doc = NewDocument();
  doc->put_resolveExternals(VARIANT_FALSE);
  ASSERT_TRUE(LoadXml(doc.get(), L"<r xmlns='u'/>"));
  Ptr<IXMLDOMElement> child;
  ASSERT_EQ(S_OK, doc->createElement(Bstr(L"c"), child.Out()));
  ASSERT_EQ(S_OK, Root(doc.get())->appendChild(child.As<IXMLDOMNode>().get(), nullptr));
  EXPECT_EQ(L"<r xmlns=\"u\"><c xmlns=\"\"/></r>", XmlOf(Root(doc.get()).get()));
}

TEST(Serialize, TextOfNodes) {
  auto doc = Loaded(L"<a> hello <b>world</b> <c><![CDATA[ raw ]]></c><!-- no --><?pi no?></a>");
  auto root = Root(doc.get());
  EXPECT_EQ(L"hello world raw", TextOf(root.get()));
  EXPECT_EQ(L"world", TextOf(Select(doc.get(), L"a/b").get()));
  Ptr<IXMLDOMNode> text = Select(doc.get(), L"a/text()");
  ASSERT_TRUE(text);
  EXPECT_EQ(L"hello", TextOf(text.get()));
  Var raw;
  text->get_nodeValue(raw.Out());
  EXPECT_EQ(L" hello ", raw.str());

  auto kept = NewDocument();
  kept->put_preserveWhiteSpace(VARIANT_TRUE);
  ASSERT_TRUE(LoadXml(kept.get(), L"<a> x <b/> </a>"));
  EXPECT_EQ(L" x  ", TextOf(Root(kept.get()).get()));
  EXPECT_EQ(L"<a> x <b/> </a>", XmlOf(Root(kept.get()).get()));
}

TEST(Serialize, PutTextReplacesTheContent) {
  auto doc = Loaded(L"<a><b/>old</a>");
  auto root = Root(doc.get());
  ASSERT_EQ(S_OK, root->put_text(Bstr(L"new & <improved>")));
  EXPECT_EQ(L"<a>new &amp; &lt;improved&gt;</a>", XmlOf(root.get()));
  ASSERT_EQ(S_OK, root->put_text(nullptr));
  EXPECT_EQ(L"<a/>", XmlOf(root.get()));
  EXPECT_EQ(E_FAIL, doc->put_text(Bstr(L"x")));
}

}  // namespace

// selectNodes and selectSingleNode: names match as written (prefix and local
// name) whatever namespace a prefix stands for, predicates, and the axes the
// system's expressions use.
#include <gtest/gtest.h>

#include "xml_test_util.h"

using namespace xmltest;

namespace {

const wchar_t kTranslation[] =
    L"<localization><general><languages>"
    L"<language lcid=\"1033\" code=\"en\"/><language lcid=\"1031\" code=\"de\"/><language code=\"xx\"/>"
    L"</languages></general>"
    L"<StringList><AboutFile><locale code=\"en\">About.htm</locale><locale code=\"de\">Info.htm</locale>"
    L"</AboutFile></StringList>"
    L"<DTM><ParameterList><Parameter parId=\"5\"><Name><locale code=\"en\"> Gain </locale></Name></Parameter>"
    L"</ParameterList></DTM></localization>";

// The forms the system selects with on device types, functions and the
// frame's message answer: a predicate on a child's attribute, a number
// compared with an attribute, an attribute anywhere below a node.
const wchar_t kDeviceTypesAndFunctions[] =
    L"<FDT xmlns=\"x-schema:DTMFunctionsSchema.xml\" xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\">"
    L"<fdt:DtmDeviceType><fdt:VersionInformation name=\"qxFF Adapter\"/></fdt:DtmDeviceType>"
    L"<fdt:DtmDeviceType><fdt:VersionInformation name=\"x\"/></fdt:DtmDeviceType>"
    L"<Functions><Function functionId=\"3\"/><Function functionId=\"03\"/><Function functionId=\"30\"/>"
    L"<StandardFunction functionId=\"3\"/></Functions>"
    L"<FDTUserMessage resultMessage=\"buttonNo\"><TextLine resultMessage=\"buttonYes\"/></FDTUserMessage>"
    L"</FDT>";

// Documents in "x-schema:" namespaces load without their schemas here.
Ptr<IXMLDOMDocument2> WithoutSchemas(const wchar_t* text) {
  auto doc = NewDocument();
  doc->put_resolveExternals(VARIANT_FALSE);
  EXPECT_TRUE(LoadXml(doc.get(), text));
  return doc;
}

std::wstring ValueAt(IXMLDOMNode* node, const wchar_t* path) {
  Ptr<IXMLDOMNode> found = Select(node, path);
  if (!found) return L"<none>";
  Var value;
  EXPECT_EQ(S_OK, found->get_nodeValue(value.Out()));
  return value.str();
}

struct PathCase {
  const wchar_t* path;
  LONG count;
};

TEST(Selection, MatchesPrefixedAndUnprefixedNamesAsWritten) {
  auto doc = WithoutSchemas(kReadRequest);
  const PathCase cases[] = {
      {L"FDT/fms:FmsReadRequest", 1},
      {L"FDT/SmIdentifyRequest", 0},
      {L"FDT/FmsReadRequest", 0},
      {L"FDT/fms:FmsReadRequest/fms:AccessSpecificationVar/fftypes:Index", 1},
      {L"FDT/*", 1},
      {L"FDT/fms:*", 1},
      {L"//fftypes:Index", 1},
      {L"//fftypes:*", 2},
      {L".//@fdt:index", 1},
      {L"//@*", 3},
      {L"/FDT", 1},
      {L"x:FDT", 0},
      // A namespace declaration is no attribute, by a plain path or not.
      {L"FDT/@xmlns", 0},
      {L"FDT/@xmlns:fms", 0},
      {L"FDT[1]/@xmlns:fms", 0},
  };
  for (const PathCase& c : cases) EXPECT_EQ(c.count, Count(doc.get(), c.path)) << Narrow(c.path);
  EXPECT_EQ(L"A17B2C3D-4E5F-4071-8C17-9E0F1A2B3C17", ValueAt(doc.get(), L"FDT/fms:FmsReadRequest/@fftypes:communicationReference"));
  Ptr<IXMLDOMNode> root = Select(doc.get(), L"FDT");
  ASSERT_TRUE(root);
  EXPECT_FALSE(Select(root.get(), L"@xmlns:fdt"));
}

TEST(Selection, RelativePathsStartAtTheNode) {
  auto doc = WithoutSchemas(kReadRequest);
  Ptr<IXMLDOMNode> request = Select(doc.get(), L"FDT/fms:FmsReadRequest");
  ASSERT_TRUE(request);
  EXPECT_EQ(L"1234", ValueAt(request.get(), L"fms:AccessSpecificationVar/fftypes:Index/@fdt:index"));
  EXPECT_EQ(L"3", ValueAt(request.get(), L"fftypes:SubIndex/@subIndex"));
  EXPECT_EQ(L"FDT", NameOf(Select(request.get(), L"..").get()));
  Ptr<IXMLDOMNode> attribute = Select(request.get(), L"@fftypes:communicationReference");
  ASSERT_TRUE(attribute);
  EXPECT_EQ(L"fms:FmsReadRequest", NameOf(Select(attribute.get(), L"..").get()));
}

TEST(Selection, PredicatesOnAttributes) {
  auto doc = Loaded(kTranslation);
  const PathCase cases[] = {
      {L"localization/general/languages/language[@lcid]", 2},
      {L"localization/general/languages/language", 3},
      {L"localization/general/languages/language[@lcid = \"1031\"]", 1},
      {L"localization/general/languages/language[@lcid = 1031]", 1},
      {L"localization/general/languages/language[@lcid=\"1031\" and @code=\"de\"]", 1},
      {L"localization/general/languages/language[@lcid=\"1031\" and @code=\"en\"]", 0},
      {L"localization/general/languages/language[@lcid=\"9\" or @code=\"xx\"]", 1},
      {L"localization/general/languages/language[not(@lcid)]", 1},
  };
  for (const PathCase& c : cases) EXPECT_EQ(c.count, Count(doc.get(), c.path)) << Narrow(c.path);
  auto functions = WithoutSchemas(kDeviceTypesAndFunctions);
  const PathCase more[] = {
      {L"//fdt:DtmDeviceType[fdt:VersionInformation/@name=\"x\"]", 1},
      {L"//fdt:DtmDeviceType[fdt:VersionInformation/@name=\"y\"]", 0},
      {L"//fdt:DtmDeviceType[fdt:VersionInformation]", 2},
      {L"//*[@functionId=3]", 3},  // "03" is the number 3 too
      {L"//*[@functionId=\"3\"]", 2},
      {L"//*[@functionId=4]", 0},
      {L".//@resultMessage", 2},
      {L"FDT/FDTUserMessage/TextLine[@resultMessage=\"buttonYes\"]", 1},
  };
  for (const PathCase& c : more) EXPECT_EQ(c.count, Count(functions.get(), c.path)) << Narrow(c.path);
  Ptr<IXMLDOMNode> message = Select(functions.get(), L"FDT/FDTUserMessage");
  ASSERT_TRUE(message);
  EXPECT_EQ(L"buttonNo", ValueAt(message.get(), L".//@resultMessage"));
  EXPECT_EQ(1, Count(Select(functions.get(), L"FDT/FDTUserMessage/TextLine").get(), L".//@resultMessage"));
  EXPECT_EQ(L"qxFF Adapter",
            ValueAt(functions.get(), L"//fdt:DtmDeviceType[fdt:VersionInformation/@name=\"qxFF Adapter\"]/"
                                     L"fdt:VersionInformation/@name"));
  EXPECT_EQ(L"03", ValueAt(functions.get(), L"FDT/Functions/Function[@functionId=3][2]/@functionId"));
  EXPECT_EQ(L"de", ValueAt(doc.get(), L"localization/general/languages/language[@lcid = \"1031\"]/@code"));
  EXPECT_EQ(L"Info.htm", TextOf(Select(doc.get(), L"localization/StringList/AboutFile/locale[@code = \"de\"]").get()));
  EXPECT_EQ(L"Gain", TextOf(Select(doc.get(), L"localization/DTM/ParameterList/Parameter[@parId=\"5\"]/Name/"
                                              L"locale[@code = \"en\"]")
                                .get()));
}

TEST(Selection, ListsAreInDocumentOrder) {
  auto doc = Loaded(L"<r><a n='1'><a n='2'/></a><a n='3'/></r>");
  Ptr<IXMLDOMNodeList> list;
  ASSERT_EQ(S_OK, doc->selectNodes(Bstr(L"//a/@n"), list.Out()));
  std::wstring order;
  Ptr<IXMLDOMNode> item;
  while (list->nextNode(item.Out()) == S_OK) {
    Var v;
    item->get_nodeValue(v.Out());
    order += v.str();
  }
  EXPECT_EQ(L"123", order);
  // reset starts the walk again from the first node.
  EXPECT_EQ(S_FALSE, list->nextNode(item.Out()));
  ASSERT_EQ(S_OK, list->reset());
  ASSERT_EQ(S_OK, list->nextNode(item.Out()));
  Var first;
  item->get_nodeValue(first.Out());
  EXPECT_EQ(L"1", first.str());
}

// A path of plain names is followed on the document itself; the same path
// written with its axes goes through XPath. Both select the same nodes in
// the same order, first node included, from the document, an element and
// a created element.
TEST(Selection, PlainPathsSelectWhatTheirXPathSpellingSelects) {
  auto doc = WithoutSchemas(
      L"<?xml version=\"1.0\"?><!--c--><r xmlns:p=\"urn:p\" a=\"1\"><p:e n=\"1\"><e n=\"2\"/>text<e n=\"3\" p:n=\"4\"/></p:e>"
      L"<e n=\"5\"><e n=\"6\"/></e><p:e n=\"7\"/><![CDATA[x]]></r>");
  const std::pair<const wchar_t*, const wchar_t*> cases[] = {
      {L"r", L"child::r"},
      {L"r/@a", L"child::r/attribute::a"},
      {L"r/p:e", L"child::r/child::p:e"},
      {L"r/p:e/e/@n", L"child::r/child::p:e/child::e/attribute::n"},
      {L"r/p:e/e/@p:n", L"child::r/child::p:e/child::e/attribute::p:n"},
      {L"r/e/e", L"child::r/child::e/child::e"},
      {L"r/e", L"child::r/child::e"},
      {L"r/x", L"child::r/child::x"},
      {L"r/@p:n", L"child::r/attribute::p:n"},
  };
  auto valuesOf = [](IXMLDOMNode* context, const wchar_t* path) {
    Ptr<IXMLDOMNodeList> list;
    EXPECT_EQ(S_OK, context->selectNodes(Bstr(path), list.Out()));
    std::wstring values;
    Ptr<IXMLDOMNode> item;
    while (list && list->nextNode(item.Out()) == S_OK) values += L"[" + NameOf(item.get()) + L" " + XmlOf(item.get()) + L"]";
    Ptr<IXMLDOMNode> first;
    context->selectSingleNode(Bstr(path), first.Out());
    return values + L" first " + (first ? XmlOf(first.get()) : L"none");
  };
  Ptr<IXMLDOMElement> root;
  ASSERT_EQ(S_OK, doc->get_documentElement(root.Out()));
  Ptr<IXMLDOMElement> made;
  ASSERT_EQ(S_OK, doc->createElement(Bstr(L"r"), made.Out()));
  for (IXMLDOMNode* context : {static_cast<IXMLDOMNode*>(doc.get()), static_cast<IXMLDOMNode*>(root.get()),
                               static_cast<IXMLDOMNode*>(made.get())})
    for (const auto& [plain, spelled] : cases)
      EXPECT_EQ(valuesOf(context, spelled), valuesOf(context, plain)) << Narrow(plain);
  EXPECT_EQ(L"[n n=\"2\"][n n=\"3\"] first n=\"2\"", valuesOf(doc.get(), L"r/p:e/e/@n"));
}

TEST(Selection, WrapperWithDefaultNamespaceIsMatchedByItsName) {
  auto doc = WithoutSchemas(L"<f xmlns=\"x-schema:DTMParameterSchema.xml\" ><a/><b/></f>");
  EXPECT_EQ(2, Count(doc.get(), L"//f/*"));
}

TEST(Selection, SeesChangesMadeThroughTheDom) {
  auto doc = Loaded(L"<PrivateProperties> </PrivateProperties>");
  EXPECT_EQ(0, Count(doc.get(), L"PrivateProperties/Property[@name=\"x\"]"));
  Ptr<IXMLDOMElement> property;
  ASSERT_EQ(S_OK, doc->createElement(Bstr(L"Property"), property.Out()));
  ASSERT_EQ(S_OK, property->setAttribute(Bstr(L"name"), Var(L"x").v));
  Ptr<IXMLDOMNode> root = Select(doc.get(), L"PrivateProperties");
  ASSERT_EQ(S_OK, root->appendChild(property.As<IXMLDOMNode>().get(), nullptr));
  EXPECT_EQ(1, Count(doc.get(), L"PrivateProperties/Property[@name=\"x\"]"));
  ASSERT_EQ(S_OK, property->setAttribute(Bstr(L"name"), Var(L"y").v));
  EXPECT_EQ(0, Count(doc.get(), L"PrivateProperties/Property[@name=\"x\"]"));
  ASSERT_EQ(S_OK, root->removeChild(property.As<IXMLDOMNode>().get(), nullptr));
  EXPECT_EQ(0, Count(doc.get(), L"//Property"));
  EXPECT_EQ(0, Count(property.get(), L"/PrivateProperties"));
  EXPECT_EQ(1, Count(property.get(), L"self::Property"));
}

TEST(Selection, FailuresAndEmptyResults) {
  auto doc = Loaded(L"<a><b/></a>");
  const wchar_t* const bad[] = {L"", L"a/[", L"count(//b)", L"a/@", L"string(a)"};
  for (const wchar_t* path : bad) {
    Ptr<IXMLDOMNodeList> list;
    EXPECT_EQ(E_FAIL, doc->selectNodes(Bstr(path), list.Out())) << Narrow(path);
    EXPECT_FALSE(list);
    Ptr<IXMLDOMNode> node;
    EXPECT_EQ(E_FAIL, doc->selectSingleNode(Bstr(path), node.Out())) << Narrow(path);
    EXPECT_FALSE(node);
  }
  Ptr<IXMLDOMNode> none;
  EXPECT_EQ(S_FALSE, doc->selectSingleNode(Bstr(L"a/c"), none.Out()));
  EXPECT_FALSE(none);
  Ptr<IXMLDOMNodeList> empty;
  ASSERT_EQ(S_OK, doc->selectNodes(Bstr(L"a/c"), empty.Out()));
  LONG length = -1;
  EXPECT_EQ(S_OK, empty->get_length(&length));
  EXPECT_EQ(0, length);
}

TEST(Selection, AttributeValuesReadAsTheirText) {
  auto doc = Loaded(kTranslation);
  Ptr<IXMLDOMNode> lcid = Select(doc.get(), L"localization/general/languages/language/@lcid");
  ASSERT_TRUE(lcid);
  Var typed;
  ASSERT_EQ(S_OK, lcid->get_nodeTypedValue(typed.Out()));
  ASSERT_EQ(VT_BSTR, typed.v.vt);
  Var number;
  ASSERT_EQ(S_OK, VariantChangeType(number.Out(), &typed.v, 0, VT_UI4));
  EXPECT_EQ(1033u, number.v.ulVal);
}

TEST(Selection, LanguageAndNamespaceProperties) {
  auto doc = NewDocument();
  Var language;
  ASSERT_EQ(S_OK, doc->getProperty(Bstr(L"SelectionLanguage"), language.Out()));
  EXPECT_EQ(L"XSLPattern", language.str());
  EXPECT_EQ(S_OK, doc->setProperty(Bstr(L"SelectionLanguage"), Var(L"XPath").v));
  ASSERT_EQ(S_OK, doc->getProperty(Bstr(L"SelectionLanguage"), language.Out()));
  EXPECT_EQ(L"XPath", language.str());
  EXPECT_EQ(E_FAIL, doc->setProperty(Bstr(L"SelectionLanguage"), Var(L"SQL").v));
  EXPECT_EQ(S_OK, doc->setProperty(Bstr(L"SelectionNamespaces"), Var(L"xmlns:a='u'").v));
  EXPECT_EQ(E_INVALIDARG, doc->setProperty(Bstr(L"NoSuchProperty"), Var(L"x").v));
  Var unknown;
  EXPECT_EQ(E_INVALIDARG, doc->getProperty(Bstr(L"NoSuchProperty"), unknown.Out()));
}

}  // namespace

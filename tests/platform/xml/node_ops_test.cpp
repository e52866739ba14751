// Changing the tree: children in and out, across documents, attributes,
// character data, and the lifetime of node objects.
#include <gtest/gtest.h>

#include "kernel/locale.h"
#include "xml_test_util.h"

using namespace xmltest;

namespace {

Ptr<IXMLDOMElement> Root(IXMLDOMDocument2* doc) {
  Ptr<IXMLDOMElement> root;
  EXPECT_EQ(S_OK, doc->get_documentElement(root.Out()));
  return root;
}

Ptr<IXMLDOMNode> NewElement(IXMLDOMDocument2* doc, const wchar_t* name) {
  Ptr<IXMLDOMElement> element;
  EXPECT_EQ(S_OK, doc->createElement(Bstr(name), element.Out()));
  return element.As<IXMLDOMNode>();
}

IUnknown* Identity(IUnknown* object) {
  IUnknown* unknown = nullptr;
  object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown));
  unknown->Release();
  return unknown;
}

TEST(NodeOps, AppendInsertRemoveReplace) {
  auto doc = Loaded(L"<r><b/></r>");
  auto root = Root(doc.get());
  Ptr<IXMLDOMNode> b = Select(doc.get(), L"r/b");
  auto a = NewElement(doc.get(), L"a");
  auto c = NewElement(doc.get(), L"c");
  Ptr<IXMLDOMNode> out;
  ASSERT_EQ(S_OK, root->insertBefore(a.get(), Var(b.get()).v, out.Out()));
  EXPECT_EQ(Identity(a.get()), Identity(out.get()));
  ASSERT_EQ(S_OK, root->insertBefore(c.get(), Var().v, out.Out()));
  EXPECT_EQ(L"<r><a/><b/><c/></r>", XmlOf(root.get()));

  ASSERT_EQ(S_OK, root->removeChild(b.get(), out.Out()));
  EXPECT_EQ(Identity(b.get()), Identity(out.get()));
  Ptr<IXMLDOMNode> parent;
  EXPECT_EQ(S_FALSE, b->get_parentNode(parent.Out()));
  EXPECT_EQ(L"<r><a/><c/></r>", XmlOf(root.get()));

  ASSERT_EQ(S_OK, root->replaceChild(b.get(), c.get(), out.Out()));
  EXPECT_EQ(Identity(c.get()), Identity(out.get()));
  EXPECT_EQ(L"<r><a/><b/></r>", XmlOf(root.get()));

  // Moving a child within its parent.
  ASSERT_EQ(S_OK, root->appendChild(a.get(), nullptr));
  EXPECT_EQ(L"<r><b/><a/></r>", XmlOf(root.get()));
  ASSERT_EQ(S_OK, root->insertBefore(a.get(), Var(a.get()).v, nullptr));
  EXPECT_EQ(L"<r><b/><a/></r>", XmlOf(root.get()));
}

TEST(NodeOps, TreeRulesAreKept) {
  auto doc = Loaded(L"<r><a><b/></a></r>");
  auto root = Root(doc.get());
  Ptr<IXMLDOMNode> a = Select(doc.get(), L"r/a");
  Ptr<IXMLDOMNode> b = Select(doc.get(), L"r/a/b");
  auto other = NewElement(doc.get(), L"other");
  Ptr<IXMLDOMText> text;
  doc->createTextNode(Bstr(L"t"), text.Out());
  Ptr<IXMLDOMAttribute> attribute;
  doc->createAttribute(Bstr(L"x"), attribute.Out());
  EXPECT_EQ(E_FAIL, doc->appendChild(other.get(), nullptr));  // a second document element
  EXPECT_EQ(E_FAIL, doc->appendChild(text.As<IXMLDOMNode>().get(), nullptr));
  EXPECT_EQ(E_FAIL, root->appendChild(attribute.As<IXMLDOMNode>().get(), nullptr));
  EXPECT_EQ(E_FAIL, b->appendChild(a.get(), nullptr));  // a node under itself
  EXPECT_EQ(E_FAIL, a->appendChild(a.get(), nullptr));
  EXPECT_EQ(E_FAIL, text->appendChild(other.get(), nullptr));
  EXPECT_EQ(E_INVALIDARG, root->insertBefore(other.get(), Var(b.get()).v, nullptr));  // b is no child of r
  EXPECT_EQ(E_INVALIDARG, root->removeChild(b.get(), nullptr));
  EXPECT_EQ(E_INVALIDARG, root->replaceChild(other.get(), b.get(), nullptr));
  EXPECT_EQ(L"<r><a><b/></a></r>", XmlOf(root.get()));
}

TEST(NodeOps, DocumentElementCanBeReplaced) {
  auto doc = Loaded(L"<!--c--><old/>");
  auto fresh = NewElement(doc.get(), L"new");
  ASSERT_EQ(S_OK, doc->replaceChild(fresh.get(), Select(doc.get(), L"old").get(), nullptr));
  EXPECT_EQ(L"<!--c-->\r\n<new/>\r\n", XmlOf(doc.get()));
  ASSERT_EQ(S_OK, doc->putref_documentElement(NewElement(doc.get(), L"newer").As<IXMLDOMElement>().get()));
  EXPECT_EQ(L"<!--c-->\r\n<newer/>\r\n", XmlOf(doc.get()));
}

// A fragment parsed in a scratch document moves into another document, as
// fragments are grafted: the scratch document may be gone before the node
// is used again.
TEST(NodeOps, NodesMoveBetweenDocuments) {
  auto target = Loaded(L"<FDT><S/></FDT>");
  Ptr<IXMLDOMNode> sibling = Select(target.get(), L"FDT/S");
  Ptr<IXMLDOMNodeList> items;
  {
    auto scratch = NewDocument();
    scratch->put_resolveExternals(VARIANT_FALSE);
    ASSERT_TRUE(LoadXml(scratch.get(), L"<f xmlns=\"u\" ><a n='1'/><b/></f>"));
    ASSERT_EQ(S_OK, scratch->selectNodes(Bstr(L"//f/*"), items.Out()));
  }
  Ptr<IXMLDOMNode> parent;
  ASSERT_EQ(S_OK, sibling->get_parentNode(parent.Out()));
  Ptr<IXMLDOMNode> item;
  while (items->nextNode(item.Out()) == S_OK) {
    Ptr<IXMLDOMNode> scratchParent;
    ASSERT_EQ(S_OK, item->get_parentNode(scratchParent.Out()));
    ASSERT_EQ(S_OK, scratchParent->removeChild(item.get(), nullptr));
    Ptr<IXMLDOMNode> next;
    sibling->get_nextSibling(next.Out());
    ASSERT_EQ(S_OK, parent->insertBefore(item.get(), Var(next.get()).v, nullptr));
  }
  EXPECT_EQ(L"<FDT><S/><b xmlns=\"u\"/><a n=\"1\" xmlns=\"u\"/></FDT>", XmlOf(Root(target.get()).get()));
  Ptr<IXMLDOMDocument> owner;
  ASSERT_EQ(S_OK, Select(target.get(), L"FDT/a")->get_ownerDocument(owner.Out()));
  EXPECT_EQ(Identity(target.get()), Identity(owner.get()));
  EXPECT_EQ(1, Count(target.get(), L"FDT/a[@n='1']"));
}

// A load cuts a document's nodes and texts from blocks that go with the
// document; nodes moved out of it keep theirs after it went, and a document
// loaded again frees what the last load cut.
TEST(NodeOps, ReadNodesKeepTheirTextsWhereverTheyMove) {
  auto target = NewDocument();
  Ptr<IXMLDOMNode> moved;
  {
    auto source = Loaded(L"<s><e name='a value long enough to be kept apart'>text long enough too</e></s>");
    ASSERT_TRUE(LoadXml(source.get(), L"<s><e name='a value long enough to be kept apart'>text long enough too</e></s>"));
    Ptr<IXMLDOMNode> e = Select(source.get(), L"s/e");
    ASSERT_EQ(S_OK, target->appendChild(e.get(), moved.Out()));
  }
  EXPECT_EQ(L"<e name=\"a value long enough to be kept apart\">text long enough too</e>\r\n", XmlOf(target.get()));
  Ptr<IXMLDOMElement> element = moved.As<IXMLDOMElement>();
  ASSERT_EQ(S_OK, element->setAttribute(Bstr(L"name"), Var(L"a new value, as long as the first one").v));
  EXPECT_EQ(L"<e name=\"a new value, as long as the first one\">text long enough too</e>", XmlOf(moved.get()));
}

TEST(NodeOps, NodeOutlivesItsDocumentObject) {
  Ptr<IXMLDOMNode> b;
  {
    auto doc = Loaded(L"<a><b x='1'/></a>");
    b = Select(doc.get(), L"a/b");
  }
  EXPECT_EQ(L"<b x=\"1\"/>", XmlOf(b.get()));
  Ptr<IXMLDOMNode> parent;
  ASSERT_EQ(S_OK, b->get_parentNode(parent.Out()));
  EXPECT_EQ(L"a", NameOf(parent.get()));
  Ptr<IXMLDOMDocument> owner;
  ASSERT_EQ(S_OK, b->get_ownerDocument(owner.Out()));
  EXPECT_EQ(L"<a><b x=\"1\"/></a>\r\n", XmlOf(owner.get()));
}

TEST(NodeOps, OneObjectPerNode) {
  auto doc = Loaded(L"<a><b/></a>");
  Ptr<IXMLDOMNode> first = Select(doc.get(), L"a/b");
  Ptr<IXMLDOMNode> second;
  ASSERT_EQ(S_OK, Root(doc.get())->get_firstChild(second.Out()));
  EXPECT_EQ(first.get(), second.get());
  EXPECT_EQ(E_NOINTERFACE, first->QueryInterface(IID_IXMLDOMDocument, reinterpret_cast<void**>(second.Out())));
  EXPECT_EQ(Identity(first.get()), Identity(first.As<IXMLDOMElement>().get()));
}

TEST(NodeOps, NeighboursEitherWay) {
  auto doc = Loaded(L"<?pi d?><a x='1'>t<b><c/><d/></b><!--e--></a>");
  using StepFn = HRESULT (*)(IXMLDOMNode*, IXMLDOMNode**);
  const StepFn last = [](IXMLDOMNode* n, IXMLDOMNode** out) { return n->get_lastChild(out); };
  const StepFn previous = [](IXMLDOMNode* n, IXMLDOMNode** out) { return n->get_previousSibling(out); };
  const StepFn next = [](IXMLDOMNode* n, IXMLDOMNode** out) { return n->get_nextSibling(out); };
  struct Step {
    const wchar_t* from;  // null: the document
    StepFn step;
    const wchar_t* to;    // the path of the node reached
  };
  const Step steps[] = {
      {nullptr, last, L"a"},
      {L"a", last, L"a/comment()"},
      {L"a/b", last, L"a/b/d"},
      {L"a/b/d", previous, L"a/b/c"},
      {L"a/comment()", previous, L"a/b"},
      {L"a/b", previous, L"a/text()"},
      {L"a", previous, L"processing-instruction()"},
      {L"a/b/c", next, L"a/b/d"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(Narrow(s.from ? s.from : L"the document") + " to " + Narrow(s.to));
    Ptr<IXMLDOMNode> from = s.from ? Select(doc.get(), s.from) : doc.As<IXMLDOMNode>();
    ASSERT_TRUE(from);
    Ptr<IXMLDOMNode> reached;
    ASSERT_EQ(S_OK, s.step(from.get(), reached.Out()));
    ASSERT_TRUE(reached);
    EXPECT_EQ(Identity(Select(doc.get(), s.to).get()), Identity(reached.get()));
  }
  // The last child follows the tree as it changes.
  auto root = Root(doc.get());
  ASSERT_EQ(S_OK, root->appendChild(NewElement(doc.get(), L"f").get(), nullptr));
  Ptr<IXMLDOMNode> reached;
  ASSERT_EQ(S_OK, root->get_lastChild(reached.Out()));
  EXPECT_EQ(L"f", NameOf(reached.get()));
  Ptr<IXMLDOMNode> before;
  ASSERT_EQ(S_OK, reached->get_previousSibling(before.Out()));
  EXPECT_EQ(L"#comment", NameOf(before.get()));
}

TEST(NodeOps, CloneNode) {
  auto doc = Loaded(L"<a x='1'><b>t</b></a>");
  auto root = Root(doc.get());
  Ptr<IXMLDOMNode> shallow, deep;
  ASSERT_EQ(S_OK, root->cloneNode(VARIANT_FALSE, shallow.Out()));
  ASSERT_EQ(S_OK, root->cloneNode(VARIANT_TRUE, deep.Out()));
  EXPECT_EQ(L"<a x=\"1\"/>", XmlOf(shallow.get()));
  EXPECT_EQ(L"<a x=\"1\"><b>t</b></a>", XmlOf(deep.get()));
  ASSERT_EQ(S_OK, deep->put_text(Bstr(L"changed")));
  EXPECT_EQ(L"<a x=\"1\"><b>t</b></a>", XmlOf(root.get()));
  Ptr<IXMLDOMNode> docCopy;
  ASSERT_EQ(S_OK, doc->cloneNode(VARIANT_TRUE, docCopy.Out()));
  EXPECT_EQ(XmlOf(doc.get()), XmlOf(docCopy.get()));
  EXPECT_NE(Identity(doc.get()), Identity(docCopy.get()));
}

TEST(NodeOps, AttributesThroughTheElementAndTheMap) {
  auto doc = Loaded(L"<a x='1' y='2'/>");
  auto root = Root(doc.get());
  Var value;
  EXPECT_EQ(S_OK, root->getAttribute(Bstr(L"y"), value.Out()));
  EXPECT_EQ(L"2", value.str());
  EXPECT_EQ(S_FALSE, root->getAttribute(Bstr(L"z"), value.Out()));
  EXPECT_EQ(VT_NULL, value.v.vt);
  ASSERT_EQ(S_OK, root->setAttribute(Bstr(L"x"), Var(7L).v));

  Ptr<IXMLDOMNamedNodeMap> map;
  ASSERT_EQ(S_OK, root->get_attributes(map.Out()));
  LONG length = 0;
  map->get_length(&length);
  EXPECT_EQ(2, length);
  Ptr<IXMLDOMAttribute> created;
  ASSERT_EQ(S_OK, doc->createAttribute(Bstr(L"y"), created.Out()));
  ASSERT_EQ(S_OK, created->put_nodeValue(Var(L"new").v));
  Ptr<IXMLDOMNode> added;
  ASSERT_EQ(S_OK, map->setNamedItem(created.As<IXMLDOMNode>().get(), added.Out()));
  EXPECT_EQ(L"<a x=\"7\" y=\"new\"/>", XmlOf(root.get()));
  ASSERT_EQ(S_OK, map->get_item(1, added.Out()));
  EXPECT_EQ(L"y", NameOf(added.get()));
  EXPECT_EQ(S_FALSE, map->get_item(2, added.Out()));
  Ptr<IXMLDOMNode> removed;
  ASSERT_EQ(S_OK, map->removeNamedItem(Bstr(L"x"), removed.Out()));
  EXPECT_EQ(L"x=\"7\"", XmlOf(removed.get()));
  EXPECT_EQ(S_FALSE, map->removeNamedItem(Bstr(L"x"), removed.Out()));
  EXPECT_EQ(S_FALSE, map->getNamedItem(Bstr(L"x"), removed.Out()));
  EXPECT_EQ(L"<a y=\"new\"/>", XmlOf(root.get()));
  // An attribute of one element cannot be set on another.
  auto other = NewElement(doc.get(), L"b").As<IXMLDOMElement>();
  EXPECT_EQ(E_FAIL, other->setAttributeNode(created.get(), nullptr));
}

// Numbers given as values are written in XML's own form, which the typed
// readers and the validator expect: "." whatever the user's separators.
TEST(NodeOps, NumbersAreWrittenWithADotUnderEveryLocale) {
  struct ResetLocale {
    ~ResetLocale() { QxResetLocaleSeparators(); }
  } reset;
  const struct {
    const wchar_t* decimal;
    const wchar_t* thousand;
  } locales[] = {{L".", L","}, {L",", L"."}};
  for (const auto& locale : locales) {
    SCOPED_TRACE(Narrow(locale.decimal));
    ASSERT_TRUE(QxSetLocaleSeparators(locale.decimal, locale.thousand));
    auto doc = Loaded(L"<a><b/></a>");
    auto root = Root(doc.get());
    Var real, single, currency;
    real.v.vt = VT_R8;
    real.v.dblVal = 1234.5;
    single.v.vt = VT_R4;
    single.v.fltVal = -0.25f;
    currency.v.vt = VT_CY;
    currency.v.cyVal.int64 = 15000;
    ASSERT_EQ(S_OK, root->setAttribute(Bstr(L"r8"), real.v));
    ASSERT_EQ(S_OK, root->setAttribute(Bstr(L"r4"), single.v));
    ASSERT_EQ(S_OK, Select(doc.get(), L"a/b")->put_nodeTypedValue(currency.v));
    Ptr<IXMLDOMAttribute> attribute;
    ASSERT_EQ(S_OK, doc->createAttribute(Bstr(L"c"), attribute.Out()));
    ASSERT_EQ(S_OK, attribute->put_nodeValue(real.v));
    EXPECT_EQ(L"<a r8=\"1234.5\" r4=\"-0.25\"><b>1.5</b></a>", XmlOf(root.get()));
    EXPECT_EQ(L"c=\"1234.5\"", XmlOf(attribute.get()));
  }
}

TEST(NodeOps, ChildListFollowsChanges) {
  auto doc = Loaded(L"<a><b/></a>");
  auto root = Root(doc.get());
  Ptr<IXMLDOMNodeList> children;
  ASSERT_EQ(S_OK, root->get_childNodes(children.Out()));
  LONG length = 0;
  children->get_length(&length);
  EXPECT_EQ(1, length);
  ASSERT_EQ(S_OK, root->appendChild(NewElement(doc.get(), L"c").get(), nullptr));
  children->get_length(&length);
  EXPECT_EQ(2, length);
  Ptr<IXMLDOMNode> item;
  ASSERT_EQ(S_OK, children->get_item(1, item.Out()));
  EXPECT_EQ(L"c", NameOf(item.get()));
}

TEST(NodeOps, CharacterData) {
  auto doc = Loaded(L"<a>hello world</a>");
  Ptr<IXMLDOMText> text = Select(doc.get(), L"a/text()").As<IXMLDOMText>();
  ASSERT_TRUE(text);
  Bstr part;
  ASSERT_EQ(S_OK, text->substringData(6, 100, part.Out()));
  EXPECT_EQ(L"world", part.str());
  ASSERT_EQ(S_OK, text->insertData(5, Bstr(L",")));
  ASSERT_EQ(S_OK, text->deleteData(0, 1));
  ASSERT_EQ(S_OK, text->appendData(Bstr(L"!")));
  ASSERT_EQ(S_OK, text->replaceData(0, 4, Bstr(L"J")));
  EXPECT_EQ(L"<a>J, world!</a>", XmlOf(Root(doc.get()).get()));
  Ptr<IXMLDOMText> tail;
  ASSERT_EQ(S_OK, text->splitText(2, tail.Out()));
  LONG length = 0;
  text->get_length(&length);
  EXPECT_EQ(2, length);
  EXPECT_EQ(2, Count(doc.get(), L"a/text()"));
  ASSERT_EQ(S_OK, Root(doc.get())->normalize());
  EXPECT_EQ(1, Count(doc.get(), L"a/text()"));
  EXPECT_EQ(L"<a>J, world!</a>", XmlOf(Root(doc.get()).get()));
}

TEST(NodeOps, NamesAndKinds) {
  auto doc = NewDocument();
  doc->put_resolveExternals(VARIANT_FALSE);
  ASSERT_TRUE(LoadXml(doc.get(), L"<p:a xmlns:p='urn:p' p:x='1'><?t d?><!--c--><![CDATA[z]]>t</p:a>"));
  auto root = Root(doc.get());
  Bstr s;
  ASSERT_EQ(S_OK, root->get_baseName(s.Out()));
  EXPECT_EQ(L"a", s.str());
  ASSERT_EQ(S_OK, root->get_prefix(s.Out()));
  EXPECT_EQ(L"p", s.str());
  ASSERT_EQ(S_OK, root->get_namespaceURI(s.Out()));
  EXPECT_EQ(L"urn:p", s.str());
  Ptr<IXMLDOMNode> x = Select(root.get(), L"@p:x");
  ASSERT_EQ(S_OK, x->get_namespaceURI(s.Out()));
  EXPECT_EQ(L"urn:p", s.str());
  const std::pair<const wchar_t*, DOMNodeType> kinds[] = {{L"processing-instruction()", NODE_PROCESSING_INSTRUCTION},
                                                           {L"comment()", NODE_COMMENT},
                                                           {L"text()", NODE_CDATA_SECTION}};
  for (const auto& [path, kind] : kinds) {
    DOMNodeType type = NODE_INVALID;
    Select(root.get(), path)->get_nodeType(&type);
    EXPECT_EQ(kind, type) << Narrow(path);
  }
  Ptr<IXMLDOMProcessingInstruction> pi = Select(root.get(), L"processing-instruction()").As<IXMLDOMProcessingInstruction>();
  ASSERT_EQ(S_OK, pi->get_target(s.Out()));
  EXPECT_EQ(L"t", s.str());
  ASSERT_EQ(S_OK, doc->get_nodeName(s.Out()));
  EXPECT_EQ(L"#document", s.str());
  ASSERT_EQ(S_OK, doc->get_nodeTypeString(s.Out()));
  EXPECT_EQ(L"document", s.str());
}

}  // namespace

// The MSXML DOM document on libxml2: creation through CoCreateInstance, loading, attributes,
// selection, child walks, and what hostile text must not reach.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "TempMachine.h"
#include "nxwin/errors.h"
#include "nxwin/msxml_dom.h"
#include "nxwin/text.h"

namespace {

using nx::com::ComPtr;

// Converts UTF-8 test text to UTF-16 for building DOM input strings.
std::u16string u16(const std::string& s) { return nx::text::fromUtf8(s); }

class DomTest : public nx::test::MachineTest {
 protected:
  // Registration must come before CoCreateInstance, so that CLSID_DOMDocument resolves. Because
  // these are ASSERTs inside SetUp, a failure skips the test body.
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    nx::msxml::registerDomDocumentClass();
    ASSERT_EQ(CoCreateInstance(CLSID_DOMDocument, nullptr, CLSCTX_ALL, IID_IXMLDOMDocument,
                               doc_.putVoid()),
              S_OK);
    ASSERT_TRUE(doc_);
  }
  void TearDown() override {
    // doc_ is released before CoUninitialize, so the document does not outlive the thread's COM
    // initialization.
    doc_.reset();
    CoUninitialize();
  }

  HRESULT load(const std::u16string& text, VARIANT_BOOL* ok = nullptr) {
    // loadXML always gets somewhere to write its success flag, even when the caller passes none.
    VARIANT_BOOL dummy = VARIANT_FALSE;
    return doc_->loadXML(_bstr_t(text), ok ? ok : &dummy);
  }

  // Uses EXPECT rather than ASSERT, because gtest's ASSERT macros only work in functions returning
  // void. Returns an empty vector if selectNodes leaves the list null, and otherwise holds one
  // reference to each item in list order.
  std::vector<ComPtr<IXMLDOMNode>> select(IXMLDOMNode* from, const char16_t* path) {
    ComPtr<IXMLDOMNodeList> list;
    EXPECT_EQ(from->selectNodes(_bstr_t(path), list.put()), S_OK);
    std::vector<ComPtr<IXMLDOMNode>> nodes;
    if (!list) return nodes;
    LONG n = 0;
    EXPECT_EQ(list->get_length(&n), S_OK);
    for (LONG i = 0; i < n; ++i) {
      ComPtr<IXMLDOMNode> item;
      EXPECT_EQ(list->get_item(i, item.put()), S_OK);
      nodes.push_back(item);
    }
    return nodes;
  }

  static ComPtr<IXMLDOMElement> element(IXMLDOMNode* node) {
    ComPtr<IXMLDOMElement> e;
    // Returns null for a null node, or for a node that does not expose IXMLDOMElement, such as a
    // comment.
    if (node) node->QueryInterface(IID_IXMLDOMElement, e.putVoid());
    return e;
  }

  static std::u16string name(IXMLDOMNode* node) {
    _bstr_t text;
    EXPECT_EQ(node->get_nodeName(text.GetAddress()), S_OK);
    // An empty _bstr_t may hold no BSTR at all, so an empty literal stands in. The length bounds
    // the copy.
    return std::u16string(text.GetBSTR() ? text.GetBSTR() : u"", text.length());
  }

  // {hr, text, vt} of getAttribute.
  struct Attribute {
    HRESULT hr;
    std::u16string text;
    VARTYPE vt;
  };
  static Attribute attribute(IXMLDOMElement* e, const char16_t* attrName) {
    VARIANT v;
    // Starts as VT_EMPTY so vt is defined even if getAttribute writes nothing. Braced
    // initialization runs left to right, so v.vt is read after the call has filled it.
    VariantInit(&v);
    Attribute a{e->getAttribute(_bstr_t(attrName), &v), u"", v.vt};
    // The text is copied before VariantClear frees the BSTR. Any non-string result leaves the text
    // empty.
    if (v.vt == VT_BSTR) a.text.assign(v.bstrVal, SysStringLen(v.bstrVal));
    VariantClear(&v);
    return a;
  }

  std::vector<std::u16string> siteIds(const char16_t* path = u"ConfigurationSettings/Site") {
    std::vector<std::u16string> ids;
    // A missing id attribute yields an empty string rather than being skipped, so the vector's
    // length always equals the number of nodes matched.
    for (auto& n : select(doc_.get(), path)) ids.push_back(attribute(element(n.get()).get(), u"id").text);
    return ids;
  }

  ComPtr<IXMLDOMDocument> doc_;
};

TEST_F(DomTest, InterfacesAnswerEachOtherThroughQueryInterface) {
  ComPtr<IUnknown> unknown;
  ASSERT_EQ(doc_->QueryInterface(IID_IUnknown, unknown.putVoid()), S_OK);
  ComPtr<IXMLDOMNode> asNode;
  ASSERT_EQ(unknown->QueryInterface(IID_IXMLDOMNode, asNode.putVoid()), S_OK);
  ComPtr<IDispatch> dispatch;
  EXPECT_EQ(asNode->QueryInterface(IID_IDispatch, dispatch.putVoid()), S_OK);
  ComPtr<IXMLDOMDocument> back;
  EXPECT_EQ(asNode->QueryInterface(IID_IXMLDOMDocument, back.putVoid()), S_OK);
  // Asking back for the document interface returns the same pointer that created it.
  EXPECT_EQ(back.get(), doc_.get());
  ComPtr<IXMLDOMElement> notAnElement;
  EXPECT_EQ(doc_->QueryInterface(IID_IXMLDOMElement, notAnElement.putVoid()), E_NOINTERFACE);
  EXPECT_FALSE(notAnElement);

  ASSERT_EQ(load(u"<a><!--c--><b/></a>"), S_OK);
  ComPtr<IXMLDOMElement> root;
  ASSERT_EQ(doc_->get_documentElement(root.put()), S_OK);
  ComPtr<IXMLDOMNode> comment, b;
  ASSERT_EQ(root->get_firstChild(comment.put()), S_OK);
  ASSERT_EQ(root->get_lastChild(b.put()), S_OK);
  EXPECT_FALSE(element(comment.get()));  // only elements are elements
  EXPECT_TRUE(element(b.get()));
  ComPtr<IXMLDOMNodeList> list;
  ASSERT_EQ(root->get_childNodes(list.put()), S_OK);
  ComPtr<IXMLDOMElement> wrong;
  // The child list is not an element, even though its items can be.
  EXPECT_EQ(list->QueryInterface(IID_IXMLDOMElement, wrong.putVoid()), E_NOINTERFACE);

  // Unaggregatable, and only the class of this registration.
  ComPtr<IUnknown> aggregated;
  // Passing an outer unknown asks for aggregation, which the class refuses.
  EXPECT_EQ(CoCreateInstance(CLSID_DOMDocument, unknown.get(), CLSCTX_ALL, IID_IUnknown,
                             aggregated.putVoid()),
            CLASS_E_NOAGGREGATION);
}

TEST_F(DomTest, LoadReplacesTheDocumentAndNotWellFormedTextLeavesItEmpty) {
  struct Case {
    const char* what;
    std::u16string text;
    HRESULT hr;
  };
  // Case: the input text, and the HRESULT loadXML must give. S_OK also means a root holding Site
  // id 1, while S_FALSE means an empty document.
  const Case cases[] = {
      {"plain", u"<ConfigurationSettings><Site id=\"1\"/></ConfigurationSettings>", S_OK},
      {"utf-16 declared", u"<?xml version=\"1.0\" encoding=\"utf-16\"?><ConfigurationSettings><Site id=\"1\"/></ConfigurationSettings>", S_OK},
      {"utf-8 declared", u"<?xml version=\"1.0\" encoding=\"UTF-8\"?><ConfigurationSettings><Site id=\"1\"/></ConfigurationSettings>", S_OK},
      {"byte order mark", u"\uFEFF<?xml version=\"1.0\" encoding=\"UTF-16\"?><ConfigurationSettings><Site id=\"1\"/></ConfigurationSettings>", S_OK},
      {"not xml", u"Service Unavailable", S_FALSE},
      {"unclosed", u"<ConfigurationSettings><Site id=\"1\">", S_FALSE},
      {"two roots", u"<a/><b/>", S_FALSE},
      {"empty", u"", S_FALSE},
      {"nul character reference", u"<a>&#0;</a>", S_FALSE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each load starts from a document that holds something.
    ASSERT_EQ(load(u"<ConfigurationSettings><Site id=\"old\"/></ConfigurationSettings>"), S_OK);
    // Starts as VARIANT_TRUE, so a failed load has to write VARIANT_FALSE itself.
    VARIANT_BOOL ok = VARIANT_TRUE;
    EXPECT_EQ(load(c.text, &ok), c.hr);
    EXPECT_EQ(ok, c.hr == S_OK ? VARIANT_TRUE : VARIANT_FALSE);
    ComPtr<IXMLDOMElement> root;
    EXPECT_EQ(doc_->get_documentElement(root.put()), c.hr == S_OK ? S_OK : S_FALSE);
    EXPECT_EQ(siteIds(), c.hr == S_OK ? std::vector<std::u16string>{u"1"}
                                      : std::vector<std::u16string>{});
  }
}

TEST_F(DomTest, TextKeepsItsCharacters) {
  // The value mixes non-ASCII characters, one outside the Basic Multilingual Plane (a surrogate
  // pair in UTF-16), and entity and character references that must decode to &, < and A.
  ASSERT_EQ(load(u"<r a=\"\u00e9\u4e2d\U0001F600 &amp;&lt;&#x41;\"/>"), S_OK);
  ComPtr<IXMLDOMElement> root;
  ASSERT_EQ(doc_->get_documentElement(root.put()), S_OK);
  EXPECT_EQ(attribute(root.get(), u"a").text, u"\u00e9\u4e2d\U0001F600 &<A");
}

TEST_F(DomTest, AttributesPresentEmptyAndAbsent) {
  ASSERT_EQ(load(u"<e id=\" 42x\" empty=\"\" ID=\"upper\" x:id=\"prefixed\" xmlns:x=\"urn:x\"/>"), S_OK);
  ComPtr<IXMLDOMElement> e;
  ASSERT_EQ(doc_->get_documentElement(e.put()), S_OK);
  struct Case {
    const char16_t* name;
    HRESULT hr;
    const char16_t* text;
    VARTYPE vt;
  };
  // Attribute names match case-sensitively and by their qualified name, so x:id is found as
  // written. A missing name gives S_FALSE with VT_NULL, not an error.
  const Case cases[] = {
      {u"id", S_OK, u" 42x", VT_BSTR},      {u"empty", S_OK, u"", VT_BSTR},
      {u"ID", S_OK, u"upper", VT_BSTR},     {u"x:id", S_OK, u"prefixed", VT_BSTR},
      {u"value", S_FALSE, u"", VT_NULL},    {u"Id", S_FALSE, u"", VT_NULL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(nx::text::toUtf8(c.name));
    const Attribute a = attribute(e.get(), c.name);
    EXPECT_EQ(a.hr, c.hr);
    EXPECT_EQ(a.text, c.text);
    EXPECT_EQ(a.vt, c.vt);
  }
}

TEST_F(DomTest, SelectionFollowsChildPathsFromTheDocument) {
  ASSERT_EQ(load(u"<ConfigurationSettings>"
                 u"<Site id=\"1\"><Site id=\"nested\"/></Site>"
                 u"<site id=\"lower\"/>"
                 u"<Other><Site id=\"elsewhere\"/></Other>"
                 u"<Site id=\"2\"/>"
                 u"</ConfigurationSettings>"),
            S_OK);
  // Direct children only, exact case, document order.
  EXPECT_EQ(siteIds(), (std::vector<std::u16string>{u"1", u"2"}));
  // The root's name is also matched case-sensitively, so a lowercase path finds nothing.
  EXPECT_EQ(siteIds(u"configurationsettings/Site"), std::vector<std::u16string>{});

  ComPtr<IXMLDOMNode> first;
  EXPECT_EQ(doc_->selectSingleNode(_bstr_t(u"ConfigurationSettings/Site"), first.put()), S_OK);
  EXPECT_EQ(attribute(element(first.get()).get(), u"id").text, u"1");
  ComPtr<IXMLDOMNode> none;
  // No match gives S_FALSE and leaves the out pointer null, not an error.
  EXPECT_EQ(doc_->selectSingleNode(_bstr_t(u"ConfigurationSettings/Nothing"), none.put()), S_FALSE);
  EXPECT_FALSE(none);

  ComPtr<IXMLDOMNodeList> bad;
  // A malformed path fails and leaves the list null. An expression like count() that gives a
  // number rather than nodes fails too.
  EXPECT_TRUE(FAILED(doc_->selectNodes(_bstr_t(u"ConfigurationSettings/["), bad.put())));
  EXPECT_FALSE(bad);
  EXPECT_TRUE(FAILED(doc_->selectNodes(_bstr_t(u"count(//Site)"), bad.put())));

  // Relative to an element too.
  auto sites = select(doc_.get(), u"ConfigurationSettings/Site");
  ASSERT_EQ(sites.size(), 2u);
  // The nested Site is found only when the search starts at the first Site element.
  auto nested = select(sites[0].get(), u"Site");
  ASSERT_EQ(nested.size(), 1u);
  EXPECT_EQ(attribute(element(nested[0].get()).get(), u"id").text, u"nested");

  // A list of nothing on an empty document.
  ASSERT_EQ(load(u"garbage"), S_FALSE);
  // A failed load leaves no root, so even a valid path matches nothing.
  EXPECT_TRUE(select(doc_.get(), u"ConfigurationSettings/Site").empty());
}

TEST_F(DomTest, ChildNodesListEveryKindInOrderWithNames) {
  // The children cover every node kind a Site can hold: comment, element, text, processing
  // instruction, CDATA and an empty element.
  ASSERT_EQ(load(u"<Site id=\"1\">\n  <!-- note -->\n  <Build id=\"b\"/>text<?pi data?><![CDATA[x]]><lang/></Site>"),
            S_OK);
  ComPtr<IXMLDOMElement> site;
  ASSERT_EQ(doc_->get_documentElement(site.put()), S_OK);
  ComPtr<IXMLDOMNodeList> children;
  ASSERT_EQ(site->get_childNodes(children.put()), S_OK);
  LONG n = 0;
  ASSERT_EQ(children->get_length(&n), S_OK);
  std::vector<std::u16string> names;
  std::vector<DOMNodeType> types;
  for (LONG i = 0; i < n; ++i) {
    ComPtr<IXMLDOMNode> child;
    ASSERT_EQ(children->get_item(i, child.put()), S_OK);
    names.push_back(name(child.get()));
    DOMNodeType t = NODE_INVALID;
    EXPECT_EQ(child->get_nodeType(&t), S_OK);
    types.push_back(t);
  }
  // Whitespace-only text between elements is not kept, as MSXML drops it by default.
  EXPECT_EQ(names, (std::vector<std::u16string>{u"#comment", u"Build", u"#text", u"pi",
                                                 u"#cdata-section", u"lang"}));
  EXPECT_EQ(types, (std::vector<DOMNodeType>{NODE_COMMENT, NODE_ELEMENT, NODE_TEXT,
                                             NODE_PROCESSING_INSTRUCTION, NODE_CDATA_SECTION,
                                             NODE_ELEMENT}));
  ComPtr<IXMLDOMNode> past;
  // Indexes outside 0..n-1, on either side, give S_FALSE and a null node rather than an error.
  EXPECT_EQ(children->get_item(n, past.put()), S_FALSE);
  EXPECT_FALSE(past);
  EXPECT_EQ(children->get_item(-1, past.put()), S_FALSE);
}

TEST_F(DomTest, NodesOutliveTheDocumentAndItsNextLoad) {
  ASSERT_EQ(load(u"<ConfigurationSettings><Site id=\"kept\"/></ConfigurationSettings>"), S_OK);
  auto sites = select(doc_.get(), u"ConfigurationSettings/Site");
  ASSERT_EQ(sites.size(), 1u);
  // Reloading and then releasing the document must not invalidate a node already handed out; the
  // test expects it to keep its attributes.
  ASSERT_EQ(load(u"<Other/>"), S_OK);
  doc_.reset();
  EXPECT_EQ(attribute(element(sites[0].get()).get(), u"id").text, u"kept");
}

// Nothing outside the text is read: no external entity, no external DTD.
TEST_F(DomTest, ExternalEntitiesAndDtdsAreNotLoaded) {
  // The file lives under the temporary machine root, so its contents can only reach the document
  // if the parser reads files.
  const auto secret = machine_.root() / "secret.txt";
  std::ofstream(secret) << "TOPSECRET";
  const std::u16string uri = u16("file://" + secret.string());
  // Three ways to pull in the file: an external general entity, an external DTD subset, and an
  // external parameter entity expanded inside the internal subset.
  const std::u16string docs[] = {
      u"<!DOCTYPE r [<!ENTITY e SYSTEM \"" + uri + u"\">]><r a=\"x\">&e;</r>",
      u"<!DOCTYPE r SYSTEM \"" + uri + u"\"><r a=\"x\"/>",
      u"<!DOCTYPE r [<!ENTITY % p SYSTEM \"" + uri + u"\"> %p;]><r a=\"x\"/>",
  };
  for (const auto& text : docs) {
    SCOPED_TRACE(nx::text::toUtf8(text));
    load(text);
    ComPtr<IXMLDOMElement> root;
    if (doc_->get_documentElement(root.put()) != S_OK) continue;  // refused outright is fine
    _bstr_t all;
    ASSERT_EQ(root->get_text(all.GetAddress()), S_OK);
    const std::u16string content(all.GetBSTR() ? all.GetBSTR() : u"", all.length());
    EXPECT_EQ(content.find(u"TOPSECRET"), std::u16string::npos);
  }
}

// Nested entities that would expand to gigabytes are refused, in content and in attributes.
TEST_F(DomTest, EntityExpansionIsBounded) {
  // l0 is 30 characters and each further level holds ten references to the level below, so l9
  // would expand to 30 × 10^9 characters.
  std::u16string dtd = u"<!DOCTYPE r [<!ENTITY l0 \"lollollollollollollollollollol\">";
  for (int i = 1; i <= 9; ++i) {
    dtd += u"<!ENTITY l" + u16(std::to_string(i)) + u" \"";
    for (int k = 0; k < 10; ++k) dtd += u"&l" + u16(std::to_string(i - 1)) + u";";
    dtd += u"\">";
  }
  dtd += u"]>";
  // Each body is converted from a literal to its own string. Every load must fail and leave no r
  // element, whether the entity sits in content, an attribute or both.
  for (const std::u16string body : {u"<r>&l9;</r>", u"<r a=\"&l9;\"/>", u"<r a=\"&l9;\">&l9;</r>"}) {
    SCOPED_TRACE(nx::text::toUtf8(body));
    EXPECT_EQ(load(dtd + body), S_FALSE);
    EXPECT_TRUE(select(doc_.get(), u"//r").empty());
  }
  // A small internal entity is still expanded where it is used.
  ASSERT_EQ(load(u"<!DOCTYPE r [<!ENTITY e \"x&amp;y\">]><r a=\"&e;\">&e;</r>"), S_OK);
  ComPtr<IXMLDOMElement> root;
  ASSERT_EQ(doc_->get_documentElement(root.put()), S_OK);
  EXPECT_EQ(attribute(root.get(), u"a").text, u"x&y");
  _bstr_t all;
  ASSERT_EQ(root->get_text(all.GetAddress()), S_OK);
  EXPECT_EQ(std::u16string(all.GetBSTR(), all.length()), u"x&y");
}

TEST_F(DomTest, DeepNestingNeitherCrashesNorLoads) {
  std::u16string deep;
  for (int i = 0; i < 100000; ++i) deep += u"<a>";
  for (int i = 0; i < 100000; ++i) deep += u"</a>";
  EXPECT_EQ(load(deep), S_FALSE);  // past libxml2's nesting limit
  EXPECT_TRUE(select(doc_.get(), u"//a").empty());
}

TEST(DomWithoutCom, CreationNeedsComOnTheThread) {
  // CoInitialize is never called on this thread, so creation fails even though the class is
  // registered.
  nx::test::TempMachine machine;
  nx::msxml::registerDomDocumentClass();
  ComPtr<IXMLDOMDocument> doc;
  EXPECT_EQ(CoCreateInstance(CLSID_DOMDocument, nullptr, CLSCTX_ALL, IID_IXMLDOMDocument,
                             doc.putVoid()),
            CO_E_NOTINITIALIZED);
  // The out pointer stays null when creation fails.
  EXPECT_FALSE(doc);
}

}  // namespace

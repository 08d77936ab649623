#include <platform/win32.h>
#include <platform/testing.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace {

using hu::Bstr;
using hu::ComPtr;

void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string Utf16LeWithBom(const std::wstring& text) {
  std::string out = "\xFF\xFE";
  for (char16_t u : hu::ToUtf16LE(text)) {
    out += static_cast<char>(u & 0xFF);
    out += static_cast<char>(u >> 8);
  }
  return out;
}

// Runs `body` on a fresh thread (its own COM state) and waits for it.
template <class F>
void OnFreshThread(F body) {
  std::thread t(body);
  t.join();
}

class XmlDom : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    ASSERT_EQ(CoCreateInstance(CLSID_DOMDocument, nullptr, 23, IID_IXMLDOMDocument2, doc_.PutVoid()), S_OK);
  }
  void TearDown() override {
    doc_.Reset();
    CoUninitialize();
    EXPECT_EQ(hu::ComExtraUninitializeCount(), 0);
  }

  // Writes `bytes` as \user\<name> and loads it.
  HRESULT Load(const std::string& name, const std::string& bytes) {
    WriteBytes(root_ / ("user/" + name), bytes);
    return LoadPath(L"\\user\\" + hu::Utf8ToWide(name));
  }
  HRESULT LoadPath(const std::wstring& devicePath) {
    VARIANT source;
    VariantInit(&source);
    source.vt = VT_BSTR;
    source.bstrVal = SysAllocString(devicePath.c_str());
    VARIANT_BOOL ok = VARIANT_TRUE;
    HRESULT hr = doc_->load(source, &ok);
    EXPECT_EQ(ok, hr == S_OK ? VARIANT_TRUE : VARIANT_FALSE);
    VariantClear(&source);
    return hr;
  }
  ComPtr<IXMLDOMNode> Root() {
    ComPtr<IXMLDOMElement> root;
    EXPECT_EQ(doc_->get_documentElement(root.Put()), S_OK);
    ComPtr<IXMLDOMNode> node;
    if (root) {
      EXPECT_EQ(root->QueryInterface(IID_IXMLDOMNode, node.PutVoid()), S_OK);
    }
    return node;
  }

  hu::TempDeviceRoot root_;
  ComPtr<IXMLDOMDocument2> doc_;
};

std::wstring Name(IXMLDOMNode* node) {
  Bstr name;
  EXPECT_EQ(node->get_nodeName(name.Put()), S_OK);
  return name.Text();
}

std::wstring Text(IXMLDOMNode* node) {
  Bstr text;
  EXPECT_EQ(node->get_text(text.Put()), S_OK);
  return text.Text();
}

// Name, attributes (in order) and value of every node, children in braces.
std::wstring Walk(IXMLDOMNode* node) {
  std::wstring out = Name(node);
  ComPtr<IXMLDOMNamedNodeMap> map;
  if (node->get_attributes(map.Put()) == S_OK) {
    LONG length = 0;
    EXPECT_EQ(map->get_length(&length), S_OK);
    out += L"[" + std::to_wstring(length) + L"]";
  }
  VARIANT value;
  EXPECT_EQ(node->get_nodeValue(&value), S_OK);
  if (value.vt == VT_BSTR) out += L"=" + std::wstring(value.bstrVal);
  VariantClear(&value);
  ComPtr<IXMLDOMNode> child;
  if (node->get_firstChild(child.Put()) == S_OK) {
    out += L"{";
    while (child) {
      out += Walk(child.Get()) + L";";
      ComPtr<IXMLDOMNode> next;
      HRESULT hr = child->get_nextSibling(next.Put());
      EXPECT_TRUE(hr == S_OK || (hr == S_FALSE && !next));
      child = next;
    }
    out += L"}";
  }
  return out;
}

TEST_F(XmlDom, LoadAnswersFalseAndNoRootForFilesThatAreMissingEmptyOrNotWellFormed) {
  struct Case {
    const char* what;
    const char* bytes;  // null: no file
  } cases[] = {
      {"missing", nullptr},
      {"empty", ""},
      {"blank", "  \r\n"},
      {"mismatched end tag", "<a><b></a></b>"},
      {"unclosed", "<a><b/>"},
      {"two roots", "<a/><b/>"},
      {"text after the root", "<a/>junk"},
      {"bad attribute", "<a x=1/>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(Load("good.xml", "<ok/>"), S_OK);
    HRESULT hr = c.bytes == nullptr ? LoadPath(L"\\user\\none.xml") : Load("bad.xml", c.bytes);
    EXPECT_EQ(hr, S_FALSE);
    ComPtr<IXMLDOMElement> root;
    EXPECT_EQ(doc_->get_documentElement(root.Put()), S_FALSE);
    EXPECT_FALSE(root);
  }
}

TEST_F(XmlDom, PrettyPrintedAndOneLineFilesWalkTheSameWithCommentsAsNodesAndNoWhitespaceNodes) {
  const std::string pretty =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
      "<Root>\r\n"
      "  <!-- two connections -->\r\n"
      "  <Item idd=\"first\" id=\"1\">\r\n"
      "    <P id=\"2\" dataType=\"INT\"/>\r\n"
      "  </Item>\r\n"
      "  <?pi data?>\r\n"
      "  <Item idd=\"second\" id=\"3\"/>\r\n"
      "</Root>\r\n";
  const std::string oneLine =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?><Root><!-- two connections --><Item idd=\"first\" id=\"1\">"
      "<P id=\"2\" dataType=\"INT\"/></Item><?pi data?><Item idd=\"second\" id=\"3\"/></Root>";
  ASSERT_EQ(Load("pretty.xml", pretty), S_OK);
  std::wstring prettyWalk = Walk(Root().Get());
  ASSERT_EQ(Load("line.xml", oneLine), S_OK);
  EXPECT_EQ(Walk(Root().Get()), prettyWalk);
  EXPECT_EQ(prettyWalk,
            L"Root[0]{#comment= two connections ;Item[2]{P[2];};pi=data;Item[2];}");

  // The declaration is the document's first child, an instruction named "xml".
  ComPtr<IXMLDOMNode> first;
  ASSERT_EQ(doc_->get_firstChild(first.Put()), S_OK);
  EXPECT_EQ(Name(first.Get()), L"xml");
  DOMNodeType type = NODE_INVALID;
  EXPECT_EQ(first->get_nodeType(&type), S_OK);
  EXPECT_EQ(type, NODE_PROCESSING_INSTRUCTION);
}

TEST_F(XmlDom, NodeKindsAnswerTheirNamesTypesValuesAndAttributeMaps) {
  ASSERT_EQ(Load("kinds.xml", "<a id=\"7\"><!--c-->t</a>"), S_OK);
  ComPtr<IXMLDOMNode> a = Root();
  ComPtr<IXMLDOMNode> comment;
  ASSERT_EQ(a->get_firstChild(comment.Put()), S_OK);
  ComPtr<IXMLDOMNode> text;
  ASSERT_EQ(comment->get_nextSibling(text.Put()), S_OK);
  ComPtr<IXMLDOMNode> end;
  EXPECT_EQ(text->get_nextSibling(end.Put()), S_FALSE);
  EXPECT_FALSE(end);

  struct Case {
    IXMLDOMNode* node;
    const wchar_t* name;
    DOMNodeType type;
    VARTYPE valueType;
    bool hasMap;
  } cases[] = {
      {a.Get(), L"a", NODE_ELEMENT, VT_NULL, true},
      {comment.Get(), L"#comment", NODE_COMMENT, VT_BSTR, false},
      {text.Get(), L"#text", NODE_TEXT, VT_BSTR, false},
      {doc_.Get(), L"#document", NODE_DOCUMENT, VT_NULL, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << hu::WideToUtf8(c.name));
    EXPECT_EQ(Name(c.node), c.name);
    DOMNodeType type = NODE_INVALID;
    EXPECT_EQ(c.node->get_nodeType(&type), S_OK);
    EXPECT_EQ(type, c.type);
    VARIANT value;
    EXPECT_EQ(c.node->get_nodeValue(&value), S_OK);
    EXPECT_EQ(value.vt, c.valueType);
    VariantClear(&value);
    ComPtr<IXMLDOMNamedNodeMap> map;
    EXPECT_EQ(c.node->get_attributes(map.Put()), c.hasMap ? S_OK : S_FALSE);
    EXPECT_EQ(static_cast<bool>(map), c.hasMap);
  }

  ComPtr<IXMLDOMNamedNodeMap> map;
  ASSERT_EQ(a->get_attributes(map.Put()), S_OK);
  ComPtr<IXMLDOMNode> item;
  EXPECT_EQ(map->getNamedItem(Bstr(L"ID").Get(), item.Put()), S_FALSE);
  EXPECT_FALSE(item);
  ASSERT_EQ(map->getNamedItem(Bstr(L"id").Get(), item.Put()), S_OK);
  VARIANT value;
  ASSERT_EQ(item->get_nodeValue(&value), S_OK);
  ASSERT_EQ(value.vt, VT_BSTR);
  EXPECT_STREQ(value.bstrVal, L"7");
  EXPECT_EQ(SysStringLen(value.bstrVal), 1u);
  VariantClear(&value);
}

TEST_F(XmlDom, TextConcatenatesDescendantTextAndTrimsTheEnds) {
  struct Case {
    const char* xml;
    const wchar_t* text;
  } cases[] = {
      {"<a> x <b>y</b> </a>", L"x y"},
      {"<a>\r\n\t 1;2;3; \r\n</a>", L"1;2;3;"},
      {"<a><!--not text--><b>in</b><![CDATA[ <raw> ]]></a>", L"in <raw>"},
      {"<a/>", L""},
      {"<a>caf&#233; &amp; more</a>", L"caf\u00e9 & more"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xml);
    ASSERT_EQ(Load("text.xml", c.xml), S_OK);
    EXPECT_EQ(Text(Root().Get()), c.text);
  }
}

TEST_F(XmlDom, SelectSingleNodeAnswersFirstMatchNoneOrFailure) {
  ASSERT_EQ(Load("sel.xml", "<m><t id=\"1\">one</t><t id=\"2\">two</t></m>"), S_OK);
  ComPtr<IXMLDOMNode> hit;
  ASSERT_EQ(doc_->selectSingleNode(Bstr(L"/m/t").Get(), hit.Put()), S_OK);
  EXPECT_EQ(Text(hit.Get()), L"one");
  ASSERT_EQ(Root()->selectSingleNode(Bstr(L"t[@id='2']").Get(), hit.Put()), S_OK);
  EXPECT_EQ(Text(hit.Get()), L"two");
  ASSERT_EQ(doc_->selectSingleNode(Bstr(L"//t/@id").Get(), hit.Put()), S_OK);
  EXPECT_EQ(Name(hit.Get()), L"id");

  EXPECT_EQ(doc_->selectSingleNode(Bstr(L"/m/x").Get(), hit.Put()), S_FALSE);
  EXPECT_FALSE(hit);
  for (const wchar_t* bad : {L"/m/[", L"count(/m/t)", L""}) {
    EXPECT_EQ(doc_->selectSingleNode(Bstr(bad).Get(), hit.Put()), E_FAIL) << hu::WideToUtf8(bad);
    EXPECT_FALSE(hit);
  }
}

TEST_F(XmlDom, Utf16AndLatin1FilesGiveTheSameTextsAsUtf8) {
  const std::wstring body = L"<r n=\"\u00e9t\u00e9\"><v>caf\u00e9</v></r>";
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"utf-8", hu::WideToUtf8(L"<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + body)},
      {"utf-8 with bom", "\xEF\xBB\xBF" + hu::WideToUtf8(body)},
      {"utf-16le with bom", Utf16LeWithBom(L"<?xml version=\"1.0\" encoding=\"UTF-16\"?>" + body)},
      {"iso-8859-1", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + hu::WideToAcp(body)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(Load("enc.xml", c.bytes), S_OK);
    EXPECT_EQ(Walk(Root().Get()), L"r[1]{v[0]{#text=caf\u00e9;};}");
    ComPtr<IXMLDOMNamedNodeMap> map;
    ASSERT_EQ(Root()->get_attributes(map.Put()), S_OK);
    ComPtr<IXMLDOMNode> n;
    ASSERT_EQ(map->getNamedItem(Bstr(L"n").Get(), n.Put()), S_OK);
    EXPECT_EQ(Text(n.Get()), L"\u00e9t\u00e9");
  }
}

TEST_F(XmlDom, DeclaredEntitiesAreNeverExpanded) {
  HRESULT hr = Load("dtd.xml",
                    "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY boom \"EXPANDED\">"
                    "<!ENTITY ext SYSTEM \"file:///etc/passwd\">]><r>&boom;&ext;</r>");
  if (hr == S_OK) {
    std::wstring text = Text(Root().Get());
    EXPECT_EQ(text.find(L"EXPANDED"), std::wstring::npos);
    EXPECT_EQ(text.find(L"root:"), std::wstring::npos);
  } else {
    EXPECT_EQ(hr, S_FALSE);
  }
}

TEST_F(XmlDom, NodesKeepTheirTreeAliveAfterTheDocumentIsReleasedOrReloaded) {
  long before = hu::LiveComObjects();
  ASSERT_EQ(Load("one.xml", "<a><b>kept</b></a>"), S_OK);
  ComPtr<IXMLDOMNode> b;
  ASSERT_EQ(Root()->get_firstChild(b.Put()), S_OK);
  ASSERT_EQ(Load("two.xml", "<z/>"), S_OK);
  EXPECT_EQ(Text(b.Get()), L"kept");
  doc_.Reset();
  EXPECT_EQ(Text(b.Get()), L"kept");
  b.Reset();
  EXPECT_EQ(hu::LiveComObjects(), before - 1);  // the document went too
}

TEST(Com, InitialisationIsCountedPerThreadAndExtraReleasesAreTolerated) {
  OnFreshThread([] {
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_FALSE);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), RPC_E_CHANGED_MODE);
    EXPECT_EQ(hu::ComInitCount(), 2);
    OnFreshThread([] { EXPECT_EQ(hu::ComInitCount(), 0); });
    CoUninitialize();
    CoUninitialize();
    EXPECT_EQ(hu::ComInitCount(), 0);
    EXPECT_EQ(hu::ComExtraUninitializeCount(), 0);
    long totalBefore = hu::ComExtraUninitializeTotal();
    CoUninitialize();
    EXPECT_EQ(hu::ComInitCount(), 0);
    EXPECT_EQ(hu::ComExtraUninitializeCount(), 1);
    EXPECT_EQ(hu::ComExtraUninitializeTotal(), totalBefore + 1);
    // After a full release the thread may choose the other model.
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    CoUninitialize();
  });
}

TEST(Com, CreatingTheDocumentNeedsComOnTheThreadAndTheRightClass) {
  OnFreshThread([] {
    ComPtr<IXMLDOMDocument2> doc;
    EXPECT_EQ(CoCreateInstance(CLSID_DOMDocument, nullptr, 23, IID_IXMLDOMDocument2, doc.PutVoid()),
              CO_E_NOTINITIALIZED);
    EXPECT_FALSE(doc);
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    EXPECT_EQ(CoCreateInstance(IID_IXMLDOMNode, nullptr, 23, IID_IXMLDOMDocument2, doc.PutVoid()),
              REGDB_E_CLASSNOTREG);
    EXPECT_EQ(CoCreateInstance(CLSID_DOMDocument, nullptr, 23, IID_IXMLDOMNamedNodeMap, doc.PutVoid()),
              E_NOINTERFACE);
    EXPECT_FALSE(doc);
    long before = hu::LiveComObjects();
    EXPECT_EQ(CoCreateInstance(CLSID_DOMDocument, nullptr, 23, IID_IXMLDOMDocument2, doc.PutVoid()), S_OK);
    EXPECT_EQ(hu::LiveComObjects(), before + 1);
    doc.Reset();
    EXPECT_EQ(hu::LiveComObjects(), before);
    CoUninitialize();
  });
}

TEST(Com, BstrAndVariantFollowTheAutomationRules) {
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  SysFreeString(nullptr);
  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  BSTR s = SysAllocString(L"caf\u00e9");
  EXPECT_EQ(SysStringLen(s), 4u);
  EXPECT_STREQ(s, L"caf\u00e9");
  BSTR part = SysAllocStringLen(L"abcdef", 3);
  EXPECT_EQ(SysStringLen(part), 3u);
  EXPECT_STREQ(part, L"abc");
  SysFreeString(part);

  VARIANT v;
  VariantInit(&v);
  EXPECT_EQ(v.vt, VT_EMPTY);
  v.vt = VT_BSTR;
  v.bstrVal = s;  // the variant owns it now
  EXPECT_EQ(VariantClear(&v), S_OK);
  EXPECT_EQ(v.vt, VT_EMPTY);
}

}  // namespace

// The XML DOM document object over pugixml. Every node object holds the
// tree it belongs to, so a node outlives its document object and a new
// load never pulls a tree from under a node still held.
#include <platform/xmldom.h>
#include <platform/paths.h>
#include <platform/text.h>

#include "com_internal.h"

#include <pugixml.hpp>

#include <fstream>
#include <iterator>
#include <memory>
#include <new>
#include <string>
#include <vector>

// Callers ask for a class or interface by these fixed MSXML numbers, and QueryInterface compares
// the whole value. The six differ from each other only in the first field, so one changed digit
// there makes a request miss or hit a sibling interface.
const CLSID CLSID_DOMDocument = {0x2933BF90, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};
const IID IID_IXMLDOMNode = {0x2933BF80, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};
const IID IID_IXMLDOMDocument = {0x2933BF81, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};
const IID IID_IXMLDOMNamedNodeMap = {0x2933BF83, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};
const IID IID_IXMLDOMElement = {0x2933BF86, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};
const IID IID_IXMLDOMDocument2 = {0x2933BF95, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};

namespace {

using hu::com::ObjectBase;

// Comments and instructions are nodes; whitespace-only text is dropped
// (pugixml keeps it only with parse_ws_pcdata); DOCTYPE is skipped unread
// (no parse_doctype), so no entity is ever declared or expanded. Parsed as
// a fragment so that text outside the root stays visible and the load can
// refuse it (HasOneRootAndNoOuterText).
constexpr unsigned kParseFlags = pugi::parse_default | pugi::parse_comments | pugi::parse_pi |
                                 pugi::parse_declaration | pugi::parse_fragment;

// Pugixml node and attribute handles are bare pointers into the document's memory, so they are
// valid only while this object lives. That is why it is held through a shared_ptr and why no
// handle here travels without one.
struct Tree {
  pugi::xml_document doc;
};

// One node of a tree: an attribute (with its element) or any other node.
struct NodeRef {
  std::shared_ptr<Tree> tree;
  // For an attribute this is the element that owns it, so it is set in both cases.
  pugi::xml_node node;
  // Empty for any node that is not an attribute; IsAttribute rests on that.
  pugi::xml_attribute attr;
  bool IsAttribute() const { return static_cast<bool>(attr); }
};

// The length is passed along, so an empty text becomes an allocated empty BSTR, not a null one.
// The caller owns the result and frees it with SysFreeString.
BSTR ToBstr(const std::wstring& text) {
  return SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
}

std::wstring Wide(const char* utf8) { return hu::Utf8ToWide(utf8 != nullptr ? utf8 : ""); }

bool IsXmlSpace(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n'; }

// Text made only of white space moves first up to last, the second loop then does nothing, and the
// result is empty. For " a " first stops at 1 and last at 2, which leaves "a".
std::wstring Trim(const std::wstring& text) {
  size_t first = 0;
  size_t last = text.size();
  while (first < last && IsXmlSpace(text[first])) ++first;
  while (last > first && IsXmlSpace(text[last - 1])) --last;
  return text.substr(first, last - first);
}

// Walks the subtree depth first, so the pieces come out in document order. Comments and
// instructions add nothing: <a>x<b>y</b><!--c-->z</a> yields "xyz".
void AppendDescendantText(pugi::xml_node node, std::string& out) {
  for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
    switch (child.type()) {
      case pugi::node_pcdata:
      case pugi::node_cdata:
        out += child.value();
        break;
      case pugi::node_element:
        AppendDescendantText(child, out);
        break;
      default:
        break;
    }
  }
}

// Pugixml keeps the XML declaration as a list of attributes, while DOM callers expect one string,
// so it is put together again here. The result uses double quotes whatever the source had: <?xml
// version='1.0'?> gives version="1.0".
std::string DeclarationValue(pugi::xml_node node) {
  std::string out;
  for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
    if (!out.empty()) out += ' ';
    out += a.name();
    out += "=\"";
    out += a.value();
    out += '"';
  }
  return out;
}

// Runs an operation that may allocate; no exception leaves the object.
template <class F>
HRESULT Guarded(F&& f) {
  // COM callers read only the HRESULT, so an exception must end here. Out parameters are cleared
  // before the call, which leaves them null or empty when the operation throws half way.
  try {
    return f();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
}

// Declared early because DomMap and NodeMethods create nodes before DomNode is defined. The new
// object goes to the caller with its first reference, which the caller must release.
IXMLDOMNode* MakeNode(NodeRef ref);

// A view of one element's attributes, not a copy: each call walks the element's list again. The
// shared tree keeps that element valid even after the document has loaded something else.
class DomMap final : public IXMLDOMNamedNodeMap, private ObjectBase {
 public:
  DomMap(std::shared_ptr<Tree> tree, pugi::xml_node element) : tree_(std::move(tree)), element_(element) {}

  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IXMLDOMNamedNodeMap) {
      AddRef();
      *object = static_cast<IXMLDOMNamedNodeMap*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return AddRefImpl(); }
  ULONG Release() override { return ReleaseImpl(); }

  HRESULT get_length(LONG* length) override {
    if (length == nullptr) return E_INVALIDARG;
    LONG n = 0;
    for (pugi::xml_attribute a = element_.first_attribute(); a; a = a.next_attribute()) ++n;
    *length = n;
    return S_OK;
  }

  HRESULT getNamedItem(BSTR name, IXMLDOMNode** item) override {
    if (item == nullptr) return E_INVALIDARG;
    *item = nullptr;
    return Guarded([&]() -> HRESULT {
      // A null name is looked up as an empty one. The comparison is byte for byte in UTF-8, so it
      // heeds case and takes a namespace prefix as part of the name.
      std::string wanted = hu::WideToUtf8(name != nullptr ? name : L"");
      for (pugi::xml_attribute a = element_.first_attribute(); a; a = a.next_attribute()) {
        if (wanted == a.name()) {
          *item = MakeNode(NodeRef{tree_, element_, a});
          return S_OK;
        }
      }
      // A missing attribute is no error: the caller gets S_FALSE and the null stored above.
      return S_FALSE;
    });
  }

 private:
  std::shared_ptr<Tree> tree_;
  pugi::xml_node element_;
};

// The node operations, shared by node objects and the document object.
template <class Interface>
class NodeMethods : public Interface, protected ObjectBase {
 public:
  ULONG AddRef() override { return AddRefImpl(); }
  ULONG Release() override { return ReleaseImpl(); }

  HRESULT get_nodeName(BSTR* name) override {
    if (name == nullptr) return E_INVALIDARG;
    *name = nullptr;
    return Guarded([&]() -> HRESULT {
      *name = ToBstr(NameOf(Current()));
      return S_OK;
    });
  }

  HRESULT get_nodeValue(VARIANT* value) override {
    if (value == nullptr) return E_INVALIDARG;
    // Done before anything can fail, so that the caller may clear the variant whatever the result
    // is.
    VariantInit(value);
    return Guarded([&]() -> HRESULT {
      NodeRef ref = Current();
      const char* text = nullptr;
      // Declared outside the switch because text may point into its buffer until the conversion
      // below.
      std::string declaration;
      if (ref.IsAttribute()) {
        text = ref.attr.value();
      } else {
        switch (ref.node.type()) {
          case pugi::node_pcdata:
          case pugi::node_cdata:
          case pugi::node_comment:
          case pugi::node_pi:
            text = ref.node.value();
            break;
          case pugi::node_declaration:
            declaration = DeclarationValue(ref.node);
            text = declaration.c_str();
            break;
          // Elements and the document have no value of their own; text stays null and becomes
          // VT_NULL, which differs from an empty string.
          default:
            break;
        }
      }
      if (text == nullptr) {
        value->vt = VT_NULL;
        return S_OK;
      }
      // The string is stored before the type is set. Were the conversion to throw after vt said
      // VT_BSTR, the caller would free a pointer that was never filled in.
      value->bstrVal = ToBstr(Wide(text));
      value->vt = VT_BSTR;
      return S_OK;
    });
  }

  HRESULT get_nodeType(DOMNodeType* type) override {
    if (type == nullptr) return E_INVALIDARG;
    *type = TypeOf(Current());
    return S_OK;
  }

  HRESULT get_firstChild(IXMLDOMNode** child) override {
    if (child == nullptr) return E_INVALIDARG;
    *child = nullptr;
    NodeRef ref = Current();
    if (ref.IsAttribute()) return S_FALSE;
    return Wrap(ref, ref.node.first_child(), child);
  }

  HRESULT get_nextSibling(IXMLDOMNode** sibling) override {
    if (sibling == nullptr) return E_INVALIDARG;
    *sibling = nullptr;
    NodeRef ref = Current();
    // The attribute test must come first: ref.node is then the owning element, and its next
    // sibling would be handed out as if it followed the attribute.
    if (ref.IsAttribute() || ref.node.type() == pugi::node_document) return S_FALSE;
    return Wrap(ref, ref.node.next_sibling(), sibling);
  }

  HRESULT get_attributes(IXMLDOMNamedNodeMap** map) override {
    if (map == nullptr) return E_INVALIDARG;
    *map = nullptr;
    NodeRef ref = Current();
    // Pugixml also hangs attributes on the XML declaration, so the test is for the element type
    // and not for the presence of attributes.
    if (ref.IsAttribute() || ref.node.type() != pugi::node_element) return S_FALSE;
    return Guarded([&]() -> HRESULT {
      *map = new DomMap(ref.tree, ref.node);
      return S_OK;
    });
  }

  HRESULT get_text(BSTR* text) override {
    if (text == nullptr) return E_INVALIDARG;
    *text = nullptr;
    return Guarded([&]() -> HRESULT {
      NodeRef ref = Current();
      // Collected as UTF-8 and trimmed once at the end, so only the outer white space goes: "  a
      // b " becomes "a  b".
      std::string raw;
      if (ref.IsAttribute()) {
        raw = ref.attr.value();
      } else if (ref.node.type() == pugi::node_element || ref.node.type() == pugi::node_document) {
        AppendDescendantText(ref.node, raw);
      } else if (ref.node.type() == pugi::node_declaration) {
        raw = DeclarationValue(ref.node);
      } else {
        raw = ref.node.value();
      }
      *text = ToBstr(Trim(Wide(raw.c_str())));
      return S_OK;
    });
  }

  HRESULT selectSingleNode(BSTR queryString, IXMLDOMNode** node) override {
    if (node == nullptr) return E_INVALIDARG;
    *node = nullptr;
    if (queryString == nullptr || *queryString == L'\0') return E_FAIL;
    return Guarded([&]() -> HRESULT {
      NodeRef ref = Current();
      std::string expression = hu::WideToUtf8(queryString);
      pugi::xpath_node_set found;
      // A malformed expression raises xpath_exception and is answered with E_FAIL, while a
      // bad_alloc passes through to Guarded and becomes E_OUTOFMEMORY.
      try {
        pugi::xpath_query query(expression.c_str());
        // An expression can be valid and still not select nodes: count(//a) yields a number, which
        // cannot be returned as a node.
        if (!query || query.return_type() != pugi::xpath_type_node_set) return E_FAIL;
        // An attribute needs its element in the context, or steps such as ".." would have nowhere
        // to go.
        pugi::xpath_node context = ref.IsAttribute() ? pugi::xpath_node(ref.attr, ref.node) : pugi::xpath_node(ref.node);
        found = query.evaluate_node_set(context);
      } catch (const pugi::xpath_exception&) {
        return E_FAIL;
      }
      if (found.empty()) return S_FALSE;
      // The node set need not be sorted; first() picks the earliest hit in document order.
      pugi::xpath_node first = found.first();
      // For an attribute hit node() is empty and parent() is the owning element, which is the pair
      // NodeRef needs.
      NodeRef hit{ref.tree, first.attribute() ? first.parent() : first.node(), first.attribute()};
      *node = MakeNode(std::move(hit));
      return S_OK;
    });
  }

 protected:
  // Returned by value, so the running operation holds its own share of the tree. The document
  // object answers with its present root, a node object with the node it was made for.
  virtual NodeRef Current() const = 0;

  // Last step of the derived QueryInterface methods, which have already checked object for null
  // and tried their own interfaces.
  HRESULT QueryNode(REFIID riid, void** object) {
    if (riid == IID_IUnknown || riid == IID_IXMLDOMNode) {
      AddRef();
      *object = static_cast<IXMLDOMNode*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }

 private:
  static std::wstring NameOf(const NodeRef& ref) {
    if (ref.IsAttribute()) return Wide(ref.attr.name());
    switch (ref.node.type()) {
      case pugi::node_pcdata: return L"#text";
      case pugi::node_cdata: return L"#cdata-section";
      case pugi::node_comment: return L"#comment";
      case pugi::node_document: return L"#document";
      case pugi::node_declaration: return L"xml";
      default: return Wide(ref.node.name());
    }
  }

  // The XML declaration is a type of its own in pugixml but counts as a processing instruction
  // here, in line with the name "xml" that NameOf gives it.
  static DOMNodeType TypeOf(const NodeRef& ref) {
    if (ref.IsAttribute()) return NODE_ATTRIBUTE;
    switch (ref.node.type()) {
      case pugi::node_element: return NODE_ELEMENT;
      case pugi::node_pcdata: return NODE_TEXT;
      case pugi::node_cdata: return NODE_CDATA_SECTION;
      case pugi::node_comment: return NODE_COMMENT;
      case pugi::node_pi:
      case pugi::node_declaration: return NODE_PROCESSING_INSTRUCTION;
      case pugi::node_document: return NODE_DOCUMENT;
      case pugi::node_doctype: return NODE_DOCUMENT_TYPE;
      default: return NODE_INVALID;
    }
  }

  // An empty target marks the end of a list and gives S_FALSE. The out pointer is not touched
  // then, so the calling method must have set it to null.
  static HRESULT Wrap(const NodeRef& from, pugi::xml_node target, IXMLDOMNode** out) {
    if (!target) return S_FALSE;
    return Guarded([&]() -> HRESULT {
      *out = MakeNode(NodeRef{from.tree, target, {}});
      return S_OK;
    });
  }
};

// One class serves all node kinds. It derives from the element interface, which includes the node
// interface, and QueryInterface decides which of the two a given node may show.
class DomNode final : public NodeMethods<IXMLDOMElement> {
 public:
  explicit DomNode(NodeRef ref) : ref_(std::move(ref)) {}

  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (riid == IID_IXMLDOMElement) {
      // Text, comments, attributes and the like refuse the element interface, so a caller can use
      // this query to tell elements apart.
      if (ref_.IsAttribute() || ref_.node.type() != pugi::node_element) {
        *object = nullptr;
        return E_NOINTERFACE;
      }
      AddRef();
      *object = static_cast<IXMLDOMElement*>(this);
      return S_OK;
    }
    return QueryNode(riid, object);
  }

 protected:
  NodeRef Current() const override { return ref_; }

 private:
  NodeRef ref_;
};

IXMLDOMNode* MakeNode(NodeRef ref) { return new DomNode(std::move(ref)); }

// Well formed beyond what pugixml checks: exactly one root element and no
// text outside it.
bool HasOneRootAndNoOuterText(const pugi::xml_document& doc) {
  // Only the top level is looked at, and comments, instructions and the declaration may stand
  // there. "<a/><b/>" counts 2 and an empty document 0, and both are refused.
  int elements = 0;
  for (pugi::xml_node n = doc.first_child(); n; n = n.next_sibling()) {
    if (n.type() == pugi::node_element) ++elements;
    if (n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata) return false;
  }
  return elements == 1;
}

// An empty file reads successfully as zero bytes; load then turns it down for having no root
// element.
bool ReadWholeFile(const std::wstring& devicePath, std::vector<char>& bytes) {
  std::ifstream in(hu::MapDevicePath(devicePath), std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  // Reaching the end of the file is the normal way out, so only bad(), a real read error, counts
  // as failure.
  return !in.bad();
}

class DomDocument final : public NodeMethods<IXMLDOMDocument2> {
 public:
  // Starts with an empty tree so that tree_ is never null and Current can use it without a test.
  DomDocument() : tree_(std::make_shared<Tree>()) {}

  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (riid == IID_IXMLDOMDocument || riid == IID_IXMLDOMDocument2) {
      AddRef();
      *object = static_cast<IXMLDOMDocument2*>(this);
      return S_OK;
    }
    return QueryNode(riid, object);
  }

  HRESULT get_documentElement(IXMLDOMElement** element) override {
    if (element == nullptr) return E_INVALIDARG;
    *element = nullptr;
    pugi::xml_node root = tree_->doc.document_element();
    if (!root) return S_FALSE;
    return Guarded([&]() -> HRESULT {
      *element = new DomNode(NodeRef{tree_, root, {}});
      return S_OK;
    });
  }

  // A wrong argument type gives E_INVALIDARG, while a file that cannot be read or parsed gives
  // S_FALSE with isSuccessful false. S_OK comes only with a complete document in place.
  HRESULT load(VARIANT source, VARIANT_BOOL* isSuccessful) override {
    if (isSuccessful != nullptr) *isSuccessful = VARIANT_FALSE;
    return Guarded([&]() -> HRESULT {
      // The old content goes first, so any failure below leaves an empty document instead of the
      // previous one. Nodes still held keep the old tree through their own share.
      tree_ = std::make_shared<Tree>();
      if (source.vt != VT_BSTR) return E_INVALIDARG;
      std::vector<char> bytes;
      if (!ReadWholeFile(source.bstrVal != nullptr ? source.bstrVal : L"", bytes)) return S_FALSE;
      // Parsed into a separate tree because pugixml keeps what it read up to an error; tree_ takes
      // it over only after both checks have passed.
      auto fresh = std::make_shared<Tree>();
      // load_buffer works on its own copy, so bytes may go away afterwards. The encoding is found
      // from the data itself.
      pugi::xml_parse_result parsed =
          fresh->doc.load_buffer(bytes.data(), bytes.size(), kParseFlags, pugi::encoding_auto);
      if (!parsed || !HasOneRootAndNoOuterText(fresh->doc)) return S_FALSE;
      tree_ = std::move(fresh);
      if (isSuccessful != nullptr) *isSuccessful = VARIANT_TRUE;
      return S_OK;
    });
  }

 protected:
  NodeRef Current() const override { return NodeRef{tree_, tree_->doc, {}}; }

 private:
  std::shared_ptr<Tree> tree_;
};

}  // namespace

namespace hu::com {

// The new document starts with one reference. QueryInterface adds the caller's, and the Release
// drops the first, so success leaves one reference and a refused interface destroys the document
// at once.
HRESULT CreateDomDocument(REFIID riid, void** object) {
  DomDocument* doc = nullptr;
  try {
    doc = new DomDocument();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  HRESULT hr = doc->QueryInterface(riid, object);
  doc->Release();
  return hr;
}

}  // namespace hu::com

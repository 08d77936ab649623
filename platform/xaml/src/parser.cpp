// The XAML parser: pugixml reads the document, this builds the element
// tree with its namespaces, property elements, content properties,
// converters and markup extensions, resources, styles, templates and
// visual states. Any failure creates nothing and writes one debug line
// naming the source, line and column of the offending element.
#include "runtime.h"

#include <platform/files.h>
#include <platform/modules.h>
#include <platform/paths.h>
#include <platform/text.h>

#include <pugixml.hpp>

#include <cwctype>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

namespace xrt {
namespace {

// Both URIs select the same element set. The first is also what Uri returns when a document
// declares no default namespace, so its position in the array matters.
constexpr const char* kPresentationNs[] = {"http://schemas.microsoft.com/winfx/2006/xaml/presentation",
                                          "http://schemas.microsoft.com/client/2007"};
constexpr const char kXamlNs[] = "http://schemas.microsoft.com/winfx/2006/xaml";
constexpr const char kCompatibilityNs[] = "http://schemas.openxmlformats.org/markup-compatibility/2006";
// 8,388,608 bytes, compared after conversion to UTF-8. A UTF-16 source of plain ASCII text may
// therefore be about twice this size on disk and still pass.
constexpr size_t kMaxDocument = 8 * 1024 * 1024;
// Bounds the recursion Element -> Children -> Element, and with it the stack. The root has depth
// 0, so 257 nested levels pass. A property element adds no level of its own. A custom control's
// own document gets its own Parser and starts at 0 again.
constexpr int kMaxDepth = 256;

// Only ever counts up. Each Parser remembers the value it started from, and a different value at
// failure time means that a document parsed in between has already written its line.
thread_local int t_reported = 0;  // error lines written on this thread

// Thrown from any depth of the recursion and caught in Parser::Run alone, so the methods in
// between need no error returns.
struct Failure {
  std::wstring reason;
  // Byte offset into the UTF-8 text, which Report turns into line and column.
  ptrdiff_t offset;
};

enum class NsKind { Unknown, Presentation, Xaml, Corlib, SystemWindows, Compatibility, Clr };

// The order of the tests matters: the two System forms also begin with "clr-namespace:", so the
// general test must come last. "clr-namespace:System;assembly=mscorlib" gives Corlib, while
// "clr-namespace:System;assembly=Other" falls through to Clr.
NsKind KindOf(const std::string& uri) {
  for (const char* p : kPresentationNs) {
    if (uri == p) return NsKind::Presentation;
  }
  if (uri == kXamlNs) return NsKind::Xaml;
  if (uri == kCompatibilityNs) return NsKind::Compatibility;
  if (uri.rfind("clr-namespace:System;", 0) == 0 && uri.find("mscorlib") != std::string::npos) return NsKind::Corlib;
  if (uri.rfind("clr-namespace:System.Windows", 0) == 0) return NsKind::SystemWindows;
  if (uri.rfind("clr-namespace:", 0) == 0) return NsKind::Clr;
  return NsKind::Unknown;
}

// "clr-namespace:A.B;assembly=C" -> "clr-namespace:A.B"
std::string ClrKey(const std::string& uri) { return uri.substr(0, uri.find(';')); }

// A parsed item: a node, or a text/number resource (clr:String, clr:Double).
struct Item {
  NodeRef node;
  Value scalar;
  // The x:Key. It belongs to the item and not to the node because text and number resources have
  // no node to carry it.
  std::wstring key;
  bool HasValue() const { return node || scalar.Set(); }
  Value AsValue() const { return node ? Value::Object(node.get()) : scalar; }
};

// One level of the resource search: an element whose children are being read.
struct Frame {
  Node* node;
};

// Parses one document and is then discarded. KeepOriginal comes first, then Run. Run calls Element
// for the root; Element creates the node, applies the attributes, then lets Children,
// PropertyElement or TemplateContent call Element again for what is nested. Values from
// attributes, text and single child elements all end in Set, while collection members go through
// AddTo. The stacks scopes_ and frames_ carry the context that names and resource lookups depend
// on.
class Parser {
 public:
  Parser(const XRXamlSource* source, std::string text) : source_(source), text_(std::move(text)) {}

  // Parses the document into `root`.
  HRESULT Run(NodeRef* root) {
    // *root is assigned only after the whole tree has been built, so on failure the caller's
    // reference is left as it was.
    try {
      // Parsing in place writes into text_, and the nodes then point into that buffer. text_ must
      // not be changed or freed while doc_ is in use. The default flags drop comments and
      // whitespace-only text, which Children relies on.
      pugi::xml_parse_result result = doc_.load_buffer_inplace(text_.data(), text_.size(),
                                                                 pugi::parse_default, pugi::encoding_utf8);
      if (!result) throw Failure{L"ill-formed XML: " + Widen(result.description()), result.offset};
      pugi::xml_node top;
      // Visits every top-level node instead of stopping at the first element, so that a second
      // root is an error and is not silently ignored.
      for (pugi::xml_node c = doc_.first_child(); c; c = c.next_sibling()) {
        if (c.type() == pugi::node_element) {
          if (top) throw Failure{L"ill-formed XML: more than one root element", c.offset_debug()};
          top = c;
        } else if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) {
          throw Failure{L"ill-formed XML: text outside the root element", c.offset_debug()};
        }
      }
      if (!top) throw Failure{L"ill-formed XML: no root element", 0};
      // The document's own name scope. Name writes to scopes_.back(), so this must exist before
      // the first Element call.
      scopes_.emplace_back();
      Item item = Element(top, {}, 0);
      // A root such as clr:String yields an Item with a scalar and no node. That is fine as a
      // resource but cannot be a document.
      if (!item.node) throw Failure{L"the root is no element", Offset(top)};
      *root = item.node;
      return S_OK;
    } catch (const Failure& f) {
      Report(f);
    } catch (const std::exception& e) {
      Report(Failure{L"internal failure: " + Widen(e.what()), 0});
    }
    return E_FAIL;
  }

 private:
  using Namespaces = std::map<std::string, std::string>;

  ptrdiff_t Offset(pugi::xml_node n) const {
    ptrdiff_t at = n.offset_debug();
    if (at < 0) return 0;
    while (at > 0 && text_[static_cast<size_t>(at)] != '<') --at;
    return at;
  }

  void Report(const Failure& f) {
    if (t_reported != reportedBefore_) return;  // a nested document reported it already
    int line = 1, column = 1;
    // Clamped to 0..size, so that no offset can take the loop past the text.
    size_t end = std::min(static_cast<size_t>(std::max<ptrdiff_t>(f.offset, 0)), original_.size());
    for (size_t i = 0; i < end; ++i) {
      unsigned char c = static_cast<unsigned char>(original_[i]);
      if (c == '\n') {
        ++line;
        column = 1;
      } else if ((c & 0xC0) != 0x80) {
        ++column;
      }
    }
    std::wstring text = L"XAML error " + SourceName(source_) + L":" + std::to_wstring(line) + L":" +
                        std::to_wstring(column) + L": " + f.reason + L"\r\n";
    // Tells the parser of an enclosing document, if there is one, that this failure has its line,
    // so the enclosing Report stays silent.
    ++t_reported;
    OutputDebugStringW(text.c_str());
  }

 public:
  // Must run before Run: the parse overwrites text_, and with original_ empty each error would be
  // placed at 1:1. It also takes the count that Report compares against.
  void KeepOriginal() {
    original_ = text_;
    reportedBefore_ = t_reported;
  }
  void SetTemplateDepth(int d) { templateDepth_ = d; }

 private:
  // ---- namespaces -------------------------------------------------------------------------------
  Namespaces Extend(pugi::xml_node n, const Namespaces& outer) {
    // Works on a copy, so declarations on this element reach its descendants but not its siblings.
    // An inner declaration of the same prefix replaces the outer one. The default namespace is
    // stored under the empty prefix.
    Namespaces ns = outer;
    for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute()) {
      std::string name = a.name();
      if (name == "xmlns") ns[""] = a.value();
      else if (name.rfind("xmlns:", 0) == 0) ns[name.substr(6)] = a.value();
    }
    return ns;
  }

  // Cuts at the first colon: "x:Name" gives "x" and "Name", while "Grid.Row" gives an empty prefix
  // and the whole name.
  static void Split(const std::string& qname, std::string& prefix, std::string& local) {
    size_t colon = qname.find(':');
    prefix = colon == std::string::npos ? std::string() : qname.substr(0, colon);
    local = colon == std::string::npos ? qname : qname.substr(colon + 1);
  }

  // Only the empty prefix has a fallback. An explicit xmlns="" is found in the map and returned as
  // an empty URI, which KindOf classes as Unknown.
  std::string Uri(const Namespaces& ns, const std::string& prefix, pugi::xml_node at) {
    auto it = ns.find(prefix);
    if (it == ns.end()) {
      if (prefix.empty()) return kPresentationNs[0];  // a document without xmlns
      throw Failure{L"undeclared namespace prefix '" + Widen(prefix) + L"'", Offset(at)};
    }
    return it->second;
  }

  // Matches on the prefix as written, so a listed prefix is skipped whatever namespace it is bound
  // to. The compatibility namespace itself is also ignorable; otherwise the mc:Ignorable attribute
  // would be rejected as an unknown property. Unprefixed names are never skipped.
  bool Ignorable(const Namespaces& ns, const std::string& prefix, const std::vector<std::string>& ignorable) {
    if (prefix.empty()) return false;
    if (std::find(ignorable.begin(), ignorable.end(), prefix) != ignorable.end()) return true;
    auto it = ns.find(prefix);
    return it != ns.end() && KindOf(it->second) == NsKind::Compatibility;
  }

  // Prefixes accumulate down the tree: `outer` is passed by value, and this element's entries are
  // appended to the copy. The attribute is a whitespace-separated list, so "d local" adds two
  // prefixes.
  static std::vector<std::string> IgnorablePrefixes(pugi::xml_node n, const Namespaces& ns,
                                                    std::vector<std::string> outer) {
    for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute()) {
      std::string prefix, local;
      Split(a.name(), prefix, local);
      auto it = ns.find(prefix);
      if (local == "Ignorable" && it != ns.end() && KindOf(it->second) == NsKind::Compatibility) {
        std::istringstream words(a.value());
        for (std::string w; words >> w;) outer.push_back(w);
      }
    }
    return outer;
  }

  // ---- elements --------------------------------------------------------------------------------
  Item Element(pugi::xml_node xn, const Namespaces& outerNs, int depth, std::vector<std::string> outerIgnorable = {}) {
    if (depth > kMaxDepth) throw Failure{L"elements nested too deeply", Offset(xn)};
    // All declarations on the element are collected before any name is resolved, because an xmlns
    // attribute may declare the prefix of the very element it stands on.
    Namespaces ns = Extend(xn, outerNs);
    std::vector<std::string> ignorable = IgnorablePrefixes(xn, ns, outerIgnorable);
    std::string prefix, local;
    Split(xn.name(), prefix, local);
    std::string uri = Uri(ns, prefix, xn);
    NsKind kind = KindOf(uri);
    std::wstring wlocal = Widen(local);
    Item item;
    // Text and number resources have no node, so they leave here and skip the attribute, child and
    // style steps below.
    if (kind == NsKind::Corlib) return Scalar(xn, ns, wlocal);
    if (kind == NsKind::Presentation || kind == NsKind::SystemWindows) {
      const ClassInfo* info = ClassByName(wlocal);
      // The System.Windows namespaces give access to the three visual state classes only. Any
      // other name is refused there, even one that ClassByName knows.
      if (info == nullptr || (kind == NsKind::SystemWindows && info->id != ClassId::VisualStateGroup &&
                              info->id != ClassId::VisualState && info->id != ClassId::VisualTransition)) {
        // Handles Application when ClassByName does not supply it. LoadDictionary accepts such a
        // root and takes its Resources.
        if (kind == NsKind::Presentation && (wlocal == L"Application")) {
          item.node = MakeNode(ClassId::Application);
        } else {
          throw Failure{L"unknown element '" + wlocal + L"'", Offset(xn)};
        }
      } else {
        item.node = MakeNode(info->id);
      }
    } else if (kind == NsKind::Clr) {
      const ControlClass* cls = nullptr;
      // Compares the name and the namespace without its assembly part, so
      // "clr-namespace:A.B;assembly=C" finds a control registered under "clr-namespace:A.B". The
      // loop does not stop at a match, so the last matching registration is used.
      for (const ControlClass& c : R().controls) {
        if (Narrow(c.name) == local && ClrKey(Narrow(c.xmlns)) == ClrKey(uri)) cls = &c;
      }
      if (cls == nullptr) {
        throw Failure{L"unregistered control '" + wlocal + L"' of '" + Widen(uri) + L"'", Offset(xn)};
      }
      // A control whose own XAML fails has written its line; this one
      // then writes none (Report compares the counts).
      HRESULT hr = CreateCustomControl(*cls, &item.node);
      if (FAILED(hr)) throw Failure{L"creating control '" + wlocal + L"' failed", Offset(xn)};
      // The control was created, so lines written meanwhile belong to failures it got over. Taking
      // the count anew keeps them from silencing a later error in this document.
      reportedBefore_ = t_reported;
    } else {
      throw Failure{L"unknown element '" + Widen(xn.name()) + L"'", Offset(xn)};
    }
    Node* node = item.node.get();
    bool isTemplate = node->cls == ClassId::ControlTemplate;
    // Attributes run before the element is pushed onto frames_, so a {StaticResource} in an
    // attribute sees the resources of enclosing elements but not those the element itself declares
    // further down.
    Attributes(xn, ns, ignorable, node, item);
    if (isTemplate) {
      TemplateContent(xn, ns, node, depth);
    } else {
      Children(xn, ns, ignorable, node, depth);
    }
    // Has to wait until the attributes and children are in, since it needs both TargetType and the
    // Setters. It runs before the parent stores the style, so a later lookup finds it with its
    // setters converted.
    if (node->cls == ClassId::Style) FinishStyle(xn, node);
    return item;
  }

  // <clr:String x:Key="k">text</clr:String>, <clr:Double ...>15</clr:Double>
  Item Scalar(pugi::xml_node xn, const Namespaces& ns, const std::wstring& local) {
    Item item;
    // Takes the first text or CDATA child and does not trim it. An element without text gives an
    // empty string, which is a valid String resource.
    std::wstring text = Widen(xn.child_value());
    for (pugi::xml_attribute a = xn.first_attribute(); a; a = a.next_attribute()) {
      std::string prefix, name;
      Split(a.name(), prefix, name);
      if (prefix == "xmlns" || (prefix.empty() && name == "xmlns")) continue;
      // x:Key is the only attribute accepted besides namespace declarations.
      if (!prefix.empty() && KindOf(Uri(ns, prefix, xn)) == NsKind::Xaml && name == "Key") {
        item.key = Widen(a.value());
      } else {
        throw Failure{L"unknown property '" + Widen(a.name()) + L"' on " + local, Offset(xn)};
      }
    }
    if (local == L"String") {
      item.scalar = Value::String(text);
    } else if (local == L"Double") {
      double d = 0;
      if (!ParseNumber(text, d)) throw Failure{L"bad value '" + text + L"' for Double", Offset(xn)};
      item.scalar = Value::Double(d);
    } else {
      throw Failure{L"unknown element '" + local + L"'", Offset(xn)};
    }
    return item;
  }

  void Attributes(pugi::xml_node xn, const Namespaces& ns, const std::vector<std::string>& ignorable, Node* node,
                  Item& item) {
    for (pugi::xml_attribute a = xn.first_attribute(); a; a = a.next_attribute()) {
      std::string prefix, name;
      Split(a.name(), prefix, name);
      if (prefix == "xmlns" || (prefix.empty() && name == "xmlns")) continue;
      // Tested before Uri is called, so an ignorable prefix that was never declared does not raise
      // an error.
      if (Ignorable(ns, prefix, ignorable)) continue;
      std::wstring value = Widen(a.value());
      if (!prefix.empty()) {
        NsKind k = KindOf(Uri(ns, prefix, xn));
        // x: names are directives and not properties. Name and Key are stored, Class and
        // ClassModifier are accepted without effect, and the rest is an error.
        if (k == NsKind::Xaml) {
          if (name == "Name") Name(xn, node, value);
          else if (name == "Key") item.key = value;
          else if (name == "Class" || name == "ClassModifier") continue;
          else throw Failure{L"unknown property 'x:" + Widen(name) + L"'", Offset(xn)};
          continue;
        }
        // A prefix bound to one of the presentation namespaces is dropped, and the attribute is
        // looked up like an unprefixed one.
        if (k != NsKind::SystemWindows && k != NsKind::Presentation) {
          throw Failure{L"unknown property '" + Widen(a.name()) + L"'", Offset(xn)};
        }
      }
      std::wstring wname = Widen(name);
      // Plain Name acts exactly like x:Name, so both share one scope and one duplicate check.
      if (wname == L"Name") {
        Name(xn, node, value);
        continue;
      }
      const PropDef* p = FindProp(node->cls, wname);
      // Read-only collections get past this test, but Set then refuses to replace one with another
      // object. The same test in PropertyElement lets children be added to them.
      if (p == nullptr || (p->readOnly && !p->collection)) {
        throw Failure{L"unknown property '" + wname + L"' on " + Info(node->cls).name, Offset(xn)};
      }
      Value v = AttributeValue(xn, node, p, value);
      Set(xn, node, p, std::move(v));
    }
  }

  void Name(pugi::xml_node xn, Node* node, const std::wstring& value) {
    if (value.empty()) throw Failure{L"empty x:Name", Offset(xn)};
    // The innermost scope: the document's, or that of the template being read. The same name may
    // therefore appear once in the document and again in a template. The map serves only to detect
    // duplicates.
    auto& scope = scopes_.back();
    if (!scope.emplace(value, node).second) throw Failure{L"duplicate x:Name '" + value + L"'", Offset(xn)};
    node->name = value;
  }

  Value AttributeValue(pugi::xml_node xn, Node* node, const PropDef* p, const std::wstring& text) {
    // A leading "{}" marks literal text. "{StaticResource Accent}" goes to Extension as
    // "StaticResource Accent", "{}{0}" becomes the text "{0}", and "{abc" without a closing brace
    // is literal as well.
    if (text.size() >= 2 && text.front() == L'{' && text.back() == L'}' && text.rfind(L"{}", 0) != 0) {
      return Extension(xn, node, p, text.substr(1, text.size() - 2));
    }
    std::wstring plain = text.rfind(L"{}", 0) == 0 ? text.substr(2) : text;
    Value v;
    std::wstring why;
    if (!ParseValue(p, plain, v, why)) throw Failure{why, Offset(xn)};
    return v;
  }

  Value Extension(pugi::xml_node xn, Node* node, const PropDef* p, std::wstring body) {
    // The name ends at the first blank and the rest, trimmed, is one argument: "StaticResource
    // Accent " gives "StaticResource" and "Accent". Without a blank the argument is empty.
    size_t space = body.find_first_of(L" \t");
    std::wstring name = body.substr(0, space);
    std::wstring arg;
    if (space != std::wstring::npos) {
      arg = body.substr(space + 1);
      while (!arg.empty() && iswspace(arg.front())) arg.erase(0, 1);
      while (!arg.empty() && iswspace(arg.back())) arg.pop_back();
    }
    if (name == L"x:Null") {
      if (p->kind != Kind::Object && p->kind != Kind::Raw) throw Failure{L"{x:Null} is no value for " + p->name, Offset(xn)};
      return Value::Null();
    }
    // Keeps only the source property's name. It is not checked here, and since the kind is not
    // Object, Set stores it without any parent handling.
    if (name == L"TemplateBinding") {
      if (templateDepth_ == 0) throw Failure{L"{TemplateBinding} outside a template", Offset(xn)};
      Value v;
      v.kind = Kind::TemplateBinding;
      v.s = arg;
      return v;
    }
    // Resolved on the spot, so a resource has to appear before its use; a forward reference fails.
    // The stored value is then converted to the property's type, which lets a string resource
    // serve wherever ConvertValue accepts one.
    if (name == L"StaticResource") {
      Value found;
      if (!Lookup(arg, found)) throw Failure{L"missing static resource '" + arg + L"'", Offset(xn)};
      Value v;
      std::wstring why;
      if (!ConvertValue(p, found, v, why)) throw Failure{L"static resource '" + arg + L"': " + why, Offset(xn)};
      return v;
    }
    (void)node;
    throw Failure{L"unsupported markup extension '{" + name + L"}'", Offset(xn)};
  }

  bool Lookup(const std::wstring& key, Value& out) {
    // Searches from the innermost element outwards and takes the first hit, so an inner resource
    // hides an outer one with the same key.
    for (auto it = frames_.rbegin(); it != frames_.rend(); ++it) {
      Node* n = it->node;
      // A dictionary written as an element is not yet attached to its owner while its entries are
      // read. Searching it directly lets an entry refer to the ones before it.
      if (n->cls == ClassId::ResourceDictionary) {
        for (const auto& [k, v] : n->dict) {
          if (k == key) {
            out = v;
            return true;
          }
        }
        continue;
      }
      const PropDef* rp = n->Prop(L"Resources");
      const Value* rv = rp ? n->Local(rp) : nullptr;
      if (rv == nullptr || rv->kind != Kind::Object) continue;
      for (const auto& [k, v] : rv->obj->dict) {
        if (k == key) {
          out = v;
          return true;
        }
      }
    }
    // The last resort, once no enclosing element has the key. It may not exist yet.
    if (R().resources) {
      for (const auto& [k, v] : R().resources->dict) {
        if (k == key) {
          out = v;
          return true;
        }
      }
    }
    return false;
  }

  void Set(pugi::xml_node xn, Node* node, const PropDef* p, Value v) {
    // A collection supplied as a whole is tied to its new owner, because AddTo attaches child
    // elements to coll->owner.
    if (p->collection && v.kind == Kind::Object) {
      if (p->readOnly) throw Failure{L"property '" + p->name + L"' cannot be set", Offset(xn)};
      v.obj->owner = node;
    }
    // Objects in Content or Child go through SetProperty, which can refuse an element that already
    // has a parent. On a ContentPresenter, and for other properties, the value is simply stored as
    // a local one.
    if ((p->name == L"Content" || p->name == L"Child") && v.kind == Kind::Object && !node->Is(ClassId::ContentPresenter)) {
      if (ContentElement(node) != nullptr || node->HasLocal(p)) {
        throw Failure{std::wstring(Info(node->cls).name) + L" has more than one " + p->name, Offset(xn)};
      }
      if (!SetProperty(node, p, std::move(v))) throw Failure{L"the element has a parent already", Offset(xn)};
      return;
    }
    node->SetLocal(p, std::move(v));
  }

  // ---- children --------------------------------------------------------------------------------
  void Children(pugi::xml_node xn, const Namespaces& ns, const std::vector<std::string>& ignorable, Node* node,
                int depth) {
    // Makes this element's resources visible to its descendants. A Failure skips the matching pop,
    // which does no harm because the parser is not used again after Run.
    frames_.push_back({node});
    std::wstring text;
    bool hasText = false;
    for (pugi::xml_node c = xn.first_child(); c; c = c.next_sibling()) {
      // Pieces of text separated by comments or child elements are joined, so "Hel<!-- x -->lo"
      // arrives as "Hello".
      if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) {
        text += Widen(c.value());
        hasText = true;
        continue;
      }
      if (c.type() != pugi::node_element) continue;
      std::string prefix, local;
      Split(c.name(), prefix, local);
      // The child's own declarations are merged first, since its prefix may be declared on the
      // child itself.
      if (Ignorable(Extend(c, ns), prefix, ignorable)) continue;
      // A dot marks a property element such as Grid.RowDefinitions: it sets something on this node
      // and is no child.
      if (local.find('.') != std::string::npos) {
        PropertyElement(c, ns, ignorable, node, depth);
        continue;
      }
      Item child = Element(c, ns, depth + 1, ignorable);
      AddContent(c, node, std::move(child));
    }
    // Needs no test for blank text: the parse flags have already dropped the whitespace-only runs
    // that indentation leaves between tags.
    if (hasText) TextContent(xn, node, text);
    frames_.pop_back();
  }

  void TextContent(pugi::xml_node xn, Node* node, std::wstring text) {
    while (!text.empty() && iswspace(text.front())) text.erase(0, 1);
    while (!text.empty() && iswspace(text.back())) text.pop_back();
    const wchar_t* content = Info(node->cls).content;
    const PropDef* p = content ? FindProp(node->cls, content) : nullptr;
    // Text is accepted where it can be turned into a single value. Of the object properties, only
    // Content and those of Geometry type qualify.
    if (p == nullptr || (p->kind == Kind::Object && !(p->name == L"Content" || p->objClass == ClassId::Geometry)) ||
        p->collection) {
      throw Failure{std::wstring(L"text is not allowed in ") + Info(node->cls).name, Offset(xn)};
    }
    Value v;
    std::wstring why;
    if (!ParseValue(p, text, v, why)) throw Failure{why, Offset(xn)};
    Set(xn, node, p, std::move(v));
  }

  void PropertyElement(pugi::xml_node c, const Namespaces& outerNs, const std::vector<std::string>& ignorable,
                       Node* node, int depth) {
    Namespaces ns = Extend(c, outerNs);
    std::string prefix, local;
    Split(c.name(), prefix, local);
    std::string uri = Uri(ns, prefix, c);
    std::wstring qualified = Widen(local);
    if (c.first_attribute() && std::string(c.first_attribute().name()).rfind("xmlns", 0) != 0) {
      throw Failure{L"a property element has no attributes", Offset(c)};
    }
    const PropDef* p = FindProp(node->cls, qualified);
    // The class name of a custom control may be unknown to FindProp, so the part after the dot is
    // tried alone: "MyControl.Content" is looked up as "Content".
    if (p == nullptr && KindOf(uri) == NsKind::Clr) p = FindProp(node->cls, qualified.substr(qualified.find(L'.') + 1));
    if (p == nullptr || (p->readOnly && !p->collection)) {
      throw Failure{L"unknown property '" + qualified + L"' on " + Info(node->cls).name, Offset(c)};
    }
    std::vector<Item> values;
    std::wstring text;
    bool hasText = false;
    // Collection items go in one by one, so a resource sees the ones
    // before it.
    Node* coll = p->collection ? node->Collection(p) : nullptr;
    frames_.push_back({node});
    for (pugi::xml_node v = c.first_child(); v; v = v.next_sibling()) {
      if (v.type() == pugi::node_pcdata || v.type() == pugi::node_cdata) {
        text += Widen(v.value());
        hasText = true;
      } else if (v.type() == pugi::node_element) {
        std::string vp, vl;
        Split(v.name(), vp, vl);
        if (Ignorable(Extend(v, ns), vp, ignorable)) continue;
        Item item = Element(v, ns, depth + 1, ignorable);
        if (coll == nullptr) {
          values.push_back(std::move(item));
        } else if (coll->cls == ClassId::ResourceDictionary && item.node &&
                   item.node->cls == ClassId::ResourceDictionary && item.key.empty()) {
          // A dictionary without a key is a wrapper, so its entries move into the element's own
          // dictionary. One with an x:Key is stored as a resource in its own right by AddTo.
          for (auto& [k, dv] : item.node->dict) coll->dict.emplace_back(k, dv);
        } else {
          AddTo(v, coll, std::move(item));
        }
      }
    }
    frames_.pop_back();
    if (coll != nullptr) {
      if (hasText && !Blank(text)) throw Failure{L"text is not allowed in " + qualified, Offset(c)};
      return;
    }
    if (values.size() > 1) throw Failure{L"more than one value for " + qualified, Offset(c)};
    Value v;
    // One child element is converted to the property's type. With none, the trimmed text is parsed
    // as an attribute's would be, except that braces have no special meaning here; an empty
    // element parses the empty string.
    if (values.size() == 1) {
      std::wstring why;
      if (!ConvertValue(p, values[0].AsValue(), v, why)) throw Failure{why, Offset(c)};
    } else {
      std::wstring why;
      if (!ParseValue(p, Trimmed(text), v, why)) throw Failure{why, Offset(c)};
    }
    Set(c, node, p, std::move(v));
  }

  static bool Blank(const std::wstring& s) {
    return std::all_of(s.begin(), s.end(), [](wchar_t ch) { return iswspace(ch) != 0; });
  }
  static std::wstring Trimmed(std::wstring s) {
    while (!s.empty() && iswspace(s.front())) s.erase(0, 1);
    while (!s.empty() && iswspace(s.back())) s.pop_back();
    return s;
  }

  void AddContent(pugi::xml_node c, Node* node, Item child) {
    // A dictionary has keys instead of a content property, so it is handled before the content
    // lookup.
    if (node->cls == ClassId::ResourceDictionary) {
      AddTo(c, node, std::move(child));
      return;
    }
    const wchar_t* content = Info(node->cls).content;
    const PropDef* p = content ? FindProp(node->cls, content) : nullptr;
    // A custom control takes no child elements from the document that uses it; ParseDocument fills
    // its Content from the control's own XAML.
    if (p == nullptr || node->cls == ClassId::CustomUserControlBase) {
      throw Failure{std::wstring(Info(node->cls).name) + L" cannot hold " + ElementName(c), Offset(c)};
    }
    if (p->collection) {
      AddTo(c, node->Collection(p), std::move(child));
      return;
    }
    // Checked here for every single-valued content property, since Set looks for an earlier value
    // only with Content and Child and would otherwise overwrite it.
    if (node->HasLocal(p)) throw Failure{std::wstring(Info(node->cls).name) + L" has more than one " + p->name, Offset(c)};
    Value v;
    std::wstring why;
    if (!ConvertValue(p, child.AsValue(), v, why)) throw Failure{why, Offset(c)};
    Set(c, node, p, std::move(v));
  }

  static std::wstring ElementName(pugi::xml_node c) { return L"'" + Widen(c.name()) + L"'"; }

  void AddTo(pugi::xml_node c, Node* coll, Item child) {
    if (coll->cls == ClassId::ResourceDictionary) {
      // Entries are found by key alone, so one without a key could not be reached.
      if (child.key.empty()) throw Failure{L"a resource needs an x:Key", Offset(c)};
      for (auto& [k, v] : coll->dict) {
        if (k == child.key) throw Failure{L"duplicate resource key '" + child.key + L"'", Offset(c)};
      }
      coll->dict.emplace_back(child.key, child.AsValue());
      return;
    }
    if (!child.node) throw Failure{L"a text or number cannot go here", Offset(c)};
    Node* item = child.node.get();
    // Collection class on the left, the class its members must be on the right. Collections not
    // listed take any node at this point; a Style's Setters, for instance, are checked later in
    // FinishStyle.
    static const std::pair<ClassId, ClassId> kItemClass[] = {
        {ClassId::UIElementCollection, ClassId::UIElement},
        {ClassId::RowDefinitionCollection, ClassId::RowDefinition},
        {ClassId::ColumnDefinitionCollection, ClassId::ColumnDefinition},
        {ClassId::PathFigureCollection, ClassId::PathFigure},
        {ClassId::PathSegmentCollection, ClassId::PathSegment},
        {ClassId::TransformCollection, ClassId::Transform},
        {ClassId::GradientStopCollection, ClassId::GradientStop},
    };
    for (const auto& [cc, ic] : kItemClass) {
      if (coll->cls == cc && !item->Is(ic)) {
        throw Failure{std::wstring(L"a ") + Info(item->cls).name + L" cannot go into " + Info(cc).name, Offset(c)};
      }
    }
    // Elements are attached to the collection's owner before they are stored, so a refused element
    // does not end up in the list. An ItemCollection may also hold nodes that are no UIElement,
    // and these are stored without a parent.
    if ((coll->cls == ClassId::UIElementCollection || coll->cls == ClassId::ItemCollection) &&
        item->Is(ClassId::UIElement)) {
      if (!Attach(coll->owner, item)) throw Failure{L"the element has a parent already", Offset(c)};
    }
    coll->items.push_back(child.node);
  }

  // ---- styles and templates ---------------------------------------------------------------------
  void FinishStyle(pugi::xml_node xn, Node* style) {
    std::wstring target = style->GetString(L"TargetType");
    // The prefix is cut off without being resolved: "local:MyButton" is looked up as "MyButton".
    size_t colon = target.find(L':');
    std::wstring local = colon == std::wstring::npos ? target : target.substr(colon + 1);
    // Used when the Style names no TargetType, so its setters can then reach only what FindProp
    // offers for FrameworkElement.
    ClassId cls = ClassId::FrameworkElement;
    // A known class is used directly. An unknown name with a prefix is taken for a custom control
    // and checked against UserControl; an unknown name without one is an error.
    if (const ClassInfo* info = ClassByName(local)) cls = info->id;
    else if (colon != std::wstring::npos) cls = ClassId::UserControl;
    else if (!target.empty()) throw Failure{L"unknown TargetType '" + target + L"'", Offset(xn)};
    Node* setters = style->Collection(L"Setters");
    for (NodeRef& s : setters->items) {
      // Errors in this loop carry the position of the Style element and not of the Setter, so most
      // messages name the property to make up for it.
      if (s->cls != ClassId::Setter) throw Failure{L"a Style holds Setters only", Offset(xn)};
      std::wstring name = s->GetString(L"Property");
      const PropDef* p = FindProp(cls, name);
      if (p == nullptr || p->readOnly) throw Failure{L"unknown property '" + name + L"' in a Style of " + Info(cls).name, Offset(xn)};
      const Value* raw = s->Local(s->Prop(L"Value"));
      if (raw == nullptr) throw Failure{L"a Setter of " + name + L" has no Value", Offset(xn)};
      Value v;
      std::wstring why;
      // Only now is the property's type known, so the Setter's raw value is converted here. The
      // pairs keep document order.
      if (!ConvertValue(p, *raw, v, why)) throw Failure{why, Offset(xn)};
      style->setters.emplace_back(p, std::move(v));
    }
  }

  void TemplateContent(pugi::xml_node xn, const Namespaces& ns, Node* tpl, int depth) {
    pugi::xml_node root;
    for (pugi::xml_node c = xn.first_child(); c; c = c.next_sibling()) {
      if (c.type() == pugi::node_pcdata && !Blank(Widen(c.value()))) {
        throw Failure{L"text is not allowed in ControlTemplate", Offset(xn)};
      }
      if (c.type() != pugi::node_element) continue;
      if (root) throw Failure{L"a ControlTemplate holds one root element", Offset(c)};
      root = c;
    }
    // A template without content is allowed and leaves the prototype unset.
    if (!root) return;
    // Names inside the template get a scope of their own, so they cannot clash with those of the
    // document. frames_ stays as it is, so the content still finds the resources around the
    // template.
    scopes_.emplace_back();
    // A counter and not a flag, so that leaving a nested template does not end the outer one as
    // far as {TemplateBinding} is concerned.
    ++templateDepth_;
    Item part = Element(root, ns, depth + 1);
    --templateDepth_;
    scopes_.pop_back();
    if (!part.node || !part.node->Is(ClassId::UIElement)) throw Failure{L"a ControlTemplate holds an element", Offset(root)};
    // The content is kept as the template's prototype and is not attached to anything here.
    tpl->prototype = part.node;
  }

  // Not owned, and read when an error is reported, so it must stay valid until Run returns.
  const XRXamlSource* source_;
  std::string text_;      // parsed in place
  std::string original_;  // for line and column
  // Declared after text_ and therefore destroyed before it, which matters because its nodes point
  // into that buffer.
  pugi::xml_document doc_;
  std::vector<std::map<std::wstring, Node*>> scopes_;
  std::vector<Frame> frames_;
  int templateDepth_ = 0;
  // Report writes only while t_reported still equals this.
  int reportedBefore_ = 0;
};

// ---- reading sources ------------------------------------------------------------------------------------
std::wstring TypeOrName(const WCHAR* v) {
  // Must come before the next test, which would take null for the integer id 0.
  if (v == nullptr) return L"?";
  // Resource types and names may be small integers packed into the pointer. Such a value is
  // printed as a number, because reading it as a string would access an invalid address.
  if (IS_INTRESOURCE(v)) return std::to_wstring(reinterpret_cast<uintptr_t>(v));
  return v;
}

// Delivers the bytes as stored, whatever their encoding; ToUtf8 sorts that out afterwards. On
// failure `why` holds the reason for the debug line.
bool ReadBytes(const XRXamlSource* s, std::string& out, std::wstring& why) {
  switch (s->SourceType) {
    case XRXamlSource_Resource: {
      if (s->ResourceType == nullptr || s->ResourceName == nullptr) {
        why = L"no resource named";
        return false;
      }
      HRSRC res = FindResourceW(s->hInstance, s->ResourceName, s->ResourceType);
      HGLOBAL data = res ? LoadResource(s->hInstance, res) : nullptr;
      if (data == nullptr) {
        why = L"no such resource";
        return false;
      }
      DWORD size = SizeofResource(s->hInstance, res);
      // The memory belongs to the loaded module and is not freed here, so the bytes are copied
      // out.
      const char* bytes = static_cast<const char*>(LockResource(data));
      out.assign(bytes, size);
      return true;
    }
    case XRXamlSource_File: {
      if (s->File == nullptr) {
        why = L"no file named";
        return false;
      }
      std::ifstream in(hu::MapDevicePath(std::wstring_view(s->File)), std::ios::binary);
      if (!in) {
        why = L"cannot read the file";
        return false;
      }
      out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      return true;
    }
    case XRXamlSource_String:
      if (s->String == nullptr) {
        why = L"no text";
        return false;
      }
      // Already UTF-8 after this, so ToUtf8 only has to check it.
      out = Narrow(s->String);
      return true;
    default:
      why = L"no source";
      return false;
  }
}

// UTF-16 with its byte-order mark, or UTF-8 (mark optional), to UTF-8.
bool ToUtf8(std::string& bytes, std::wstring& why) {
  // Without the cast, bytes from 0x80 up could be negative, and both the mark comparison and the
  // shifts would go wrong.
  auto u = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
  if (bytes.size() >= 2 && ((u(0) == 0xFF && u(1) == 0xFE) || (u(0) == 0xFE && u(1) == 0xFF))) {
    bool little = u(0) == 0xFF;
    if (bytes.size() % 2 != 0) {
      why = L"ill-formed XML: odd UTF-16 length";
      return false;
    }
    std::u16string units;
    // Starts behind the two-byte mark. FF FE 41 00 is little-endian and gives 0x0041, as does the
    // big-endian FE FF 00 41.
    for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
      units.push_back(static_cast<char16_t>(little ? u(i) | (u(i + 1) << 8) : (u(i) << 8) | u(i + 1)));
    }
    bytes = Narrow(hu::FromUtf16LE(units));
    return true;
  }
  if (bytes.size() >= 3 && u(0) == 0xEF && u(1) == 0xBB && u(2) == 0xBF) bytes.erase(0, 3);
  // Called only for its verdict; the bytes stay as they are. Strict mode makes malformed input an
  // error here, before the XML parser sees it.
  if (!hu::Utf8ToWide(bytes, hu::Utf8Mode::Strict)) {
    why = L"ill-formed XML: not UTF-8 or UTF-16";
    return false;
  }
  return true;
}

// For failures that have no position in the text. It counts its line like Report does, so an
// enclosing document adds none.
void ReportPlain(const XRXamlSource* source, const std::wstring& why) {
  ++t_reported;
  std::wstring text = L"XAML error " + SourceName(source) + L":1:1: " + why + L"\r\n";
  OutputDebugStringW(text.c_str());
}

HRESULT ParseRaw(const XRXamlSource* source, NodeRef* root) {
  std::string bytes;
  std::wstring why;
  if (!ReadBytes(source, bytes, why) || !ToUtf8(bytes, why)) {
    ReportPlain(source, why);
    return E_FAIL;
  }
  // Checked before the Parser is built, because that makes two further copies of the text.
  if (bytes.size() > kMaxDocument) {
    ReportPlain(source, L"document too large");
    return E_FAIL;
  }
  Parser parser(source, bytes);
  parser.KeepOriginal();
  return parser.Run(root);
}

// Moves what a parsed UserControl root holds onto a custom control's base.
void MoveInto(Node* from, Node* into) {
  for (auto& [p, v] : from->local) {
    // Content is left for the code below, since an element has to leave its old parent before it
    // can get a new one.
    if (p->name == L"Content") continue;
    // The collection object is handed over and not copied, so its owner must be changed to the
    // control.
    if (p->collection && v.kind == Kind::Object) v.obj->owner = into;
    into->SetLocal(p, v);
  }
  if (Node* content = ContentElement(from)) {
    // Holds the element while it has no parent; clearing Content could otherwise drop the last
    // reference to it.
    NodeRef keep(content);
    SetProperty(from, from->Prop(L"Content"), Value::Null());
    SetProperty(into, into->Prop(L"Content"), Value::Object(content));
  }
  from->local.clear();
}

}  // namespace

// Names the source in error lines, for example "res:ui.dll/10/101" for a resource with type 10 and
// name 101. A module whose path cannot be read shows as "?".
std::wstring SourceName(const XRXamlSource* s) {
  if (s == nullptr) return L"string";
  switch (s->SourceType) {
    case XRXamlSource_Resource: {
      wchar_t path[MAX_PATH] = L"";
      std::wstring module = L"?";
      if (GetModuleFileNameW(s->hInstance, path, MAX_PATH) > 0) {
        module = path;
        size_t slash = module.find_last_of(L"\\/");
        if (slash != std::wstring::npos) module = module.substr(slash + 1);
      }
      return L"res:" + module + L"/" + TypeOrName(s->ResourceType) + L"/" + TypeOrName(s->ResourceName);
    }
    case XRXamlSource_File:
      return std::wstring(L"file:") + (s->File ? s->File : L"");
    default:
      return L"string";
  }
}

HRESULT ParseDocument(const XRXamlSource* source, Node* into, NodeRef* root) {
  NodeRef parsed;
  HRESULT hr = ParseRaw(source, &parsed);
  if (FAILED(hr)) return hr;
  // Without a target the parsed root is the result. With one, the tree is built into the given
  // control base, which is then returned as the root.
  if (into == nullptr) {
    *root = parsed;
    return S_OK;
  }
  // A UserControl root stands for the control itself: its properties and content move to `into`,
  // and the root is discarded. Any other UIElement becomes the control's Content whole.
  if (parsed->cls == ClassId::UserControl) {
    MoveInto(parsed.get(), into);
  } else if (parsed->Is(ClassId::UIElement)) {
    SetProperty(into, into->Prop(L"Content"), Value::Object(parsed.get()));
  } else {
    ReportPlain(source, L"a control's XAML needs an element at its root");
    return E_FAIL;
  }
  *root = NodeRef(into);
  return S_OK;
}

HRESULT LoadDictionary(const XRXamlSource* source) {
  NodeRef parsed;
  HRESULT hr = ParseRaw(source, &parsed);
  if (FAILED(hr)) return hr;
  Node* dict = nullptr;
  // Accepts a bare dictionary, or the Resources of an Application or FrameworkElement. The rest of
  // such a document is parsed but not used.
  if (parsed->cls == ClassId::ResourceDictionary) dict = parsed.get();
  else if (parsed->cls == ClassId::Application || parsed->Is(ClassId::FrameworkElement)) dict = parsed->Collection(L"Resources");
  if (dict == nullptr) {
    ReportPlain(source, L"no resources in the document");
    return E_FAIL;
  }
  Node* app = AppResources();
  // Merges into the application's entries: an existing key gets the new value in its old place,
  // and a new key is appended. Loading a second dictionary therefore overrides the first key by
  // key.
  for (auto& [key, value] : dict->dict) {
    bool replaced = false;
    for (auto& [k, v] : app->dict) {
      if (k == key) {
        v = value;
        replaced = true;
      }
    }
    if (!replaced) app->dict.emplace_back(key, value);
  }
  Touch();
  return S_OK;
}

const ControlClass* ControlById(const IID& id) {
  for (const ControlClass& c : R().controls) {
    if (c.classId == id) return &c;
  }
  return nullptr;
}

HRESULT CreateCustomControl(const ControlClass& cls, NodeRef* out) {
  Node* base = new Node(ClassId::CustomUserControlBase);
  base->customClass = cls.classId;
  IXRCustomUserControl* control = nullptr;
  HRESULT hr = E_FAIL;
  // Read before the lock is given up. Nothing after this point uses `cls`, which may refer to an
  // entry of the registry.
  PFN_CREATE_CONTROL create = cls.create;
  {
    // The callback is foreign code and may call back into this runtime, so it runs without the
    // lock. The braces end the unlocked stretch before the result is examined.
    Unlocked open;
    // An exception from the callback is turned into E_FAIL, so it does not unwind through the
    // parser.
    try {
      hr = create(static_cast<IXRCustomUserControlBase*>(base), &control);
    } catch (...) {
      hr = E_FAIL;
    }
  }
  // Success counts only if a control came back and the base has its outer object. The steps at the
  // end depend on both: the creation reference is released on the assumption that the control
  // holds the base.
  if (SUCCEEDED(hr) && (control == nullptr || base->outer == nullptr)) {
    if (control != nullptr) control->Release();
    control = nullptr;
    hr = E_FAIL;
  }
  if (FAILED(hr)) {
    // Gives up the creation reference, the one this function holds on the base.
    base->InternalRelease();
    return hr;
  }
  base->InternalRelease();        // the control keeps the base from now on
  *out = NodeRef::Adopt(base);    // the creation reference: counted on the control
  (void)control;                  // `control`'s reference is the one *out holds
  return S_OK;
}

}  // namespace xrt

// How TQV_Pelmaris reads an XML file: XmlDocumentLoader turns a file into a
// DOM document, LoadXmlFile runs the loading steps every per-file loader
// shares (with its log lines and result codes), and XmlElement walks the
// tree the way the parsers do. Used by every configuration parser on the
// thread that parses, which has initialised COM; nothing here initialises
// or releases COM (the code that initialised it releases it once).
#pragma once

#include <platform/win32.h>

#include <functional>
#include <optional>
#include <string>

// Severity words of the parsers' debug lines.
inline constexpr wchar_t kParserSeverityError[] = L"ERROR TQV PARSER MODULE : ";
inline constexpr wchar_t kParserSeverityWarning[] = L"WARNING TQV PARSER MODULE : ";

// Load-failure lines of the per-file loaders.
inline constexpr wchar_t kDomLoadFailed[] = L"%s Dom Load  %s\r\n";
inline constexpr wchar_t kDomLoadFailedConnections[] = L"%s DOM Load  %s\r\n";
inline constexpr wchar_t kDomLoadFailedInputData[] = L"%s Dom Load %s\r\n";

// Files above this size are not loaded (the load fails as for an unreadable
// file): the stored archive answer comes from outside.
inline constexpr unsigned long long kXmlFileSizeLimit = 1024 * 1024;

// Writes one parser line: `format` with the severity word and the file
// label as its two "%s" (Microsoft meaning).
void ParserLog(const wchar_t* format, const wchar_t* severity, const wchar_t* label);
// Writes one parser line with the error severity.
void ParserError(const wchar_t* format, const wchar_t* label);

class XmlDocumentLoader {
 public:
  // Drops the previous document, creates the DOM document and loads the
  // device file. Answers the document (held by this loader) or null after
  // logging "Error DOM Istance" or "Error Load file".
  IXMLDOMDocument2* Load(const wchar_t* fileName);

 private:
  hu::ComPtr<IXMLDOMDocument2> document_;
};

// The common loading steps: create the loader (1225 with its line when
// that fails), load the file (1226 with `loadFailureFormat` and `label`
// when that fails), then answer what `parse` answers for the document.
[[nodiscard]] DWORD LoadXmlFile(const wchar_t* fileName, const wchar_t* loadFailureFormat, const wchar_t* label,
                                const std::function<DWORD(IXMLDOMDocument2*)>& parse);

// A node of the tree as the parsers walk it; empty when a walk step found
// nothing (any answer but S_OK counts as nothing).
class XmlElement {
 public:
  XmlElement() = default;
  explicit XmlElement(hu::ComPtr<IXMLDOMNode> node) : node_(std::move(node)) {}
  static XmlElement RootOf(IXMLDOMDocument2* document);
  // The document itself as a node (for selections from the top).
  static XmlElement DocumentOf(IXMLDOMDocument2* document);

  explicit operator bool() const { return static_cast<bool>(node_); }
  XmlElement FirstChild() const;
  XmlElement NextSibling() const;
  // The node name ("#comment" for a comment, the target for a processing
  // instruction); none when it cannot be read.
  std::optional<std::wstring> Name() const;
  // Takes the attribute map; false when that fails or it has no attribute.
  bool ReadAttributes();
  // After ReadAttributes: whether the node had an attribute map at all
  // (elements have one, even an empty one; comments and text have none).
  bool HasAttributeMap() const { return static_cast<bool>(attributes_); }
  // An attribute of the map taken by ReadAttributes, exact case; none when
  // absent.
  std::optional<std::wstring> Attribute(const wchar_t* name) const;
  // The element text (descendant text, ends trimmed).
  std::wstring Text() const;
  // The first node an XPath expression selects from this node; empty when
  // none matches or the expression is refused.
  XmlElement SelectSingleNode(const wchar_t* expression) const;

 private:
  hu::ComPtr<IXMLDOMNode> node_;
  hu::ComPtr<IXMLDOMNamedNodeMap> attributes_;
};

// Allocates a zeroed node; null (after the memory line) when that fails.
template <class T>
T* NewConfigNode() {
  T* node = new (std::nothrow) T{};
  if (node == nullptr) {
    OutputDebugStringW(L"An error occurred creating helper class instance. Cannot get required memory.\r\n");
  }
  return node;
}

// Loading an XML file into the DOM and walking it as the parsers do.
#include <tqv/xml_document.h>

#include <tqv/ids.h>

#include <filesystem>
#include <new>
#include <system_error>

namespace {

// Loads an XML file into a COM DOM document and wraps its nodes for the parsers. LoadXmlFile
// creates a loader, passes the loaded document to the parse callback and deletes the loader
// afterwards, so the callback must not keep the document pointer. Navigation that fails gives an
// empty XmlElement, on which further steps fail in the same way; parsers can therefore chain calls
// and test the last result. ReadAttributes has to succeed in fetching the map before Attribute can
// find anything.
constexpr wchar_t kDomInstanceFailed[] = L"%s Error DOM Istance\r\n";
constexpr wchar_t kLoadFileFailed[] = L"%s Error Load file\r\n";
constexpr wchar_t kNoMemoryForLoader[] =
    L"An error occurred creating helper class instance. Cannot get required memory.\r\n";

// A size that cannot be read answers false, which leaves it to the DOM load to fail. A file of
// exactly the limit is still accepted.
bool TooLarge(const wchar_t* fileName) {
  std::error_code ec;
  auto size = std::filesystem::file_size(hu::MapDevicePath(std::wstring_view(fileName)), ec);
  return !ec && size > kXmlFileSizeLimit;
}

}  // namespace

void ParserLog(const wchar_t* format, const wchar_t* severity, const wchar_t* label) {
  OutputDebugStringW(hu::ms_wformat(format, severity, label).c_str());
}

void ParserError(const wchar_t* format, const wchar_t* label) { ParserLog(format, kParserSeverityError, label); }

// The returned pointer is borrowed: document_ keeps the reference, and the next Load drops it.
IXMLDOMDocument2* XmlDocumentLoader::Load(const wchar_t* fileName) {
  document_.Reset();
  if (FAILED(CoCreateInstance(CLSID_DOMDocument, nullptr, CLSCTX_ALL, IID_IXMLDOMDocument2, document_.PutVoid())) ||
      !document_) {
    document_.Reset();
    // This format has a single %s for the severity, so the null label is never formatted.
    ParserLog(kDomInstanceFailed, kParserSeverityError, nullptr);
    return nullptr;
  }
  bool loaded = false;
  if (fileName != nullptr && !TooLarge(fileName)) {
    VARIANT source;
    VariantInit(&source);
    source.vt = VT_BSTR;
    source.bstrVal = SysAllocString(fileName);
    VARIANT_BOOL ok = VARIANT_FALSE;
    // Compared with S_OK, not tested with SUCCEEDED, because load answers S_FALSE for a document
    // it could not parse.
    loaded = source.bstrVal != nullptr && document_->load(source, &ok) == S_OK;
    VariantClear(&source);
  }
  if (!loaded) {
    document_.Reset();
    ParserLog(kLoadFileFailed, kParserSeverityError, nullptr);
    return nullptr;
  }
  return document_.Get();
}

DWORD LoadXmlFile(const wchar_t* fileName, const wchar_t* loadFailureFormat, const wchar_t* label,
                  const std::function<DWORD(IXMLDOMDocument2*)>& parse) {
  XmlDocumentLoader* loader = new (std::nothrow) XmlDocumentLoader();
  if (loader == nullptr) {
    OutputDebugStringW(kNoMemoryForLoader);
    return TM_ERR_XML_INIT;
  }
  // Stays the answer when no document could be loaded; otherwise the callback's code replaces it.
  DWORD result = TM_ERR_XML_LOAD;
  if (IXMLDOMDocument2* document = loader->Load(fileName)) {
    // Running out of memory inside the callback becomes an error code here, so the loader is still
    // deleted below.
    try {
      result = parse(document);
    } catch (const std::bad_alloc&) {
      OutputDebugStringW(kNoMemoryForLoader);
      result = TM_ERR_XML_INIT;
    }
  } else {
    ParserLog(loadFailureFormat, kParserSeverityError, label);
  }
  delete loader;
  return result;
}

XmlElement XmlElement::RootOf(IXMLDOMDocument2* document) {
  hu::ComPtr<IXMLDOMElement> root;
  if (document == nullptr || document->get_documentElement(root.Put()) != S_OK || !root) return {};
  hu::ComPtr<IXMLDOMNode> node;
  if (root->QueryInterface(IID_IXMLDOMNode, node.PutVoid()) != S_OK) return {};
  return XmlElement(std::move(node));
}

XmlElement XmlElement::DocumentOf(IXMLDOMDocument2* document) {
  hu::ComPtr<IXMLDOMNode> node;
  if (document == nullptr || document->QueryInterface(IID_IXMLDOMNode, node.PutVoid()) != S_OK) return {};
  return XmlElement(std::move(node));
}

std::optional<std::wstring> XmlElement::Name() const {
  hu::Bstr name;
  if (!node_ || node_->get_nodeName(name.Put()) != S_OK) return std::nullopt;
  return name.Text();
}

XmlElement XmlElement::FirstChild() const {
  hu::ComPtr<IXMLDOMNode> child;
  // The DOM answers S_FALSE when there is no child, so the exact comparison also covers the normal
  // end of a walk.
  if (!node_ || node_->get_firstChild(child.Put()) != S_OK) return {};
  return XmlElement(std::move(child));
}

XmlElement XmlElement::NextSibling() const {
  hu::ComPtr<IXMLDOMNode> sibling;
  if (!node_ || node_->get_nextSibling(sibling.Put()) != S_OK) return {};
  return XmlElement(std::move(sibling));
}

// Replaces the map of an earlier call. A node without a map and a node with an empty map both
// answer false, but the empty map stays in attributes_, so the two can still be told apart.
bool XmlElement::ReadAttributes() {
  attributes_.Reset();
  if (!node_ || node_->get_attributes(attributes_.Put()) != S_OK || !attributes_) {
    attributes_.Reset();
    return false;
  }
  LONG length = 0;
  return attributes_->get_length(&length) == S_OK && length >= 1;
}

// No value means the attribute is absent or its map was not read. An attribute that is present but
// holds no string gives an empty text, so it still passes a required-attribute check.
std::optional<std::wstring> XmlElement::Attribute(const wchar_t* name) const {
  if (!attributes_) return std::nullopt;
  hu::Bstr key(name);
  hu::ComPtr<IXMLDOMNode> item;
  if (attributes_->getNamedItem(key.Get(), item.Put()) != S_OK || !item) return std::nullopt;
  VARIANT value;
  VariantInit(&value);
  if (item->get_nodeValue(&value) != S_OK) return std::nullopt;
  std::wstring text = value.vt == VT_BSTR && value.bstrVal != nullptr ? value.bstrVal : L"";
  VariantClear(&value);
  return text;
}

std::wstring XmlElement::Text() const {
  hu::Bstr text;
  if (!node_ || node_->get_text(text.Put()) != S_OK) return {};
  return text.Text();
}

XmlElement XmlElement::SelectSingleNode(const wchar_t* expression) const {
  hu::Bstr query(expression);
  hu::ComPtr<IXMLDOMNode> found;
  // A null query string is not passed to the DOM; it gives an empty element, like an expression
  // that matches nothing.
  if (!node_ || query.Get() == nullptr || node_->selectSingleNode(query.Get(), found.Put()) != S_OK) return {};
  return XmlElement(std::move(found));
}

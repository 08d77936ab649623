// The XML DOM document object of the layer (CLSID_DOMDocument), over
// pugixml, with the platform DOM's behaviour that the system's parsers rely
// on: a load that answers S_FALSE for a missing, empty or ill-formed file;
// no node for whitespace-only text between elements; comments and
// processing instructions as nodes; trimmed element text; exact-case
// attribute lookup; XPath single-node selection. No DTD is processed and no
// entity is expanded beyond the predefined and numeric ones. Created with
// CoCreateInstance on a thread that initialised COM; a tree is used by one
// thread at a time; every node keeps its document alive.
#pragma once

#include <platform/com.h>

extern const CLSID CLSID_DOMDocument;
extern const IID IID_IXMLDOMNode;
extern const IID IID_IXMLDOMElement;
extern const IID IID_IXMLDOMNamedNodeMap;
extern const IID IID_IXMLDOMDocument;
extern const IID IID_IXMLDOMDocument2;

enum DOMNodeType {
  NODE_INVALID = 0,
  NODE_ELEMENT = 1,
  NODE_ATTRIBUTE = 2,
  NODE_TEXT = 3,
  NODE_CDATA_SECTION = 4,
  NODE_ENTITY_REFERENCE = 5,
  NODE_ENTITY = 6,
  NODE_PROCESSING_INSTRUCTION = 7,
  NODE_COMMENT = 8,
  NODE_DOCUMENT = 9,
  NODE_DOCUMENT_TYPE = 10,
  NODE_DOCUMENT_FRAGMENT = 11,
  NODE_NOTATION = 12,
};

struct IXMLDOMNamedNodeMap;

struct IXMLDOMNode : IUnknown {
  // "#text", "#comment", "#cdata-section", "#document" for those nodes; the
  // name for elements and attributes, the target for instructions.
  virtual HRESULT get_nodeName(BSTR* name) = 0;
  // VT_BSTR for attributes, text, comments and instructions; VT_NULL else.
  virtual HRESULT get_nodeValue(VARIANT* value) = 0;
  virtual HRESULT get_nodeType(DOMNodeType* type) = 0;
  // S_OK and a node, or S_FALSE and null.
  virtual HRESULT get_firstChild(IXMLDOMNode** child) = 0;
  virtual HRESULT get_nextSibling(IXMLDOMNode** sibling) = 0;
  // A map for elements; S_FALSE and null for every other node.
  virtual HRESULT get_attributes(IXMLDOMNamedNodeMap** map) = 0;
  // The descendant text concatenated, leading and trailing white space cut.
  virtual HRESULT get_text(BSTR* text) = 0;
  // First match of an XPath expression from this node: S_OK and the node,
  // S_FALSE and null for none, E_FAIL for an expression that is not valid
  // or does not select nodes.
  virtual HRESULT selectSingleNode(BSTR queryString, IXMLDOMNode** node) = 0;
};

struct IXMLDOMElement : IXMLDOMNode {};

struct IXMLDOMNamedNodeMap : IUnknown {
  virtual HRESULT get_length(LONG* length) = 0;
  // Exact case; absent: S_FALSE and null.
  virtual HRESULT getNamedItem(BSTR name, IXMLDOMNode** item) = 0;
};

struct IXMLDOMDocument : IXMLDOMNode {
  // S_OK and the root, or S_FALSE and null when there is none.
  virtual HRESULT get_documentElement(IXMLDOMElement** element) = 0;
  // `source` is a VT_BSTR device path. S_OK when the file was read and is
  // well formed (UTF-8 with or without BOM, UTF-16 with BOM, ISO-8859-1 by
  // declaration); else S_FALSE and the document is empty. The previous tree
  // is dropped first (nodes still held keep theirs).
  virtual HRESULT load(VARIANT source, VARIANT_BOOL* isSuccessful) = 0;
};

struct IXMLDOMDocument2 : IXMLDOMDocument {};

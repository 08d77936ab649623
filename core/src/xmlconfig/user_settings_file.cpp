// DefaultSettings.xml and UserSettingConfig.xml: the popup settings, one
// element per popup identifier. Read by one loader for both files; the
// user's file is written back through a temporary file that replaces it in
// one rename.
#include <tqv/config_loaders.h>

#include "parser_rows.h"

#include <string>

namespace {

using namespace parser_lines;

constexpr wchar_t kInvalidRootElement[] = L"%s Invalid Root element %s\r\n";
constexpr wchar_t kNoParametersAttribute[] = L"%s no parameters attribute in the row %s\r\n";
constexpr wchar_t kParametersAttributeNoElement[] = L"%s parameters attribute no element in the row %s\r\n";
constexpr wchar_t kParametersAttributeNotValid[] = L"%s parameters attribute not valid value %s\r\n";

constexpr wchar_t kDeleteNewFileFailed[] =
    L"(WriteUserSettingFile) ERROR - Deleted the existing New Setting file: GLE code is %d\r\n";
constexpr wchar_t kCloseNewFileFailed[] =
    L"(WriteUserSettingFile) ERROR - An error occurred closing New UserSettings File: GLE code is %d\r\n";
constexpr wchar_t kRenameFailed[] =
    L"(WriteUserSettingFile) ERROR - Error renaming UserSettings file: GLE code is %d\r\n";
constexpr wchar_t kRecreated[] = L"(WriteUserSettingFile) INFO - UserSettings file recreated...\r\n";

constexpr char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
constexpr char kRootStart[] =
    "<UserSettingsConfig xsi:noNamespaceSchemaLocation=\"../schemas/UserSettingsConfig.xsd\" "
    "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n";
constexpr char kItemLine[] =
    "<prm idd=\"%s\" id=\"%d\" pelmdisp=\"%d\" icdisp=\"%d\" beep=\"%d\" lock=\"%d\" tx=\"%d\" />\n";
constexpr char kRootEnd[] = "</UserSettingsConfig>";

constexpr LONG kFirstPopupId = 901;
constexpr LONG kLastPopupId = 999;

DWORD Fail(const wchar_t* line, DWORD code) {
  ParserError(line, kLabelUserSettings);
  return code;
}

// Checks one item element; 1174 when every attribute is there and the
// identifier is a popup identifier.
DWORD CheckItem(XmlElement& element) {
  if (!element.ReadAttributes()) {
    return Fail(element.HasAttributeMap() ? kParametersAttributeNoElement : kNoParametersAttribute,
                TM_ERR_XML_MISSING_ATTRIBUTE);
  }
  if (!element.Attribute(L"idd")) return Fail(kNameNodeAttributeValue, TM_ERR_XML_MISSING_CHILD);
  if (!element.Attribute(L"id")) return Fail(kParametersAttribute, TM_ERR_XML_MISSING_ATTRIBUTE);
  LONG id = IntegerAttribute(element, L"id");
  if (id < kFirstPopupId || id > kLastPopupId) return Fail(kParametersAttributeNotValid, TM_ERR_XML_MISSING_ATTRIBUTE);
  for (const wchar_t* name : {L"pelmdisp", L"icdisp", L"beep", L"lock", L"tx"}) {
    if (!element.Attribute(name)) return Fail(kParametersAttribute, TM_ERR_XML_MISSING_ATTRIBUTE);
  }
  return TM_SUCCESS;
}

void FillItem(UserSettingItem* item, const XmlElement& element) {
  CopyXmlText(item->idd, AttributeText(element, L"idd").c_str());
  item->id = IntegerAttribute(element, L"id");
  item->pelmdisp = IntegerAttribute(element, L"pelmdisp");
  item->icdisp = IntegerAttribute(element, L"icdisp");
  item->beep = IntegerAttribute(element, L"beep");
  item->lock = IntegerAttribute(element, L"lock");
  item->tx = IntegerAttribute(element, L"tx");
}

DWORD ParseUserSettingConfig(IXMLDOMDocument2* document, UserSettingItem* first) {
  first->next = nullptr;
  XmlElement root = XmlElement::RootOf(document);
  if (!root) return Fail(kInvalidRootElement, TM_ERR_XML_MISSING_CHILD);
  XmlElement element = root.FirstChild();
  if (!element) return Fail(kInvalidChildValue, TM_ERR_XML_MISSING_CHILD);
  UserSettingItem* tail = nullptr;
  for (; element; element = element.NextSibling()) {
    DWORD check = CheckItem(element);
    if (check != TM_SUCCESS) return check;
    UserSettingItem* item = first;
    if (tail != nullptr) {
      item = NewConfigNode<UserSettingItem>();
      if (item == nullptr) return TM_ERR_XML_INIT;
      tail->next = item;
    }
    FillItem(item, element);
    tail = item;
  }
  return TM_SUCCESS;
}

// ---- writing ---------------------------------------------------------------------------

UserSettingRename g_rename = nullptr;

// Attribute text: the characters that would end or break the value become
// references, and so do the white-space controls a reader turns into
// blanks, so whatever name an item has reads back unchanged.
struct CharacterReference {
  char character;
  const char* reference;
};
constexpr CharacterReference kReferences[] = {{'&', "&amp;"}, {'<', "&lt;"},   {'>', "&gt;"},  {'"', "&quot;"},
                                              {'\t', "&#9;"}, {'\n', "&#10;"}, {'\r', "&#13;"}};

std::string EscapeAttribute(const wchar_t* text) {
  std::string out;
  for (char c : hu::WideToUtf8(text)) {
    const char* reference = nullptr;
    for (const CharacterReference& entry : kReferences) {
      if (entry.character == c) reference = entry.reference;
    }
    if (reference != nullptr) {
      out += reference;
    } else {
      out += c;
    }
  }
  return out;
}

std::string UserSettingText(const UserSettingItem* first) {
  std::string text = kDeclaration;
  text += kRootStart;
  for (const UserSettingItem* item = first; item != nullptr; item = item->next) {
    std::wstring idd(item->idd, wcsnlen(item->idd, kXmlTextChars));
    text += hu::ms_format(kItemLine, EscapeAttribute(idd.c_str()).c_str(), item->id, item->pelmdisp, item->icdisp,
                          item->beep, item->lock, item->tx);
  }
  text += kRootEnd;
  return text;
}

DWORD LogWithLastError(const wchar_t* format, DWORD error) {
  OutputDebugStringW(hu::ms_wformat(format, static_cast<int>(error)).c_str());
  return TM_ERR_GENERIC_ERROR;
}

// Writes the whole text to the temporary file and makes it durable before
// anything replaces the user's file.
DWORD WriteNewFile(const std::string& text) {
  HANDLE file =
      CreateFileW(kNewUserSettingConfigFile, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return TM_ERR_GENERIC_ERROR;
  DWORD written = 0;
  DWORD error = 0;
  if (!WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) || written != text.size() ||
      !FlushFileBuffers(file)) {
    error = GetLastError();
  }
  if (!CloseHandle(file) && error == 0) error = GetLastError();
  // A write that did not reach the medium fails like the close that reports it.
  if (error != 0) return LogWithLastError(kCloseNewFileFailed, error);
  return TM_SUCCESS;
}

}  // namespace

DWORD LoadUserSettingConfig(const wchar_t* fileName, UserSettingItem* first) {
  if (first == nullptr) return TM_ERR_MISSING_ARGUMENT;
  return LoadXmlFile(fileName, kDomLoadFailed, kLabelUserSettings,
                     [first](IXMLDOMDocument2* document) { return ParseUserSettingConfig(document, first); });
}

void SetUserSettingRenameForTesting(UserSettingRename rename) { g_rename = rename; }

DWORD WriteUserSettingFile(const UserSettingItem* first) {
  if (first == nullptr) return TM_ERR_GENERIC_ERROR;
  if (GetFileAttributesW(kNewUserSettingConfigFile) != INVALID_FILE_ATTRIBUTES &&
      !DeleteFileW(kNewUserSettingConfigFile)) {
    return LogWithLastError(kDeleteNewFileFailed, GetLastError());
  }
  DWORD result = WriteNewFile(UserSettingText(first));
  if (result != TM_SUCCESS) return result;
  // One rename replaces the user's file: it holds the old or the new list
  // at every moment, never none.
  UserSettingRename rename = g_rename != nullptr ? g_rename : &MoveFileExW;
  if (!rename(kNewUserSettingConfigFile, kUserSettingConfigFile, MOVEFILE_REPLACE_EXISTING)) {
    return LogWithLastError(kRenameFailed, GetLastError());
  }
  OutputDebugStringW(kRecreated);
  return TM_SUCCESS;
}

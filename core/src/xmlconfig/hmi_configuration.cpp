// HmiConfig.xml: the gauges of the HMI's score pages and their texts.
// Unlike the other files this one is walked by element name: each `Score`
// child of the root becomes a node of the chain, its level elements the
// node's gauge lists, and the `VKR` element the driver-attention gauge;
// the walk ends at the first other node (the `LANGUAGE` section, which
// holds the texts the gauges name).
#include <tqv/config_loaders.h>

#include "parser_rows.h"

#include <cstdlib>
#include <cwchar>
#include <iterator>
#include <optional>
#include <string>

namespace {

using namespace parser_lines;

constexpr wchar_t kInvalidRootValue[] = L"%s Invalid Root value %s\r\n";
constexpr wchar_t kInvalidVkrValues[] = L"%s Invalid VKR values %s\r\n";
constexpr wchar_t kMinIndicatorValue[] = L"%s parameters Min Indicator attribute value %s\r\n";
constexpr wchar_t kMaxIndicatorValue[] = L"%s parameters Max Indicator attribute value %s\r\n";
constexpr wchar_t kDescriptionValue[] = L"%s parameters attribute value Description %s\r\n";
constexpr wchar_t kMessageTextException[] = L"C_ConfigurationManager::GetMessageText: Exception Occurred\r\n";
constexpr wchar_t kNoMemory[] = L"An error occurred creating helper class instance. Cannot get required memory.\r\n";

constexpr wchar_t kScore[] = L"Score";
constexpr wchar_t kVkr[] = L"VKR";
constexpr wchar_t kLanguagePath[] = L"HMIConfig/LANGUAGE/";
constexpr wchar_t kTextElement[] = L"lid";

// The four levels of a score, in the order a missing one is reported.
struct LevelRule {
  const wchar_t* name;
  HmiGaugeConfig* HmiScoreConfig::*list;
  const wchar_t* missingLine;
  const wchar_t* countLine;
  bool exactlyTwo;  // else one to nine
};
constexpr LevelRule kLevels[] = {
    {L"Liv1", &HmiScoreConfig::Liv1, L"%s Invalid Configuration values Liv1 %s\r\n",
     L"%s Number of gauge not is 2 for Level 1 %s\r\n", true},
    {L"Liv2", &HmiScoreConfig::Liv2, L"%s Invalid Configuration values Liv2 %s\r\n",
     L"%s  Number of gauge not is 2 for Level 2 %s\r\n", true},
    {L"Liv3Dx", &HmiScoreConfig::Liv3Dx, L"%s Invalid Configuration values Liv3Dx %s\r\n",
     L"%s Number of gauge is greater than 9 Level 3Dx %s\r\n", false},
    {L"Liv3Sx", &HmiScoreConfig::Liv3Sx, L"%s Invalid Configuration values Liv3Sx %s\r\n",
     L"%s %s Number of gauge is greater than 9 Level 3Sx \r\n", false},
};
constexpr size_t kLevelCount = std::size(kLevels);
constexpr size_t kMostThirdLevelGauges = 9;

// A numeric attribute: read with _wtol, kept unsigned, so a negative value
// fails every range.
template <class Record>
struct NumberRule {
  const wchar_t* name;
  DWORD Record::*field;
  DWORD low;
  DWORD high;
  bool noneAllowed;  // 0 stands for "no such output"
};
using GaugeNumber = NumberRule<HmiGaugeConfig>;
using VkrNumber = NumberRule<HmiVkrConfig>;

constexpr GaugeNumber kHmiId = {L"HMIid", &HmiGaugeConfig::HMIid, 1001, 1199, false};
constexpr GaugeNumber kGaugeOutputs[] = {
    {L"ScoreId", &HmiGaugeConfig::ScoreId, 200, 399, true},
    {L"BenefitId", &HmiGaugeConfig::BenefitId, 200, 399, true},
    {L"ValidityId", &HmiGaugeConfig::ValidityId, 200, 399, true},
};
constexpr GaugeNumber kMaxIndicator = {L"MaxIndicatorId", &HmiGaugeConfig::MaxIndicatorId, 200, 399, false};
constexpr GaugeNumber kGaugeThresholds[] = {
    {L"BenefitThreshold", &HmiGaugeConfig::BenefitThreshold, 0, 100, false},
    {L"BenefitEnable", &HmiGaugeConfig::BenefitEnable, 0, 1, false},
    {L"THYellow", &HmiGaugeConfig::THYellow, 0, 100, false},
    {L"THGreen", &HmiGaugeConfig::THGreen, 0, 100, false},
};
constexpr VkrNumber kVkrNumbers[] = {
    {L"HMIid", &HmiVkrConfig::HMIid, 1001, 1199, false},
    {L"ScoreId", &HmiVkrConfig::ScoreId, 200, 399, true},
    {L"ValidityId", &HmiVkrConfig::ValidityId, 200, 399, true},
    {L"THYellow", &HmiVkrConfig::THYellow, 0, 100, false},
    {L"THRed", &HmiVkrConfig::THRed, 0, 100, false},
};

struct LanguageTagEntry {
  LANGID language;
  const wchar_t* tag;
};
constexpr LanguageTagEntry kLanguageTags[] = {
    {1031, L"LANGID_DE"}, {1034, L"LANGID_ES"}, {1036, L"LANGID_FR"},    {1040, L"LANGID_IT"},
    {1043, L"LANGID_NL"}, {1045, L"LANGID_PL"}, {1046, L"LANGID_PT_BR"}, {2070, L"LANGID_PT"},
};
constexpr wchar_t kDefaultLanguageTag[] = L"LANGID_EN";

// The module-wide state of the HMI parse: the document, its root and the
// element whose attribute map is being read. Set only while a parse runs
// (the loader owns the document), so no DOM object outlives it.
struct ParseSlots {
  IXMLDOMDocument2* document = nullptr;
  XmlElement root;
  XmlElement reading;
};
ParseSlots g_slots;

class SlotsHeld {
 public:
  explicit SlotsHeld(IXMLDOMDocument2* document) {
    g_slots.document = document;
    g_slots.root = XmlElement::RootOf(document);
  }
  ~SlotsHeld() { g_slots = ParseSlots{}; }
  SlotsHeld(const SlotsHeld&) = delete;
  SlotsHeld& operator=(const SlotsHeld&) = delete;
};

DWORD Fail(const wchar_t* line, DWORD code) {
  ParserError(line, kLabelHmi);
  return code;
}

// A zeroed record of the chain from the C heap; null after the memory line.
template <class T>
T* NewHmiRecord() {
  T* record = static_cast<T*>(std::calloc(1, sizeof(T)));
  if (record == nullptr) OutputDebugStringW(kNoMemory);
  return record;
}

// Reads the rule's attribute into the record; false when it is absent or
// out of range.
template <class Record>
bool ReadNumber(const XmlElement& element, const NumberRule<Record>& rule, Record* record) {
  std::optional<std::wstring> text = element.Attribute(rule.name);
  if (!text) return false;
  DWORD value = static_cast<DWORD>(XmlToInteger(text->c_str()));
  if (!(rule.noneAllowed && value == 0) && (value < rule.low || value > rule.high)) return false;
  record->*(rule.field) = value;
  return true;
}

// The text a gauge attribute names, resolved in `tag`; none when the
// attribute is absent.
std::optional<std::wstring> MessageTextOf(C_ConfigurationManager& manager, const XmlElement& element,
                                          const wchar_t* name, const wchar_t* tag) {
  std::optional<std::wstring> attribute = element.Attribute(name);
  if (!attribute) return std::nullopt;
  wchar_t id[kXmlTextChars];
  CopyXmlText(id, attribute->c_str());
  wchar_t text[kHmiDescriptionChars] = {};
  manager.GetMessageText(tag, id, text);
  return std::wstring(text);
}

// Reads the twelve attributes of a gauge in their order; the first one
// missing or out of range ends the parse.
DWORD ReadGaugeAttributes(C_ConfigurationManager& manager, const XmlElement& element, HmiGaugeConfig* gauge,
                          const wchar_t* tag) {
  if (!ReadNumber(element, kHmiId, gauge)) return Fail(kParametersAttributeValue, TM_ERR_XML_MISSING_ATTRIBUTE);
  for (const GaugeNumber& rule : kGaugeOutputs) {
    if (!ReadNumber(element, rule, gauge)) return Fail(kParametersAttributeValue, TM_ERR_XML_MISSING_ATTRIBUTE);
  }
  // Only the presence of the lower indicator counts; its value is not used.
  if (!element.Attribute(L"MinIndicatorId")) return Fail(kMinIndicatorValue, TM_ERR_XML_MISSING_ATTRIBUTE);
  gauge->MinIndicatorId = 0;
  if (!ReadNumber(element, kMaxIndicator, gauge)) return Fail(kMaxIndicatorValue, TM_ERR_XML_MISSING_ATTRIBUTE);
  gauge->IndicatorsValid = 1;
  for (const GaugeNumber& rule : kGaugeThresholds) {
    if (!ReadNumber(element, rule, gauge)) return Fail(kParametersAttributeValue, TM_ERR_XML_MISSING_ATTRIBUTE);
  }
  std::optional<std::wstring> name = MessageTextOf(manager, element, L"GaugeName", tag);
  if (!name) return Fail(kParametersAttributeValue, TM_ERR_XML_MISSING_ATTRIBUTE);
  CopyXmlText(gauge->GaugeName, name->c_str());
  std::optional<std::wstring> description = MessageTextOf(manager, element, L"Description", tag);
  if (!description) return Fail(kDescriptionValue, TM_ERR_XML_MISSING_ATTRIBUTE);
  CopyXmlText(gauge->Description, description->c_str());
  return TM_SUCCESS;
}

// Reads a level element's gauges into the node's list for that level.
DWORD ReadLevel(C_ConfigurationManager& manager, const XmlElement& level, const LevelRule& rule, HmiScoreConfig* node,
                const wchar_t* tag) {
  XmlElement element = level.FirstChild();
  if (!element) return Fail(kInvalidChildValue, TM_ERR_XML_MISSING_CHILD);
  HmiGaugeConfig*& list = node->*(rule.list);
  FreeHmiGauges(list);  // a level met twice in one score: the later one holds
  list = nullptr;
  HmiGaugeConfig* tail = nullptr;
  size_t count = 0;
  for (; element; element = element.NextSibling()) {
    g_slots.reading = element;
    if (!g_slots.reading.ReadAttributes()) return Fail(kParametersAttributeValue, TM_ERR_XML_MISSING_ATTRIBUTE);
    auto* gauge = NewHmiRecord<HmiGaugeConfig>();
    if (gauge == nullptr) return TM_ERR_XML_INIT;
    (tail == nullptr ? list : tail->next) = gauge;
    tail = gauge;
    DWORD result = ReadGaugeAttributes(manager, g_slots.reading, gauge, tag);
    if (result != TM_SUCCESS) return result;
    // Two gauges exactly: after each, one following sibling is counted, so
    // one gauge fails after it and three fail after the second.
    if (rule.exactlyTwo) {
      if (element.NextSibling()) ++count;
      if (count != 1) return Fail(rule.countLine, TM_ERR_XML_MISSING_ATTRIBUTE);
    } else {
      ++count;
    }
  }
  if (!rule.exactlyTwo && count > kMostThirdLevelGauges) return Fail(rule.countLine, TM_ERR_XML_MISSING_ATTRIBUTE);
  return TM_SUCCESS;
}

// Reads the driver-attention element into the node's block; children
// without attributes are skipped, a later child overwrites an earlier one.
DWORD ReadVkr(const XmlElement& vkr, HmiScoreConfig* node) {
  XmlElement child = vkr.FirstChild();
  if (!child) return Fail(kInvalidChildValue, TM_ERR_XML_MISSING_CHILD);
  if (node->VkrBlock == nullptr) {
    node->VkrBlock = NewHmiRecord<HmiVkrConfig>();
    if (node->VkrBlock == nullptr) return TM_ERR_XML_INIT;
  }
  for (; child; child = child.NextSibling()) {
    g_slots.reading = child;
    if (!g_slots.reading.ReadAttributes()) continue;
    for (const VkrNumber& rule : kVkrNumbers) {
      if (!ReadNumber(g_slots.reading, rule, node->VkrBlock)) {
        return Fail(kParametersAttributeValue, TM_ERR_XML_MISSING_ATTRIBUTE);
      }
    }
  }
  return TM_SUCCESS;
}

std::optional<size_t> LevelIndex(const std::wstring& name) {
  for (size_t i = 0; i < kLevelCount; ++i) {
    if (name == kLevels[i].name) return i;
  }
  return std::nullopt;
}

// The walk's position and what it has found for the current chain node.
struct HmiWalk {
  XmlElement current;
  XmlElement top;  // the root's child whose subtree is being walked
  HmiScoreConfig* node;
  bool fresh = true;
  bool found[kLevelCount] = {};
  bool vkrMet = false;

  bool AnyLevelFound() const {
    for (bool level : found) {
      if (level) return true;
    }
    return false;
  }
  // To the next sibling, else to the top node's next sibling; false when
  // the walk has run out of nodes.
  bool Advance() {
    XmlElement next = current.NextSibling();
    if (!next) {
      next = top.NextSibling();
      if (!next) return false;
      top = next;
    }
    current = next;
    return true;
  }
};

// A `Score` element: closes the node before it (which must hold all four
// levels) and names the node it starts.
DWORD BeginScore(HmiWalk& walk) {
  // A score after the driver-attention one would be taken for it.
  if (walk.vkrMet) return Fail(kInvalidVkrValues, TM_ERR_XML_MISSING_CHILD);
  if (!walk.fresh) {
    for (size_t i = 0; i < kLevelCount; ++i) {
      if (!walk.found[i]) return Fail(kLevels[i].missingLine, TM_ERR_XML_MISSING_ATTRIBUTE);
    }
    auto* node = NewHmiRecord<HmiScoreConfig>();
    if (node == nullptr) return TM_ERR_XML_INIT;
    walk.node->next = node;
    walk.node = node;
    walk.fresh = true;
    for (bool& level : walk.found) level = false;
  }
  g_slots.reading = walk.current;
  std::optional<std::wstring> idd;
  if (g_slots.reading.ReadAttributes()) idd = g_slots.reading.Attribute(L"idd");
  if (!idd) return Fail(kNameNodeAttributeValue, TM_ERR_XML_MISSING_CHILD);
  CopyXmlText(walk.node->idd, idd->c_str());
  walk.current = walk.current.FirstChild();
  return TM_SUCCESS;
}

}  // namespace

const wchar_t* C_ConfigurationManager::LanguageTag(LANGID language) {
  for (const LanguageTagEntry& entry : kLanguageTags) {
    if (entry.language == language) return entry.tag;
  }
  return kDefaultLanguageTag;
}

DWORD C_ConfigurationManager::ParseHMIConfigFile(const wchar_t* fileName, HmiScoreConfig* first) {
  if (first == nullptr) return TM_ERR_MISSING_ARGUMENT;
  return LoadXmlFile(fileName, kDomLoadFailed, kLabelHmi, [this, first](IXMLDOMDocument2* document) {
    SlotsHeld held(document);
    return ParseHMIConfig(first);
  });
}

DWORD C_ConfigurationManager::ParseHMIConfig(HmiScoreConfig* first) {
  if (first == nullptr) return TM_ERR_MISSING_ARGUMENT;
  const wchar_t* tag = LanguageTag(GetUserDefaultLangID());
  first->Liv1 = first->Liv2 = first->Liv3Dx = first->Liv3Sx = nullptr;
  first->VkrBlock = nullptr;
  first->next = nullptr;

  HmiWalk walk{g_slots.root.FirstChild(), {}, first};
  if (!walk.current) return Fail(kInvalidRootValue, TM_ERR_XML_BAD_ROOT);
  walk.top = walk.current;
  for (;;) {
    if (!walk.current) return Fail(kInvalidChildValue, TM_ERR_XML_MISSING_CHILD);
    std::wstring name = walk.current.Name().value_or(std::wstring());
    std::optional<size_t> level = LevelIndex(name);
    DWORD result = TM_SUCCESS;
    if (name == kScore) {
      result = BeginScore(walk);
    } else if (level) {
      // Levels and the driver-attention gauge never share a node.
      if (walk.vkrMet) return Fail(kInvalidVkrValues, TM_ERR_XML_MISSING_CHILD);
      result = ReadLevel(*this, walk.current, kLevels[*level], walk.node, tag);
      walk.found[*level] = true;
      if (result == TM_SUCCESS && !walk.Advance()) break;
    } else if (name == kVkr) {
      if (walk.AnyLevelFound()) return Fail(kInvalidVkrValues, TM_ERR_XML_MISSING_CHILD);
      result = ReadVkr(walk.current, walk.node);
      walk.vkrMet = true;
      if (result == TM_SUCCESS && !walk.Advance()) break;
    } else {
      break;  // the language section, or any other node, ends the walk
    }
    if (result != TM_SUCCESS) return result;
    if (walk.AnyLevelFound()) walk.fresh = false;
  }
  if (!walk.vkrMet) return Fail(kInvalidVkrValues, TM_ERR_XML_MISSING_CHILD);
  return TM_SUCCESS;
}

void C_ConfigurationManager::GetMessageText(const wchar_t* tag, const wchar_t* id, wchar_t* output) {
  // The identifier is compared in code, never placed in an expression; one
  // holding a quote could not have matched, and still does not.
  bool plainTag = tag != nullptr && *tag != L'\0';
  for (const wchar_t* c = tag; plainTag && *c != L'\0'; ++c) {
    plainTag = (*c >= L'A' && *c <= L'Z') || (*c >= L'a' && *c <= L'z') || (*c >= L'0' && *c <= L'9') || *c == L'_';
  }
  if (plainTag && id != nullptr && output != nullptr && std::wcschr(id, L'"') == nullptr) {
    std::wstring path = std::wstring(kLanguagePath) + tag;
    XmlElement language = XmlElement::DocumentOf(g_slots.document).SelectSingleNode(path.c_str());
    for (XmlElement text = language.FirstChild(); text; text = text.NextSibling()) {
      if (text.Name() != std::wstring(kTextElement) || !text.ReadAttributes() || text.Attribute(L"id") != id) {
        continue;
      }
      CopyXmlText(output, kHmiDescriptionChars, text.Text().c_str());
      return;
    }
  }
  OutputDebugStringW(kMessageTextException);
}

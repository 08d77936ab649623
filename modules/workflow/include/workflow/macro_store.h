// The reply-form (macro) definitions of the workflow module: the records of
// a macro's fields, its texts per language and its prefills, the
// process-wide store that downloads them one item at a time over channel 14
// and follows the unit's change notices, and the field values with their
// wire encoding, numbers and texts.
//
// Threads: ReadInfo runs on the channel layer's channel-14 thread, tick,
// the lookups and the value operations on the workflow UI thread. The
// store's lock guards every table, pending list, the state and the wait
// counter. Lookups hand out shared ownership of const records: a purge,
// replacement or new download drops the store's reference only, never the
// object a caller still holds.
#pragma once

#include <framelink/cmux.h>
#include <panelwire/comm_protocol_readable_base.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace MMI {

class CommProtocol;
class Model;

enum MacroFieldType : uint8_t {
  MACRO_FIELD_NUMBER = 1,
  MACRO_FIELD_TEXT = 2,
  MACRO_FIELD_DIGITS = 3,
  MACRO_FIELD_DATE = 4,
  MACRO_FIELD_TIME = 5,
  MACRO_FIELD_DATETIME = 6,
  MACRO_FIELD_LABEL = 7,
  MACRO_FIELD_CHOICE = 8,
  MACRO_FIELD_FOURBYTES = 9,
  MACRO_FIELD_CHECK = 10,
};

enum MacroDefaultSource : uint8_t {
  MACRO_DEFAULT_NONE = 0,
  MACRO_DEFAULT_MINIMUM = 1,
  MACRO_DEFAULT_MAXIMUM = 2,
  MACRO_DEFAULT_NOW = 3,
  MACRO_DEFAULT_ODOMETER = 4,
  MACRO_DEFAULT_FUEL = 5,
  MACRO_DEFAULT_TRAILER1 = 6,
  MACRO_DEFAULT_TRAILER2 = 7,
  MACRO_DEFAULT_TRAILER1_TEMP = 8,
  MACRO_DEFAULT_TRAILER2_TEMP = 9,
};

enum MacroDownloadState : int32_t {
  MACRO_STATE_IDLE = 0,
  MACRO_STATE_LIST = 1,         // "?A" asked
  MACRO_STATE_FIELDS = 2,       // "?B" asked
  MACRO_STATE_TEXT_LIST = 3,    // "?D" asked
  MACRO_STATE_TEXT = 4,         // "?E" asked
  MACRO_STATE_PREFILL_LIST = 5, // "?G" asked
  MACRO_STATE_PREFILL = 6,      // "?H" asked
  MACRO_STATE_COMPLETE = 7,
};

struct MacroFieldDefinition {
  uint8_t id = 0;
  uint8_t lengths = 0;  // high nibble: entry length; low nibble: value delimiting
  MacroFieldType type{};
  uint8_t displayMode = 0;
  uint8_t align = 0;
  bool required = false;
  MacroDefaultSource defaultSource{};
  uint8_t decimals = 0;  // decimals (1), format index (4, 5, 6), parameter (7)
  int32_t minimum = 0;
  int32_t maximum = 0;
};

struct MacroDefinition {
  uint8_t number = 0;  // bit 7: reply macro
  uint8_t version = 0;
  uint8_t attributes = 0;
  std::vector<uint8_t> applications;
  std::map<uint8_t, MacroFieldDefinition> fields;

  bool getField(uint8_t id, MacroFieldDefinition& out) const;
  // The n-th field in ascending id order.
  bool getFieldAt(int n, MacroFieldDefinition& out) const;
};

struct MacroTextSegment {
  int16_t x = 0;
  int16_t width = 0;
  std::wstring text;
};

struct MacroFieldText {
  std::wstring text;
  int16_t code = static_cast<int16_t>(0xFFFF);  // 0xFFFF: none
};

struct MacroFieldPosition {
  int16_t x = 0;
  int16_t line = 0;
  int16_t width = 0;
};

struct MacroTextDefinition {
  uint8_t number = 0;
  uint8_t version = 0;
  uint8_t textVersion = 0;
  std::wstring language;
  std::wstring name;
  std::vector<std::vector<MacroTextSegment>> lines;
  std::vector<MacroFieldText> fieldTexts;
  std::map<int32_t, MacroFieldPosition> positions;

  bool getFieldPosition(int32_t id, MacroFieldPosition& out) const;
};

// The texts of one language, by number × 256 + version. Not locked: the
// store's lock guards it.
class MacroTextStore {
 public:
  explicit MacroTextStore(std::wstring language) : language(std::move(language)) {}

  // Files the definition under its key with this store's language; true
  // when it replaced a held one.
  bool addDefinition(std::shared_ptr<MacroTextDefinition> definition);
  std::shared_ptr<const MacroTextDefinition> find(uint32_t key) const;
  bool remove(uint32_t key);
  // Removes the texts of the macro version when they have that text version.
  void removeMacroTexts(uint8_t number, uint8_t version, uint8_t textVersion);
  void clear() { definitions.clear(); }

  std::wstring language;
  std::map<uint32_t, std::shared_ptr<const MacroTextDefinition>> definitions;
};

struct MacroPrefill {
  uint8_t forwardNumber = 0;
  uint8_t replyNumber = 0;  // bit 7 always set
  uint8_t prefillVersion = 0;
  uint8_t forwardVersion = 0;
  uint8_t replyVersion = 0;
  uint32_t key = 0;  // forward number × 256 + reply number
  std::map<int32_t, int32_t> sources;  // reply field id -> received field id

  // The source field of the reply field, -1 when none.
  int32_t getSource(int32_t replyFieldId) const;
};

struct MacroListEntry {
  uint8_t b0 = 0;
  uint8_t b1 = 0;
  uint8_t b2 = 0;
  uint8_t b3 = 0;
  uint32_t key = 0;
};

struct MacroLookup {
  std::shared_ptr<const MacroDefinition> definition;
  std::shared_ptr<const MacroTextDefinition> texts;
};

struct MacroFieldValue {
  int16_t x = 0;
  int16_t line = 0;
  int16_t width = 0;
  uint16_t zone = 0;  // received with a date-and-time value
  int32_t number = 0;
  std::wstring text;
  MacroFieldDefinition definition;

  bool isEmpty() const { return text.empty() && number == 0; }
};

class MacroFieldValues {
 public:
  bool get(int32_t id, MacroFieldValue& out) const;
  void set(int32_t id, const MacroFieldValue& value) { values[id] = value; }

  std::map<int32_t, MacroFieldValue> values;
};

class MacroDefinitionStore : public CommProtocolReadableBase {
 public:
  static constexpr uint16_t kRequestAll = 0x413F;               // "?A"
  static constexpr uint16_t kMacroList = 0x4121;                // "!A"
  static constexpr uint16_t kRequestFieldDefinition = 0x423F;   // "?B"
  static constexpr uint16_t kFieldDefinition = 0x4221;          // "!B"
  static constexpr uint16_t kMacroChanged = 0x4324;             // "$C"
  static constexpr uint16_t kRequestTextList = 0x443F;          // "?D"
  static constexpr uint16_t kTextList = 0x4421;                 // "!D"
  static constexpr uint16_t kRequestTextDefinition = 0x453F;    // "?E"
  static constexpr uint16_t kTextDefinition = 0x4521;           // "!E"
  static constexpr uint16_t kTextChanged = 0x4624;              // "$F"
  static constexpr uint16_t kRequestPrefillList = 0x473F;       // "?G"
  static constexpr uint16_t kPrefillList = 0x4721;              // "!G"
  static constexpr uint16_t kRequestPrefill = 0x483F;           // "?H"
  static constexpr uint16_t kPrefill = 0x4821;                  // "!H"
  static constexpr uint16_t kPrefillChanged = 0x4924;           // "$I"
  static constexpr uint16_t kResult = 0x4021;                   // "!@"
  // 2002-01-01 00:00:00 in the model's ticks.
  static constexpr uint64_t kBaseTicks = 631454400000000000ULL;

  // Built on the first call; lives as long as the process.
  static MacroDefinitionStore* getInstance();
  ~MacroDefinitionStore() override;

  LONG ReadInfo(const TAVRIS::CMuxInfo& info) override;

  void openChannel();
  void closeChannel();
  // One step of the download, once a second.
  void tick();
  bool isComplete();

  bool findFormMacro(uint8_t number, uint8_t version, MacroLookup& out);
  bool findReplyMacro(uint8_t number, uint8_t version, MacroLookup& out);
  bool findPrefills(uint8_t forwardNumber, uint8_t forwardVersion,
                    std::vector<std::shared_ptr<const MacroPrefill>>& out);
  void clearAll();

  // ---- requests of the download ----
  void requestAll();
  void requestNextFieldDefinition();
  void requestTextDefinitions();
  void requestNextTextDefinition();
  void requestPrefills();
  void requestNextPrefill();
  void sendResult(uint8_t result);

  // ---- field values ----
  bool formatFieldValue(const MacroTextDefinition* texts, MacroFieldValue& value);
  bool parseFieldValue(const MacroTextDefinition* texts, MacroFieldValue& value);
  bool decodeFieldValues(const MacroDefinition* definition, const MacroTextDefinition* texts, const uint8_t* data,
                         int length, int start, MacroFieldValues* out);
  int encodedFieldValuesLength(const MacroDefinition* definition, const MacroTextDefinition* texts,
                               const MacroFieldValues* values);
  int encodeFieldValues(const MacroDefinition* definition, const MacroTextDefinition* texts,
                        const MacroFieldValues* values, uint8_t* buffer, int start);
  bool buildInitialValues(const MacroDefinition* definition, const MacroTextDefinition* texts,
                          const MacroPrefill* prefill, const MacroFieldValues* received, MacroFieldValues* out);

  // The language list of a language file (its first line, split at ";"),
  // or the built-in list when the file is missing or the line empty.
  static std::vector<std::wstring> readLanguageList(const std::wstring& path);

  // ---- what the download has reached ----
  MacroDownloadState getState();
  int getWaitCounter();
  std::vector<std::wstring> getLanguages();

 private:
  using MacroTable = std::map<uint32_t, std::shared_ptr<const MacroDefinition>>;
  using TextStores = std::map<std::wstring, std::unique_ptr<MacroTextStore>>;
  using EntryList = std::vector<MacroListEntry>;

  MacroDefinitionStore();

  bool findMacro(const MacroTable& table, const TextStores& stores, uint8_t number, uint8_t version,
                 MacroLookup& out);
  MacroTable& tableOf(uint8_t number) { return (number & 0x80) ? replyMacros : formMacros; }
  TextStores& textsOf(uint8_t number) { return (number & 0x80) ? replyTexts : formTexts; }
  MacroTextStore* storeOf(uint8_t number, uint8_t language);
  bool send(uint16_t cmd, const uint8_t* data, uint16_t length, MacroDownloadState state);

  void onMacroList(const uint8_t* data, int length);
  void purgeMacros(MacroTable& table, TextStores& stores);
  void parseFieldDefinition(const uint8_t* data, int length);
  void onTextDefinitionList(const uint8_t* data, int length);
  void parseTextDefinition(const uint8_t* data, int length);
  void onPrefillList(const uint8_t* data, int length);
  void purgePrefills();
  void parsePrefill(const uint8_t* data, int length);
  void onResult(uint8_t result);
  void onMacroChanged(const uint8_t* data);
  void onTextChanged(const uint8_t* data);
  void onPrefillChanged(const uint8_t* data);

  // Binary search by key: the index, or the one's complement of the
  // insertion point when absent.
  static int findEntry(const EntryList& list, uint32_t key);
  static void insertEntry(EntryList& list, const MacroListEntry& entry);

  int encodeValues(const MacroDefinition* definition, const MacroFieldValues* values, uint8_t* buffer, int start);
  const std::wstring& formatOf(const std::vector<std::wstring>& list, uint8_t index) const;
  void applyDefaultSource(const MacroFieldDefinition& field, MacroFieldValue& value);

  std::recursive_mutex lock;
  MacroTable formMacros;
  MacroTable replyMacros;
  TextStores formTexts;
  TextStores replyTexts;
  std::map<uint32_t, std::shared_ptr<const MacroPrefill>> prefills;
  EntryList fieldDefinitionList;
  EntryList textQueryList;
  EntryList textDefinitionList;
  EntryList prefillList;
  std::vector<std::wstring> languages;
  Model* model = nullptr;
  MacroDownloadState state = MACRO_STATE_IDLE;
  int32_t waitCounter = 0;
  CommProtocol* comm = nullptr;
  std::vector<std::wstring> dateTimeFormats;
  std::vector<std::wstring> dateFormats;
  std::vector<std::wstring> timeFormats;
};

}  // namespace MMI

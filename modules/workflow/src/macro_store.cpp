// The macro definition store: tables, lookups and the download over
// channel 14. The field values live in macro_values.cpp.
#include <workflow/macro_store.h>

#include <modules/module_text.h>
#include <panelcore/model.h>
#include <panelwire/comm_protocol.h>
#include <panelwire/mmi_utils.h>

#include <platform/files.h>
#include <platform/format.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>

namespace MMI {

namespace {

constexpr char kCategory[] = "Macros";
constexpr wchar_t kLanguagesFile[] = L"MacroLanguages.txt";
constexpr wchar_t kDefaultLanguages[] = L"--;en;fr;de;nl;es;it;pl;pt;hu;ro;cz;ru;tr";
constexpr EventType kEventError = static_cast<EventType>(1);
constexpr EventType kEventWarning = static_cast<EventType>(2);

// Packs the pair into one number with the version in the low byte, so reply macro 3 (number 0x83 =
// 131) version 1 gives 131 * 256 + 1 = 33537. Sorting by this key groups the versions of a macro,
// and the key with version 0 is kept for the copy of its newest definition.
uint32_t MacroKey(uint8_t number, uint8_t version) { return number * 256u + version; }

// "R3.1" for a reply macro, "F3.1" for a forward one.
std::string MacroName(uint8_t number, uint8_t version) {
  return hu::ms_format("%c%d.%d", (number & 0x80) ? 'R' : 'F', number & 0x7F, version);
}

char KindLetter(uint8_t number) { return (number & 0x80) ? 'R' : 'F'; }

// The four bytes are kept raw because the requests send them back as their payload. Their meaning
// depends on the list: number and version for macros, plus text version and language for texts, or
// reply, forward and prefill version for prefills. The key is built by the caller, as its layout
// differs too.
MacroListEntry Entry(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3, uint32_t key) {
  MacroListEntry entry;
  entry.b0 = b0;
  entry.b1 = b1;
  entry.b2 = b2;
  entry.b3 = b3;
  entry.key = key;
  return entry;
}

// findEntry does a binary search, so a list filled with push_back has to pass through here before
// it is searched.
void SortByKey(std::vector<MacroListEntry>& list) {
  std::stable_sort(list.begin(), list.end(),
                   [](const MacroListEntry& a, const MacroListEntry& b) { return a.key < b.key; });
}

void PopFront(std::vector<MacroListEntry>& list) {
  if (!list.empty()) list.erase(list.begin());
}

// Empty pieces are kept: "a;;b" gives three pieces and an empty text gives one. Callers depend on
// the positions, since a language is addressed by its index in the list and a tab in a static line
// opens a place for a field even when no text follows it.
std::vector<std::wstring> SplitWide(const std::wstring& text, wchar_t separator) {
  std::vector<std::wstring> pieces(1);
  for (wchar_t c : text) {
    if (c == separator)
      pieces.emplace_back();
    else
      pieces.back().push_back(c);
  }
  return pieces;
}

// Puts a field among the places of a line (the segments after the first),
// kept in ascending x; the field with the largest x drops out when the
// places run out.
void PlaceField(std::vector<MacroTextSegment>& line, int16_t x, int16_t width) {
  // Segment 0 is the text before the first tab and has no place, so a line without a tab can take
  // no field.
  if (line.size() < 2) return;
  const size_t places = line.size() - 1;
  // A place counts as taken once its width is above 0, and taken places are packed at the front,
  // which is why the scan may stop at the first free one.
  size_t taken = 0;
  while (taken < places && line[1 + taken].width > 0) ++taken;
  size_t at = 0;
  while (at < taken && line[1 + at].x < x) ++at;
  // Reached when the places are full and the new field lies right of them all: the new field is
  // then the one that drops out.
  if (at >= places) return;
  // Moves the later places one step right, from the end so that none is overwritten before it is
  // copied. With places at x 30 and 90 and a third one free, a field at x 60 gets at = 1: 90 moves
  // to the third place and 60 takes the second. The texts of the segments stay where they are.
  for (size_t j = std::min(taken, places - 1); j > at; --j) {
    line[1 + j].x = line[j].x;
    line[1 + j].width = line[j].width;
  }
  line[1 + at].x = x;
  line[1 + at].width = width;
}

}  // namespace

// ---- records ----

bool MacroDefinition::getField(uint8_t id, MacroFieldDefinition& out) const {
  auto it = fields.find(id);
  if (it == fields.end()) return false;
  out = it->second;
  return true;
}

bool MacroDefinition::getFieldAt(int n, MacroFieldDefinition& out) const {
  // n counts from 0 in the iteration order of the map, and the range check has to come first
  // because std::next must not run past the end.
  if (n < 0 || static_cast<size_t>(n) >= fields.size()) return false;
  out = std::next(fields.begin(), n)->second;
  return true;
}

bool MacroTextDefinition::getFieldPosition(int32_t id, MacroFieldPosition& out) const {
  // Positions are stored under byte ids, so a negative id can be refused without a search.
  if (id < 0) return false;
  auto it = positions.find(id);
  if (it == positions.end()) return false;
  out = it->second;
  return true;
}

bool MacroTextStore::addDefinition(std::shared_ptr<MacroTextDefinition> definition) {
  // The parser leaves the language unset; the store stamps its own on the definition. A new map
  // slot starts out null, which is how a replacement is told from a first entry, and the caller
  // uses the result for its duplicate warning.
  definition->language = language;
  auto& slot = definitions[MacroKey(definition->number, definition->version)];
  const bool replaced = slot != nullptr;
  slot = std::move(definition);
  return replaced;
}

std::shared_ptr<const MacroTextDefinition> MacroTextStore::find(uint32_t key) const {
  auto it = definitions.find(key);
  return it == definitions.end() ? nullptr : it->second;
}

bool MacroTextStore::remove(uint32_t key) { return definitions.erase(key) > 0; }

void MacroTextStore::removeMacroTexts(uint8_t number, uint8_t version, uint8_t textVersion) {
  // The definition goes only if its text version matches; one with another text version under the
  // same macro key stays.
  auto it = definitions.find(MacroKey(number, version));
  if (it != definitions.end() && it->second->textVersion == textVersion) definitions.erase(it);
}

int32_t MacroPrefill::getSource(int32_t replyFieldId) const {
  auto it = sources.find(replyFieldId);
  // Sources are read from single bytes, 0 to 255, so -1 cannot be mistaken for a real one.
  return it == sources.end() ? -1 : it->second;
}

bool MacroFieldValues::get(int32_t id, MacroFieldValue& out) const {
  auto it = values.find(id);
  if (it == values.end()) return false;
  out = it->second;
  return true;
}

// ---- the store ----

MacroDefinitionStore* MacroDefinitionStore::getInstance() {
  // The instance is created on first use and not deleted, so pointers to it stay valid until the
  // process ends.
  static MacroDefinitionStore* instance = new MacroDefinitionStore();
  return instance;
}

MacroDefinitionStore::MacroDefinitionStore() {
  model = Model::getInstance();
  comm = CommProtocol::getInstance();
  dateTimeFormats = {L"dd-MM-yy HH:mm:ss", L"dd-MM HH:mm", L"MM/dd/yy HH:mm:ss", L"MM/dd HH:mm", L"dd-MM-yy",
                     L"dd-MM",           L"MM/dd/yy",    L"MM/dd",             L"HH:mm:ss",    L"HH:mm"};
  dateFormats = {L"dd-MM-yy", L"dd-MM", L"MM/dd/yy", L"MM/dd"};
  timeFormats = {L"HH:mm:ss", L"HH:mm"};
  // The order of this list is part of the protocol: text messages name a language by its index
  // here. With the built-in list 1 is "en" and 2 is "fr". Entry 0 also serves as the fallback in
  // findMacro.
  languages = readLanguageList(model->GetCustomerFilePath() + kLanguagesFile);
  for (const std::wstring& language : languages) {
    formTexts[language] = std::make_unique<MacroTextStore>(language);
    replyTexts[language] = std::make_unique<MacroTextStore>(language);
  }
}

MacroDefinitionStore::~MacroDefinitionStore() = default;

std::vector<std::wstring> MacroDefinitionStore::readLanguageList(const std::wstring& path) {
  std::wstring line;
  // Just the first line counts, up to the 511 characters that fit the buffer. A missing file or an
  // empty first line leads to the built-in list below, so the result has at least one entry.
  if (FILE* file = hu::fopen(WideToNarrow(path).c_str(), "r")) {
    char buffer[512] = {};
    if (fgets(buffer, sizeof buffer, file) != nullptr) {
      std::string text(buffer);
      const size_t end = text.find('\n');
      if (end != std::string::npos) text.resize(end);
      // The device's text-mode read turned CR LF into LF; ours does not.
      if (!text.empty() && text.back() == '\r') text.pop_back();
      line = NarrowToWide(text);
    }
    fclose(file);
  }
  if (line.empty()) line = kDefaultLanguages;
  return SplitWide(line, L';');
}

void MacroDefinitionStore::openChannel() {
  // Subscribing comes first so that this object is already registered when the channel is told to
  // open; closeChannel runs the two steps in reverse.
  comm->Subscribe(TAVRIS::CMUX_CH_MACROS, this);
  comm->ControlCMux(TAVRIS::CMUX_CH_MACROS, true);
}

void MacroDefinitionStore::closeChannel() {
  comm->ControlCMux(TAVRIS::CMUX_CH_MACROS, false);
  comm->Unsubscribe(TAVRIS::CMUX_CH_MACROS, this);
}

void MacroDefinitionStore::tick() {
  std::lock_guard<std::recursive_mutex> hold(lock);
  // send() loads the counter with 10, so a download that sends no further request for ten ticks
  // falls back to idle and a later tick starts it again from the macro list. A finished download
  // has the counter at 0 and is not timed out.
  if (waitCounter > 0 && --waitCounter == 0) {
    if (state != MACRO_STATE_IDLE) {
      state = MACRO_STATE_IDLE;
      waitCounter = 60;
    }
    return;
  }
  // While this status bit is clear the state is forced to idle, which discards the progress of a
  // running download; once the bit is set, requestAll starts from the beginning.
  if ((model->GetCMuxStatus() & 0x4000) == 0) {
    state = MACRO_STATE_IDLE;
    return;
  }
  if (state == MACRO_STATE_IDLE) requestAll();
}

bool MacroDefinitionStore::isComplete() {
  std::lock_guard<std::recursive_mutex> hold(lock);
  return state == MACRO_STATE_COMPLETE;
}

MacroDownloadState MacroDefinitionStore::getState() {
  std::lock_guard<std::recursive_mutex> hold(lock);
  return state;
}

int MacroDefinitionStore::getWaitCounter() {
  std::lock_guard<std::recursive_mutex> hold(lock);
  return waitCounter;
}

std::vector<std::wstring> MacroDefinitionStore::getLanguages() {
  std::lock_guard<std::recursive_mutex> hold(lock);
  return languages;
}

// Empties the tables but leaves the pending lists alone; those are rebuilt when the new macro and
// prefill lists arrive. The language stores themselves survive, as storeOf and findMacro look them
// up by language.
void MacroDefinitionStore::clearAll() {
  std::lock_guard<std::recursive_mutex> hold(lock);
  for (auto* stores : {&formTexts, &replyTexts})
    for (auto& store : *stores) store.second->clear();
  prefills.clear();
  formMacros.clear();
  replyMacros.clear();
}

bool MacroDefinitionStore::findFormMacro(uint8_t number, uint8_t version, MacroLookup& out) {
  return findMacro(formMacros, formTexts, number, version, out);
}

bool MacroDefinitionStore::findReplyMacro(uint8_t number, uint8_t version, MacroLookup& out) {
  return findMacro(replyMacros, replyTexts, number, version, out);
}

bool MacroDefinitionStore::findMacro(const MacroTable& table, const TextStores& stores, uint8_t number,
                                     uint8_t version, MacroLookup& out) {
  std::lock_guard<std::recursive_mutex> hold(lock);
  // Version 0 hits the copy that parseFieldDefinition keeps of the highest version received, so
  // callers can ask for the current macro without knowing its version.
  auto found = table.find(MacroKey(number, version));
  if (found == table.end()) return false;
  // Set before the texts are looked up, so a false result can still come with a definition: the
  // macro is known but has no texts in either language.
  out.definition = found->second;
  out.texts = nullptr;
  // The language is read at each lookup, so a change of the display language takes effect without
  // a new download.
  auto store = stores.find(model->getLanguageCode());
  if (store == stores.end()) return false;
  // The definition's own version, so that version 0 finds the current texts.
  const uint32_t key = MacroKey(number, found->second->version);
  out.texts = store->second->find(key);
  if (out.texts) return true;
  if (languages.empty()) return false;
  // Second try with the first language of the list, for macros that have no texts in the current
  // one.
  auto fallback = stores.find(languages[0]);
  if (fallback == stores.end()) return false;
  out.texts = fallback->second->find(key);
  return out.texts != nullptr;
}

bool MacroDefinitionStore::findPrefills(uint8_t forwardNumber, uint8_t forwardVersion,
                                        std::vector<std::shared_ptr<const MacroPrefill>>& out) {
  std::lock_guard<std::recursive_mutex> hold(lock);
  out.clear();
  // A scan is needed because the map key holds the two macro numbers but no versions. The result
  // is true even when nothing matches, so callers have to look at the size of out.
  for (const auto& entry : prefills)
    if (entry.second->forwardNumber == forwardNumber && entry.second->forwardVersion == forwardVersion)
      out.push_back(entry.second);
  return true;
}

MacroTextStore* MacroDefinitionStore::storeOf(uint8_t number, uint8_t language) {
  // The language byte comes from the wire and is checked before it indexes the list; callers must
  // expect nullptr for a language number the list does not have.
  if (language >= languages.size()) return nullptr;
  TextStores& stores = textsOf(number);
  auto it = stores.find(languages[language]);
  return it == stores.end() ? nullptr : it->second.get();
}

// ---- pending lists ----

int MacroDefinitionStore::findEntry(const EntryList& list, uint32_t key) {
  // Binary search, so the list must be in ascending key order. A miss returns the complement of
  // the insert position, which is negative even for position 0. For keys 10, 20, 30 and a search
  // for 25, low ends at 2 and the result is ~2 = -3; insertEntry turns that back into 2 and
  // inserts before 30.
  int low = 0;
  int high = static_cast<int>(list.size()) - 1;
  while (low <= high) {
    const int middle = low + (high - low) / 2;
    if (list[middle].key == key) return middle;
    if (list[middle].key < key)
      low = middle + 1;
    else
      high = middle - 1;
  }
  return ~low;
}

void MacroDefinitionStore::insertEntry(EntryList& list, const MacroListEntry& entry) {
  // Keeps the list sorted and the keys unique: a second announcement under the same key overwrites
  // the waiting entry instead of causing a second request.
  const int at = findEntry(list, entry.key);
  if (at >= 0)
    list[at] = entry;
  else
    list.insert(list.begin() + ~at, entry);
}

// ---- requests ----

bool MacroDefinitionStore::send(uint16_t cmd, const uint8_t* data, uint16_t length, MacroDownloadState next) {
  // Common exit of the download requests. The data usually points at an array on the caller's
  // stack, so it is valid only until this call returns.
  TAVRIS::CMuxInfo info{};
  info.ch = TAVRIS::CMUX_CH_MACROS;
  info.cmd = cmd;
  info.length = length;
  info.pData = const_cast<uint8_t*>(data);
  // State and counter change only after a successful send, because onResult uses the state to
  // decide which request was answered.
  if (comm->SendCMux(info) < 0) return false;
  state = next;
  waitCounter = 10;
  return true;
}

void MacroDefinitionStore::requestAll() {
  std::lock_guard<std::recursive_mutex> hold(lock);
  // The tables are emptied before the request goes out, so lookups fail until the definitions have
  // come in again. The lock is recursive because this call, like the other request steps, takes it
  // again while a caller already holds it.
  clearAll();
  model->AddLog(kCategory, "Request for all macros");
  send(kRequestAll, nullptr, 0, MACRO_STATE_LIST);
}

void MacroDefinitionStore::requestNextFieldDefinition() {
  std::lock_guard<std::recursive_mutex> hold(lock);
  // The download is a chain of steps that hand over when their list is empty: field definitions,
  // then for each macro its text list and the texts named there, then the prefill list and the
  // prefills. One request is outstanding at a time, and the answer to it triggers the next.
  if (fieldDefinitionList.empty()) return requestTextDefinitions();
  // The entry stays at the head while its request is under way; it is removed when the answer or a
  // result message arrives.
  const MacroListEntry& entry = fieldDefinitionList.front();
  model->AddLog(kCategory, "Request next field definition for macro %c%d.%d", KindLetter(entry.b0), entry.b0 & 0x7F,
                entry.b1);
  const uint8_t payload[2] = {entry.b0, entry.b1};
  send(kRequestFieldDefinition, payload, 2, MACRO_STATE_FIELDS);
}

void MacroDefinitionStore::requestTextDefinitions() {
  std::lock_guard<std::recursive_mutex> hold(lock);
  if (textQueryList.empty()) return requestPrefills();
  const MacroListEntry& entry = textQueryList.front();
  model->AddLog(kCategory, "Request Text definitions for macro %c%d.%d", KindLetter(entry.b0), entry.b0 & 0x7F,
                entry.b1);
  const uint8_t payload[2] = {entry.b0, entry.b1};
  send(kRequestTextList, payload, 2, MACRO_STATE_TEXT_LIST);
}

void MacroDefinitionStore::requestNextTextDefinition() {
  std::lock_guard<std::recursive_mutex> hold(lock);
  if (textDefinitionList.empty()) {
    // Macros announced while texts were loading go first, so their field definitions are fetched
    // before the remaining text lists.
    if (!fieldDefinitionList.empty()) return requestNextFieldDefinition();
    return requestTextDefinitions();
  }
  const MacroListEntry& entry = textDefinitionList.front();
  model->AddLog(kCategory, "Request next Text definition for macro %c%d.%d, lang=%d.%d", KindLetter(entry.b0),
                entry.b0 & 0x7F, entry.b1, entry.b3, entry.b2);
  const uint8_t payload[4] = {entry.b0, entry.b1, entry.b2, entry.b3};
  send(kRequestTextDefinition, payload, 4, MACRO_STATE_TEXT);
}

void MacroDefinitionStore::requestPrefills() {
  std::lock_guard<std::recursive_mutex> hold(lock);
  model->AddLog(kCategory, "Request prefilled definitions");
  send(kRequestPrefillList, nullptr, 0, MACRO_STATE_PREFILL_LIST);
}

void MacroDefinitionStore::requestNextPrefill() {
  std::lock_guard<std::recursive_mutex> hold(lock);
  if (prefillList.empty()) {
    // Changes reported during the prefill phase may have refilled the earlier lists. They are
    // worked off here before the download counts as complete; the chain then asks for the prefill
    // list again on its way back.
    if (!fieldDefinitionList.empty()) return requestNextFieldDefinition();
    if (!textQueryList.empty()) return requestTextDefinitions();
    state = MACRO_STATE_COMPLETE;
    // Without this reset the counter left by the last request would run out in tick(), set the
    // state to idle and start the whole download again.
    waitCounter = 0;
    return;
  }
  const MacroListEntry& entry = prefillList.front();
  model->AddLog(kCategory, "Request prefilled definition retMacro=%d, fwdMacro=%d, version=%d", entry.b0 & 0x7F,
                entry.b1, entry.b2);
  const uint8_t payload[3] = {entry.b0, entry.b1, entry.b2};
  send(kRequestPrefill, payload, 3, MACRO_STATE_PREFILL);
}

// Acknowledges a change message. It bypasses send() because no answer is awaited: the state and
// the counter of a running download must stay as they are.
void MacroDefinitionStore::sendResult(uint8_t result) {
  TAVRIS::CMuxInfo info{};
  info.ch = TAVRIS::CMUX_CH_MACROS;
  info.cmd = kResult;
  info.length = 1;
  info.pData = &result;
  comm->SendCMux(info);
}

// ---- received messages ----

LONG MacroDefinitionStore::ReadInfo(const TAVRIS::CMuxInfo& info) {
  if (info.cmd == TAVRIS::CMUX_CMD_CHANNEL_OPENED) {
    std::lock_guard<std::recursive_mutex> hold(lock);
    state = MACRO_STATE_IDLE;
    // With the counter at 1 the next tick just counts it down and returns, so the macro list is
    // requested on the tick after that at the earliest.
    waitCounter = 1;
    return 0;
  }
  if (info.cmd == TAVRIS::CMUX_CMD_CHANNEL_CLOSED) {
    comm->ControlCMux(TAVRIS::CMUX_CH_MACROS, true);
    return 0;
  }
  // The remaining messages carry a payload; the handlers below read from data without testing for
  // null.
  if (info.pData == nullptr || info.length == 0) return 0;
  const uint8_t* data = info.pData;
  const int length = info.length;
  std::lock_guard<std::recursive_mutex> hold(lock);
  switch (info.cmd) {
    case kResult:
      if (length == 1) onResult(data[0]);
      break;
    case kMacroList:
      onMacroList(data, length);
      break;
    case kFieldDefinition:
      // The parser only stores what it received. The next request is issued from here, so an
      // answer whose contents were rejected does not stop the chain.
      parseFieldDefinition(data, length);
      requestNextFieldDefinition();
      break;
    case kMacroChanged:
      // The three change handlers read fixed offsets without checks of their own, so the exact
      // length has to be tested here.
      if (length == 3) onMacroChanged(data);
      break;
    case kTextChanged:
      if (length == 5) onTextChanged(data);
      break;
    case kPrefillChanged:
      if (length == 4) onPrefillChanged(data);
      break;
    case kTextList:
      onTextDefinitionList(data, length);
      break;
    case kTextDefinition:
      parseTextDefinition(data, length);
      requestNextTextDefinition();
      break;
    case kPrefillList:
      onPrefillList(data, length);
      break;
    case kPrefill:
      parsePrefill(data, length);
      requestNextPrefill();
      break;
    default:
      break;
  }
  return 0;
}

void MacroDefinitionStore::onMacroList(const uint8_t* data, int length) {
  // Both lists are rebuilt, which also drops changes queued earlier. The text query list takes
  // every listed macro, the field list just those without a definition, so texts are checked again
  // even for macros already held. An odd last byte is ignored.
  fieldDefinitionList.clear();
  textQueryList.clear();
  for (int o = 0; o + 1 < length; o += 2) {
    const MacroListEntry entry = Entry(data[o], data[o + 1], 0, 0, MacroKey(data[o], data[o + 1]));
    textQueryList.push_back(entry);
    if (tableOf(entry.b0).count(entry.key) == 0) fieldDefinitionList.push_back(entry);
  }
  SortByKey(fieldDefinitionList);
  // Has to happen before the purges, which search this list with findEntry.
  SortByKey(textQueryList);
  purgeMacros(replyMacros, replyTexts);
  purgeMacros(formMacros, formTexts);
  requestNextFieldDefinition();
}

// Drops every definition the macro list no longer names, with its texts in
// every language; a version-0 copy is judged by the version it copies.
void MacroDefinitionStore::purgeMacros(MacroTable& table, TextStores& stores) {
  for (auto it = table.begin(); it != table.end();) {
    const uint32_t key = MacroKey(it->second->number, it->second->version);
    if (findEntry(textQueryList, key) >= 0) {
      ++it;
      continue;
    }
    for (auto& store : stores) store.second->remove(key);
    it = table.erase(it);
  }
}

void MacroDefinitionStore::parseFieldDefinition(const uint8_t* data, int length) {
  if (length < 4) return;
  // Layout: number, version, attributes, application count, the applications, a two-byte length,
  // then the field entries. With 2 applications the length is at offset 6 and the first entry at
  // offset 8.
  const int applicationCount = data[3];
  if (6 + applicationCount > length) {
    model->AddLog(kCategory, "Invalid CMux application length: 4+%d+2>%d", applicationCount, length);
    return;
  }
  const int fieldsLength = BytesToInt(data, 4 + applicationCount, 2);
  if (6 + applicationCount + fieldsLength > length) {
    model->AddLog(kCategory, "Invalid CMux fields length: %d+%d>%d", 6 + applicationCount, fieldsLength, length);
    return;
  }
  const uint8_t number = data[0];
  const uint8_t version = data[1];
  const std::string name = MacroName(number, version);
  // Removed before the entries are read, so a bad field further down does not make the chain ask
  // for this macro again. A definition that is not the one at the head leaves the list untouched.
  if (!fieldDefinitionList.empty() && fieldDefinitionList[0].b0 == number && fieldDefinitionList[0].b1 == version)
    PopFront(fieldDefinitionList);

  auto definition = std::make_shared<MacroDefinition>();
  definition->number = number;
  definition->version = version;
  definition->attributes = data[2];
  definition->applications.assign(data + 4, data + 4 + applicationCount);

  int o = 6 + applicationCount;
  // Guarantees that the five bytes common to the field types, o to o + 4, can be read.
  while (o + 4 < length) {
    const uint8_t id = data[o];
    const int type = data[o + 1];
    const int entryLength = data[o + 2] >> 4;
    // The declared length counts from o + 3, so at least 2 is needed to cover the two bytes read
    // below.
    if (entryLength < 2) {
      model->AddEvent(kEventError, kCategory, "Length too small field %d macro %s at ofs %d", id, name.c_str(), o);
      return;
    }
    if (o + 3 + entryLength > length) {
      // The offset is moved past the end on purpose before leaving the loop: it then differs from
      // length and the frame warning below reports it. The fields read so far are kept and the
      // definition is still stored.
      o += 3 + entryLength;
      break;
    }
    MacroFieldDefinition field;
    field.id = id;
    field.type = static_cast<MacroFieldType>(type);
    field.lengths = data[o + 2];
    // One byte holds three settings: bits 0-1 align, bits 2-3 display mode, bit 4 required. 0x16
    // gives align 2, display mode 1 and required.
    field.align = data[o + 3] & 3;
    field.displayMode = (data[o + 3] >> 2) & 3;
    field.required = (data[o + 3] & 0x10) != 0;
    field.defaultSource = static_cast<MacroDefaultSource>(data[o + 4]);
    int layoutEnd;  // where the type's layout ends, from the entry's start
    switch (type) {
      case 1: case 4: case 5: case 6: layoutEnd = 14; break;
      case 2: case 3: case 8: case 9: case 10: layoutEnd = 7; break;
      case 7: layoutEnd = 6; break;
      default:
        model->AddEvent(kEventWarning, kCategory, "Unknown field type %d in macro %s field %d", type, name.c_str(), id);
        // An unknown type has no known layout, so its declared length is used to skip it; known
        // types advance by their layout size.
        o += 3 + entryLength;
        continue;
    }
    // A layout longer than the payload is cut off like an entry whose
    // length runs past it.
    if (o + layoutEnd > length) {
      o += layoutEnd;
      break;
    }
    if (layoutEnd == 14) {
      field.minimum = BytesToInt(data, o + 5, 4);
      field.maximum = BytesToInt(data, o + 9, 4);
      field.decimals = data[o + 13];
      if (type == 1 && field.decimals >= 10) {
        model->AddEvent(kEventWarning, kCategory, std::string("Too many decimal positions {2} in macro {0} field {1}"));
        field.decimals = 0;
      }
      const size_t formats = type == 6 ? dateTimeFormats.size() : type == 4 ? dateFormats.size() : timeFormats.size();
      // For date and time fields this byte is checked against the number of formats of the type,
      // and a value out of range selects the first. A field of type 4 has four formats, so 4
      // becomes 0.
      if (type != 1 && field.decimals >= formats) field.decimals = 0;
      // Both limits 0 means no limits were given, and the widest symmetric range is used instead.
      if (field.minimum == 0 && field.maximum == 0) {
        field.minimum = -2147483647;
        field.maximum = 2147483647;
      }
    } else if (layoutEnd == 7) {
      field.minimum = data[o + 5];
      field.maximum = data[o + 6];
    } else {
      field.decimals = data[o + 5];
    }
    if (type != 8 && type != 9 && type != 10 && field.maximum < field.minimum) {
      model->AddEvent(kEventWarning, kCategory, "Field %d in macro %s max<min (%d<%d)", id, name.c_str(),
                      field.maximum, field.minimum);
      // Raising the maximum keeps the range non-empty: 5 to 3 becomes 5 to 5. Types 8, 9 and 10
      // are exempt and keep their two bytes as received.
      field.maximum = field.minimum;
    }
    // Id 0 and repeated ids are left out, so the first entry with an id wins. The offset still
    // advances, and the following fields are read normally.
    if (id == 0) {
      model->AddEvent(kEventWarning, kCategory, "Invalid field id %d for macro %s at ofs %d", id, name.c_str(), o);
    } else if (definition->fields.count(id) != 0) {
      model->AddEvent(kEventWarning, kCategory, std::string("Duplicate field id {1} for macro {0} at ofs {2}"));
    } else {
      definition->fields[id] = field;
    }
    o += layoutEnd;
  }
  if (o != length)
    model->AddEvent(kEventWarning, kCategory, "Invalid frame length macro %s: expected %d != len %d", name.c_str(), o,
                    length);

  MacroTable& table = tableOf(number);
  const uint32_t key = MacroKey(number, version);
  if (table.count(key) != 0)
    model->AddEvent(kEventWarning, kCategory, "Duplicate fielddefs for macro %s", name.c_str());
  else
    model->AddLog(kCategory, "Added field definition for macro %s", name.c_str());
  table[key] = definition;
  // Maintains the version-0 entry as a copy of the highest version received. If version 2 arrives
  // and then version 1, the copy stays at 2. It keeps its real version number, which findMacro
  // needs to find the matching texts.
  auto& current = table[MacroKey(number, 0)];
  if (current == nullptr || current->version < version) current = std::make_shared<MacroDefinition>(*definition);
}

void MacroDefinitionStore::onTextDefinitionList(const uint8_t* data, int length) {
  textDefinitionList.clear();
  if (length >= 2) {
    const uint8_t number = data[0];
    const uint8_t version = data[1];
    // After number and version come pairs of text version and language. Languages without a store
    // are skipped, so no text is requested that could not be kept.
    if (length >= 4) {
      for (int o = 2; o + 1 < length; o += 2) {
        const uint8_t textVersion = data[o];
        const uint8_t language = data[o + 1];
        MacroTextStore* store = storeOf(number, language);
        if (store != nullptr && store->find(MacroKey(number, version)) == nullptr)
          textDefinitionList.push_back(
              Entry(number, version, textVersion, language, number * 65536u + version * 256u + language));
      }
    }
    SortByKey(textDefinitionList);
    for (auto& store : textsOf(number))
      for (const MacroListEntry& entry : textDefinitionList) store.second->removeMacroTexts(number, version, entry.b2);
  }
  // The head is the macro this list was requested for. It is removed even for an empty list or a
  // result message, otherwise the same request would be repeated.
  PopFront(textQueryList);
  requestNextTextDefinition();
}

void MacroDefinitionStore::parseTextDefinition(const uint8_t* data, int length) {
  if (length < 4 || data[3] >= languages.size()) return;
  const uint8_t number = data[0];
  const uint8_t version = data[1];
  const uint8_t textVersion = data[2];
  const uint8_t language = data[3];
  const std::string name = MacroName(number, version);
  MacroTextStore* store = storeOf(number, language);

  int k = 0;
  while (4 + k < length && data[4 + k] != 0) ++k;
  // k is the name length without its zero. The smallest valid message has 4 header bytes, the name
  // and its zero, and two 2-byte lengths, hence k + 9. For a name of 4 characters the static text
  // length is at offset 9 and the text at 11.
  if (k + 9 > length) {
    model->AddEvent(kEventError, kCategory, "Invalid name length macro language %s.%d v=%d", name.c_str(), language,
                    textVersion);
    return;
  }
  auto definition = std::make_shared<MacroTextDefinition>();
  definition->number = number;
  definition->version = version;
  definition->textVersion = textVersion;
  definition->name = NarrowToWide(std::string(reinterpret_cast<const char*>(data + 4), k));

  const int staticLength = BytesToInt(data, 5 + k, 2);
  // The 3 covers what must follow the static text: the two-byte length of the field texts and the
  // position count.
  if (7 + k + staticLength + 3 > length) {
    model->AddEvent(kEventError, kCategory, "Invalid static text length macro %s language %d.%d", name.c_str(),
                    language, textVersion);
    return;
  }
  if (!textDefinitionList.empty()) {
    const MacroListEntry& head = textDefinitionList.front();
    // All four bytes must match, since the same macro may be waiting in several languages.
    if (head.b0 == number && head.b1 == version && head.b2 == textVersion && head.b3 == language)
      PopFront(textDefinitionList);
  }
  std::vector<std::wstring> pieces;
  SplitToWide('\r', data + 7 + k, staticLength, pieces);
  for (const std::wstring& line : pieces) {
    std::vector<MacroTextSegment> segments;
    // Each tab starts a new segment, and PlaceField later assigns fields to the segments after the
    // first.
    for (std::wstring& piece : SplitWide(line, L'\t')) {
      MacroTextSegment segment;
      segment.text = std::move(piece);
      segments.push_back(std::move(segment));
    }
    definition->lines.push_back(std::move(segments));
  }

  const int textsAt = 7 + k + staticLength;
  const int textsLength = BytesToInt(data, textsAt, 2);
  if (textsAt + 2 + textsLength + 1 > length) {
    model->AddEvent(kEventError, kCategory, "Invalid field text length macro %s language %d.%d", name.c_str(), language,
                    textVersion);
    return;
  }
  SplitToWide('\0', data + textsAt + 2, textsLength, pieces);
  for (const std::wstring& piece : pieces) {
    const size_t tab = piece.find(L'\t');
    MacroFieldText entry;
    // "Yes" followed by a tab and 5 becomes text "Yes" with code 5. Without a tab substr takes the
    // whole piece, and the code keeps its default.
    entry.text = piece.substr(0, tab);
    if (tab != std::wstring::npos) entry.code = static_cast<int16_t>(std::wcstol(piece.c_str() + tab + 1, nullptr, 10));
    definition->fieldTexts.push_back(std::move(entry));
  }

  const int positionsAt = textsAt + 2 + textsLength;
  const int positionCount = data[positionsAt];
  if (positionsAt + 1 + 4 * positionCount > length) {
    model->AddEvent(kEventError, kCategory, "Invalid field text length macro %s language %d.%d", name.c_str(), language,
                    textVersion);
    return;
  }
  for (int i = 0; i < positionCount; ++i) {
    const uint8_t* position = data + positionsAt + 1 + 4 * i;
    MacroFieldPosition place;
    // Columns and lines count from 1 on the wire and from 0 here, and a column is 15 units wide:
    // column 3 with width 4 gives x 30 and width 60. A column or line of 0 comes out negative and
    // is caught below.
    place.x = static_cast<int16_t>((position[2] - 1) * 15);
    place.line = static_cast<int16_t>(position[1] - 1);
    place.width = static_cast<int16_t>(position[3] * 15);
    definition->positions[position[0]] = place;
    if (place.x < 0 || place.line < 0) {
      model->AddLog(kCategory, "Invalid position field %d macro %d.%d %d.%d", position[0], number, version, place.line,
                    place.x);
      continue;
    }
    // A line beyond the static text has no segments to fill; the position itself is still kept in
    // the map for getFieldPosition.
    if (static_cast<size_t>(place.line) < definition->lines.size())
      PlaceField(definition->lines[place.line], place.x, place.width);
  }

  if (store == nullptr) return;
  if (store->addDefinition(definition))
    model->AddEvent(kEventWarning, kCategory, "Duplicate textdefs for macro %d.%d language %s", number, version,
                    WideToNarrow(store->language).c_str());
  model->AddLog(kCategory, "Added text definition for macro %s language %d.%d", name.c_str(), language, textVersion);
}

void MacroDefinitionStore::onPrefillList(const uint8_t* data, int length) {
  prefillList.clear();
  // Triples of reply number, forward number and prefill version. insertEntry sorts them as they
  // come in, as purgePrefills searches this list, and removes repeats.
  for (int o = 0; o + 2 < length; o += 3)
    insertEntry(prefillList, Entry(data[o], data[o + 1], data[o + 2], 0,
                                   data[o] * 65536u + data[o + 1] * 256u + data[o + 2]));
  purgePrefills();
  requestNextPrefill();
}

void MacroDefinitionStore::purgePrefills() {
  for (auto it = prefills.begin(); it != prefills.end();) {
    const MacroPrefill& prefill = *it->second;
    // Rebuilds the key in the layout of the pending list. It includes the prefill version, so a
    // stored prefill is also dropped when the list names just another version of it.
    const uint32_t key = prefill.replyNumber * 65536u + prefill.forwardNumber * 256u + prefill.prefillVersion;
    if (findEntry(prefillList, key) >= 0)
      ++it;
    else
      it = prefills.erase(it);
  }
}

void MacroDefinitionStore::parsePrefill(const uint8_t* data, int length) {
  if (length < 6) return;
  auto prefill = std::make_shared<MacroPrefill>();
  prefill->replyNumber = data[0] | 0x80;
  prefill->forwardNumber = data[1];
  prefill->prefillVersion = data[2];
  prefill->replyVersion = data[3];
  prefill->forwardVersion = data[4];
  // The key names the macro pair without versions, so a newer prefill takes the place of the older
  // one. Forward macro 5 with reply macro 3 gives 5 * 256 + 131 = 1411.
  prefill->key = prefill->forwardNumber * 256u + prefill->replyNumber;
  const std::string name = hu::ms_format("R%d.%d F%d.%d V%d", prefill->replyNumber & 0x7F, prefill->replyVersion,
                                         prefill->forwardNumber, prefill->forwardVersion, prefill->prefillVersion);
  const int pairs = data[5];
  if (6 + 2 * pairs > length) {
    model->AddEvent(kEventError, kCategory, "Invalid prefill %s length", name.c_str());
    return;
  }
  // Compares the received bytes, not the record, because replyNumber has had its top bit set
  // above.
  if (!prefillList.empty() && prefillList[0].b0 == data[0] && prefillList[0].b1 == data[1] &&
      prefillList[0].b2 == data[2])
    PopFront(prefillList);
  // Version 0 is refused because the tables use it for the copy of the newest version. The entry
  // has already left the pending list, so the chain goes on to the next prefill.
  if (prefill->replyVersion == 0 || prefill->forwardVersion == 0) {
    model->AddEvent(kEventError, kCategory, "Invalid prefill %s versions", name.c_str());
    return;
  }
  for (int i = 0; i < pairs; ++i) {
    const int field = data[6 + 2 * i];
    if (prefill->sources.count(field) != 0)
      model->AddEvent(kEventWarning, kCategory, "Duplicate prefill ret=%d fwd=%d field=%d", prefill->replyNumber & 0x7F,
                      prefill->forwardNumber, field);
    // For a repeated reply field the last pair wins; the warning is the only trace of the earlier
    // one.
    prefill->sources[field] = data[7 + 2 * i];
  }
  auto& slot = prefills[prefill->key];
  // The log line must come before the move, as it tests whether the slot already held a prefill.
  model->AddLog(kCategory, slot ? "Replaced prefill %s" : "Added prefill %s", name.c_str());
  slot = std::move(prefill);
}

// A result message in place of data ends the current request without contents. The state tells
// which request that was; its entry is dropped and the chain continues. The result value is logged
// but does not alter the path taken.
void MacroDefinitionStore::onResult(uint8_t result) {
  waitCounter = 0;
  if (result != 0) model->AddLog(kCategory, "State:%d, Response:%d", static_cast<int>(state), result);
  switch (state) {
    case MACRO_STATE_LIST:
      // Handled as an empty macro list, which purges the stored macros with their texts and moves
      // on to the prefills. The null pointer is not read because the length is 0.
      onMacroList(nullptr, 0);
      break;
    case MACRO_STATE_FIELDS:
      PopFront(fieldDefinitionList);
      requestNextFieldDefinition();
      break;
    case MACRO_STATE_TEXT_LIST:
      onTextDefinitionList(nullptr, 0);
      break;
    case MACRO_STATE_TEXT:
      PopFront(textDefinitionList);
      requestNextTextDefinition();
      break;
    case MACRO_STATE_PREFILL_LIST:
      prefillList.clear();
      purgePrefills();
      requestNextPrefill();
      break;
    case MACRO_STATE_PREFILL:
      PopFront(prefillList);
      requestNextPrefill();
      break;
    default:
      break;
  }
}

void MacroDefinitionStore::onMacroChanged(const uint8_t* data) {
  const uint8_t number = data[0];
  const uint8_t version = data[1];
  const uint8_t operation = data[2];
  if (operation == 0) {
    sendResult(tableOf(number).erase(MacroKey(number, version)) > 0 ? 0 : 1);
  } else if (operation == 1 || operation == 2) {
    const MacroListEntry entry = Entry(number, version, 0, 0, MacroKey(number, version));
    // A new or changed macro needs both its fields and its text list, so it is queued twice.
    fieldDefinitionList.push_back(entry);
    textQueryList.push_back(entry);
    sendResult(0);
    // A running download reaches the new entries by itself; starting another request then would
    // put two under way at once. After completion nothing else would fetch them.
    if (state == MACRO_STATE_COMPLETE) requestNextFieldDefinition();
  }
}

void MacroDefinitionStore::onTextChanged(const uint8_t* data) {
  const uint8_t number = data[0];
  const uint8_t version = data[1];
  const uint8_t textVersion = data[2];
  const uint8_t language = data[3];
  const uint8_t operation = data[4];
  if (operation == 0) {
    MacroTextStore* store = storeOf(number, language);
    sendResult(store == nullptr || store->remove(MacroKey(number, version)) ? 1 : 0);
  } else if (operation == 1 || operation == 2) {
    // The key leaves out the text version, so a newer version of a text that is still waiting
    // replaces the older entry and just the newer one is requested.
    insertEntry(textDefinitionList,
                Entry(number, version, textVersion, language, number * 65536u + version * 256u + language));
    sendResult(0);
    if (state == MACRO_STATE_COMPLETE) requestNextTextDefinition();
  }
}

void MacroDefinitionStore::onPrefillChanged(const uint8_t* data) {
  const uint8_t operation = data[3];
  const MacroListEntry entry = Entry(data[0], data[1], data[2], 0, data[0] * 65536u + data[1] * 256u + data[2]);
  if (operation == 0) {
    const int at = findEntry(prefillList, entry.key);
    if (at >= 0) prefillList.erase(prefillList.begin() + at);
    sendResult(at >= 0 ? 0 : 1);
  } else if (operation == 1 || operation == 2) {
    // This key does include the prefill version, so two versions of the same pair wait as separate
    // entries, lower version first.
    insertEntry(prefillList, entry);
    sendResult(0);
    if (state == MACRO_STATE_COMPLETE) requestNextPrefill();
  }
}

}  // namespace MMI

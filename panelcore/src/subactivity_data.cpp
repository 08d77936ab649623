#include <panelcore/subactivity_data.h>

#include <panelcore/language_resources.h>
#include <panelcore/model.h>

#include <platform/win32.h>

#include <cstdio>
#include <optional>

#include "text_utils.h"

namespace MMI {

namespace {

// Lines of the file hold at most 511 bytes.
constexpr size_t kMaxLineBytes = 511;
constexpr int32_t kAllActivities = 15;

int32_t MaskBitOf(DriverInfo::AMain activity) {
  switch (activity) {
    case DriverInfo::AMAIN_REST: return 4;
    case DriverInfo::AMAIN_AVAILABLE: return 2;
    case DriverInfo::AMAIN_WORK: return 1;
    default: return 0;
  }
}

FILE* OpenSubactivityFile(const std::wstring& folder, const std::wstring& language) {
  const std::wstring path = folder + L"subactivities." + language + L".txt";
  return hu::fopen(hu::WideToAcp(path).c_str(), "r");
}

// The next line without its line feed (and a carriage return before it);
// nothing at the end of the file. `tooLong` tells a line over the limit,
// which is read to its end and dropped.
std::optional<std::string> ReadLine(FILE* file, bool& tooLong) {
  std::string line;
  tooLong = false;
  int c = 0;
  bool any = false;
  while ((c = std::fgetc(file)) != EOF) {
    any = true;
    if (c == '\n') break;
    if (line.size() <= kMaxLineBytes) line.push_back(static_cast<char>(c));
  }
  if (!any) return std::nullopt;
  if (c == '\n' && !line.empty() && line.back() == '\r') line.pop_back();
  tooLong = line.size() > kMaxLineBytes;
  return line;
}

std::vector<std::wstring> ReadFileLines(FILE* file) {
  std::vector<std::wstring> lines;
  bool tooLong = false;
  while (std::optional<std::string> bytes = ReadLine(file, tooLong)) {
    if (tooLong) continue;
    std::optional<std::wstring> line = hu::Utf8ToWide(*bytes, hu::Utf8Mode::Strict);
    if (!line) continue;
    if (!line->empty() && (line->front() == 0xFEFF || line->front() == 0xFFFE)) line->erase(0, 1);
    if (!line->empty()) lines.push_back(std::move(*line));
  }
  return lines;
}

SubactivityData::Entry ParseEntry(const std::wstring& line) {
  const std::vector<std::wstring> pieces = SplitText(line, L'=');
  if (pieces.size() == 1) return {kAllActivities, line};
  return {static_cast<int32_t>(_wtol(pieces.front().c_str())), pieces.back()};
}

}  // namespace

SubactivityData::SubactivityData() : list(std::make_shared<std::vector<Entry>>()) {}

void SubactivityData::loadSubactivities() {
  Model* model = Model::getInstance();
  const std::wstring language = model->getLanguageCode();
  const std::wstring folder = model->GetCustomerFilePath();

  std::vector<std::wstring> lines;
  FILE* file = OpenSubactivityFile(folder, language);
  if (!file) file = OpenSubactivityFile(folder, L"---");
  if (file) {
    lines = ReadFileLines(file);
    std::fclose(file);
  } else {
    const LanguageResourceLoader resources(model->GetResourcesFolderPath(), L"Shiftclock", language, L"Hours");
    // Without the text the list is empty: its key is no subactivity, and
    // a name picked here is sent to the unit.
    const std::wstring text = resources.getText(L"lvSubActivities", L"");
    if (!text.empty()) lines = SplitText(text, L';');
  }

  std::vector<Entry> entries;
  for (const std::wstring& line : lines) entries.push_back(ParseEntry(line));
  *list = std::move(entries);  // lists shared by assignment see it too
}

const std::wstring& SubactivityData::getSubactivityName(int index) const {
  static const std::wstring kNone;
  if (index < 0 || static_cast<size_t>(index) >= list->size()) return kNone;
  return (*list)[index].name;
}

const std::map<int, std::wstring>& SubactivityData::getSubactivitiesFor(DriverInfo::AMain activity) const {
  static std::map<int, std::wstring> shared;
  shared.clear();
  const int32_t bit = MaskBitOf(activity);
  for (size_t index = 0; index < list->size(); ++index) {
    if ((*list)[index].mask & bit) shared[static_cast<int>(index)] = (*list)[index].name;
  }
  return shared;
}

}  // namespace MMI

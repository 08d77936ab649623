// The wide registry functions count cbData in UTF-16 bytes, so a caller that
// passes sizeof of a wchar_t buffer lets the layer write (or read) twice the
// buffer. Every registry call of the tree that carries text therefore counts
// with HU_REG_CB(buffer) or goes through hu::RegReadString; this test walks
// the sources and names any call whose count is sizeof of a wide buffer.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string Trim(std::string s) {
  const size_t a = s.find_first_not_of(" \t\r\n");
  const size_t b = s.find_last_not_of(" \t\r\n");
  return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

// The last top-level argument of the call whose '(' is at `open`.
std::string LastArgument(const std::string& text, size_t open) {
  int depth = 0;
  size_t start = open + 1;
  for (size_t i = open; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '(') ++depth;
    if (c == ')' && --depth == 0) return Trim(text.substr(start, i - start));
    if (c == ',' && depth == 1) start = i + 1;
  }
  return {};
}

bool SizeofOfWide(const std::string& expression, const std::set<std::string>& wide) {
  static const std::regex sizeofOf(R"(sizeof\s*\(?\s*(\w+))");
  for (std::sregex_iterator it(expression.begin(), expression.end(), sizeofOf), end; it != end; ++it) {
    if (wide.count((*it)[1].str())) return true;
  }
  return false;
}

// The registry calls of one source text whose byte count is sizeof of a
// wide buffer, directly or through the variable they pass.
std::vector<std::string> WideSizeofCounts(const std::string& text) {
  if (text.find("ValueEx") == std::string::npos && text.find("EnumValue") == std::string::npos) return {};
  static const std::regex wideArray(R"(\b(?:wchar_t|WCHAR|TCHAR)\s+(\w+)\s*\[)");
  static const std::regex call(R"(\bReg(?:QueryValueEx|EnumValue|SetValueEx)W?\s*\()");
  std::set<std::string> wide;
  for (std::sregex_iterator it(text.begin(), text.end(), wideArray), end; it != end; ++it) wide.insert((*it)[1].str());
  std::vector<std::string> found;
  for (std::sregex_iterator it(text.begin(), text.end(), call), end; it != end; ++it) {
    const size_t open = static_cast<size_t>(it->position() + it->length() - 1);
    std::string count = LastArgument(text, open);
    bool bad = SizeofOfWide(count, wide);
    if (!count.empty() && count[0] == '&') count = Trim(count.substr(1));
    if (!bad && std::regex_match(count, std::regex(R"(\w+)"))) {
      // Every value the count variable is given in this file.
      const std::regex assigned("\\b" + count + R"(\s*(?:=|\(|\{)\s*([^;,)}]*))");
      for (std::sregex_iterator a(text.begin(), text.end(), assigned), e; a != e && !bad; ++a)
        bad = SizeofOfWide((*a)[1].str(), wide);
    }
    if (bad) found.push_back(text.substr(static_cast<size_t>(it->position()), 60));
  }
  return found;
}

}  // namespace

TEST(RegistrySources, TheCheckFindsSizeofOfAWideBufferAsTheCount) {
  struct Case {
    const char* source;
    bool flagged;
  } const cases[] = {
      {"wchar_t buf[64]; DWORD size = HU_REG_CB(buf);\n"
       "RegQueryValueExW(k, L\"x\", nullptr, &type, reinterpret_cast<BYTE*>(buf), &size);",
       false},
      {"wchar_t buf[64]; DWORD size = sizeof(buf);\n"
       "RegQueryValueExW(k, L\"x\", nullptr, &type, reinterpret_cast<BYTE*>(buf), &size);",
       true},
      {"WCHAR name[32];\nDWORD chars = 32, cb = sizeof name;\n"
       "RegEnumValue(k, 0, n, &chars, nullptr, &t, (LPBYTE)name, &cb);",
       true},
      {"wchar_t v[8];\nRegSetValueExW(k, L\"v\", 0, REG_SZ, (const BYTE*)v, sizeof(v));", true},
      {"DWORD type = 0, value = 0, size = sizeof value;\n"
       "RegQueryValueExW(key, L\"ComPort\", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);",
       false},
  };
  for (const Case& c : cases) EXPECT_EQ(!WideSizeofCounts(c.source).empty(), c.flagged) << c.source;
}

TEST(RegistrySources, NoCallInTheTreeCountsAWideBufferWithSizeof) {
  const fs::path top = HU_SOURCE_DIR;
  std::vector<std::string> offenders;
  for (auto it = fs::recursive_directory_iterator(top); it != fs::recursive_directory_iterator(); ++it) {
    const std::string name = it->path().filename().string();
    if (it->is_directory() && (name.rfind("build", 0) == 0 || name[0] == '.')) {
      it.disable_recursion_pending();
      continue;
    }
    const std::string ext = it->path().extension().string();
    if (!it->is_regular_file() || (ext != ".cpp" && ext != ".h") || name == "test_registry_sources.cpp") continue;
    std::ifstream in(it->path(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    for (const std::string& call : WideSizeofCounts(s.str()))
      offenders.push_back(fs::relative(it->path(), top).string() + ": " + call);
  }
  for (const std::string& o : offenders) ADD_FAILURE() << o;
}

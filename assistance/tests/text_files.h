// Reading what the program wrote: whole files and counted pieces of text.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace pvntest {

inline std::string ReadText(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

}  // namespace pvntest

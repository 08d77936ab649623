// Test support: XML rows built from attribute lists, so a case names only
// the attribute it changes or drops.
#pragma once

#include <string>
#include <utility>
#include <vector>

using Attributes = std::vector<std::pair<std::string, std::string>>;

// `attributes` with `name` set to `value` (appended when absent).
inline Attributes With(Attributes attributes, const std::string& name, const std::string& value) {
  for (auto& attribute : attributes) {
    if (attribute.first == name) {
      attribute.second = value;
      return attributes;
    }
  }
  attributes.emplace_back(name, value);
  return attributes;
}

// `attributes` without `name`.
inline Attributes Without(Attributes attributes, const std::string& name) {
  std::erase_if(attributes, [&](const auto& attribute) { return attribute.first == name; });
  return attributes;
}

// An empty element carrying the attributes, in their order.
inline std::string Element(const std::string& name, const Attributes& attributes) {
  std::string xml = "<" + name;
  for (const auto& [key, value] : attributes) xml += " " + key + "=\"" + value + "\"";
  return xml + "/>";
}

// An element around `inner`.
inline std::string Wrap(const std::string& name, const std::string& inner, const Attributes& attributes = {}) {
  std::string open = Element(name, attributes);
  open.pop_back();
  open.pop_back();
  return open + ">" + inner + "</" + name + ">";
}

// The customer-file message of the update channel ("$G"): a file name up
// to the first zero byte, then optionally the file's text. Decoded here,
// apart from the home logic, so that a name can never leave the customer
// folder. Plain functions; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace MMI::landing {

struct CustomerFileMessage {
  std::wstring name;                  // a plain file name (checked)
  bool hasText = false;               // false: delete the file
  std::optional<std::string> stored;  // the bytes to store; none for ill-formed UTF-8
};

// Nothing when the name is not a plain file name (empty, a path, a drive,
// "..", a control character).
std::optional<CustomerFileMessage> ParseCustomerFile(std::string_view payload);

}  // namespace MMI::landing

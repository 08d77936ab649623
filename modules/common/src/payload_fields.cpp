// Payload fields; see <modules/payload_fields.h>.
#include <modules/payload_fields.h>

#include <cctype>
#include <cstring>
#include <limits>

// Cuts a comma-separated payload into text fields and reads whole numbers from such texts. The
// payload ends at its first zero byte or at length. Empty fields are dropped, so "a,,b," gives two
// fields and later ones move up.
int SplitPayloadFields(const uint8_t* payload, int length, std::vector<std::string>& fields) {
  fields.clear();
  if (payload == nullptr || length <= 0) return 0;
  const void* zero = std::memchr(payload, 0, static_cast<size_t>(length));
  const auto* begin = reinterpret_cast<const char*>(payload);
  const char* end = zero ? static_cast<const char*>(zero) : begin + length;
  std::string field;
  for (const char* p = begin; p != end; ++p) {
    if (*p != ',') {
      field.push_back(*p);
    } else if (!field.empty()) {
      fields.push_back(std::move(field));
      // A moved-from string has no guaranteed content, so it is emptied before reuse.
      field.clear();
    }
  }
  if (!field.empty()) fields.push_back(std::move(field));
  return static_cast<int>(fields.size());
}

int32_t StringToInt(const std::string& text) {
  size_t k = 0;
  while (k < text.size() && std::isspace(static_cast<unsigned char>(text[k]))) ++k;
  bool negative = false;
  if (k < text.size() && (text[k] == '+' || text[k] == '-')) negative = text[k++] == '-';
  int64_t value = 0;
  // One above the largest int32_t, so that -2147483648 can still be reached. Capping after each
  // digit keeps long inputs from overflowing, and a positive value is cut to 2147483647 at the
  // end.
  constexpr int64_t kMax = int64_t{std::numeric_limits<int32_t>::max()} + 1;
  for (; k < text.size() && text[k] >= '0' && text[k] <= '9'; ++k) {
    value = value * 10 + (text[k] - '0');
    if (value > kMax) value = kMax;
  }
  if (negative) value = -value;
  if (value > std::numeric_limits<int32_t>::max()) value = std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(value);
}

// Splitting of the comma-separated channel payloads and their numbers.
#include <modules/payload_fields.h>

#include <gtest/gtest.h>

namespace {

TEST(PayloadFields, EmptyFieldsAreNotCountedAndTheTextEndsAtZero) {
  struct Row {
    std::string bytes;
    std::vector<std::string> fields;
  };
  // Only fields with at least one byte come back, with their spaces kept. The fifth row needs its
  // explicit length of 6, since a plain literal would end at the zero byte; the "3" behind that
  // byte must not appear.
  const Row rows[] = {
      {"1,3,", {"1", "3"}},
      {"2,,15", {"2", "15"}},
      {",,,", {}},
      {"", {}},
      {std::string("1,2\0,3", 6), {"1", "2"}},
      {" 1 , x", {" 1 ", " x"}},
  };
  for (const Row& r : rows) {
    // The leftover entry shows that a split replaces the vector's contents, even when it finds no
    // field.
    std::vector<std::string> fields{"stale"};
    const int count =
        SplitPayloadFields(reinterpret_cast<const uint8_t*>(r.bytes.data()), static_cast<int>(r.bytes.size()), fields);
    EXPECT_EQ(count, static_cast<int>(r.fields.size())) << r.bytes;
    EXPECT_EQ(fields, r.fields) << r.bytes;
  }
}

TEST(PayloadFields, StringToIntReadsLikeAtoi) {
  struct Row {
    const char* text;
    int32_t value;
  };
  // 99999999999 does not fit in 32 bits and must clamp to INT32_MAX, not wrap.
  const Row rows[] = {{"15", 15},   {"  -42x", -42},          {"+7", 7},        {"x1", 0},
                      {"", 0},      {"99999999999", INT32_MAX}, {"-2147483648", INT32_MIN}};
  for (const Row& r : rows) EXPECT_EQ(StringToInt(r.text), r.value) << r.text;
}

}  // namespace

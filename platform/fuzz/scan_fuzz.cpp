// The Microsoft scanf meanings with the fixed formats the system reads,
// on any input. Every text field gets a buffer of exactly the size its
// width allows (the sanitizer sees one character more); an answer is never
// above the fields of the format; and on ASCII input the narrow and the wide
// form read the same fields.
#include <platform/format.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

enum Kind { kNone, kI8, kI16, kI32, kI64, kPtr, kF32, kF64, kNarrow, kWide };

struct Field {
  Kind kind;
  size_t chars = 0;  // text fields: characters the buffer holds
};

// One format, with what its pointers are in the narrow and in the wide form
// (%s follows the format's width, %S the other one, %hs/%ls stay put).
struct Row {
  const char* format;
  Field narrow[4];
  Field wide[4];
};

const Row kRows[] = {
    {"%d", {{kI32}}, {{kI32}}},
    {"%u,%x", {{kI32}, {kI32}}, {{kI32}, {kI32}}},
    {"%I64u %I64d", {{kI64}, {kI64}}, {{kI64}, {kI64}}},
    {"%lf %Lg", {{kF64}, {kF64}}, {{kF64}, {kF64}}},
    {"%f;%e", {{kF32}, {kF32}}, {{kF32}, {kF32}}},
    {"%8s", {{kNarrow, 9}}, {{kWide, 9}}},
    {"%4c", {{kNarrow, 4}}, {{kWide, 4}}},
    {"%15[^,;],%3[0-9]", {{kNarrow, 16}, {kNarrow, 4}}, {{kWide, 16}, {kWide, 4}}},
    {"%*d %hd %hhu", {{kI16}, {kI8}}, {{kI16}, {kI8}}},
    {"%i %o %X", {{kI32}, {kI32}, {kI32}}, {{kI32}, {kI32}, {kI32}}},
    {"%6S|%2C", {{kWide, 7}, {kWide, 2}}, {{kNarrow, 7}, {kNarrow, 2}}},
    {"%ld %lu %li", {{kI32}, {kI32}, {kI32}}, {{kI32}, {kI32}, {kI32}}},
    {"%9[a-fA-F]%c", {{kNarrow, 10}, {kNarrow, 1}}, {{kWide, 10}, {kWide, 1}}},
    {"%Iu %zu %p", {{kPtr}, {kPtr}, {kPtr}}, {{kPtr}, {kPtr}, {kPtr}}},
    {"%3hs %3ls", {{kNarrow, 4}, {kWide, 4}}, {{kNarrow, 4}, {kWide, 4}}},
    {"%2d.%2d.%4d %d", {{kI32}, {kI32}, {kI32}, {kI32}}, {{kI32}, {kI32}, {kI32}, {kI32}}},
    {"%%%5[^%]%%", {{kNarrow, 6}}, {{kWide, 6}}},
};

size_t Bytes(const Field& f) {
  switch (f.kind) {
    case kI8: return 1;
    case kI16: return 2;
    case kI32: case kF32: return 4;
    case kI64: case kF64: return 8;
    case kPtr: return sizeof(void*);
    case kNarrow: return f.chars;
    case kWide: return f.chars * sizeof(wchar_t);
    case kNone: return 0;
  }
  return 0;
}

// Separate heap blocks of exact sizes, filled with a pattern first.
struct Targets {
  explicit Targets(const Field* fields) {
    for (int i = 0; i < 4 && fields[i].kind != kNone; ++i) {
      blocks.emplace_back(Bytes(fields[i]), 0xA5);
      kinds.push_back(fields[i]);
    }
  }
  void* At(size_t i) { return i < blocks.size() ? blocks[i].data() : nullptr; }
  // A field's value as code points or bytes, for comparing both forms.
  std::vector<uint32_t> Value(size_t i) const {
    std::vector<uint32_t> out;
    const Field& f = kinds[i];
    if (f.kind == kWide) {
      for (size_t k = 0; k < f.chars; ++k) {
        wchar_t c;
        std::memcpy(&c, blocks[i].data() + k * sizeof(wchar_t), sizeof c);
        out.push_back(static_cast<uint32_t>(c));
      }
    } else if (f.kind == kNarrow) {
      for (uint8_t b : blocks[i]) out.push_back(b == 0xA5 ? 0xA5A5A5A5u : b);
    } else {
      for (uint8_t b : blocks[i]) out.push_back(b);
    }
    return out;
  }
  std::vector<std::vector<uint8_t>> blocks;
  std::vector<Field> kinds;
};

template <class C>
int Call(const C* input, const C* format, Targets& t) {
  if constexpr (sizeof(C) == 1) {
    return hu::ms_sscanf(input, format, t.At(0), t.At(1), t.At(2), t.At(3));
  } else {
    return hu::ms_swscanf(input, format, t.At(0), t.At(1), t.At(2), t.At(3));
  }
}

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const Row& row = kRows[data[0] % std::size(kRows)];
  const bool wideCodes = data[0] & 0x80;  // wide input of any code points
  std::string narrow(reinterpret_cast<const char*>(data + 1), size - 1);
  narrow.resize(std::strlen(narrow.c_str()));
  const std::wstring format(row.format, row.format + std::strlen(row.format));
  std::wstring wide;
  if (wideCodes) {
    for (size_t i = 1; i + 1 < size; i += 2) wide.push_back(static_cast<wchar_t>(data[i] | data[i + 1] << 8));
    wide.resize(std::wcslen(wide.c_str()));
  } else {
    wide.assign(narrow.begin(), narrow.end());
    for (wchar_t& c : wide) c = static_cast<unsigned char>(c);
  }
  int fields = 0;
  while (fields < 4 && row.narrow[fields].kind != kNone) ++fields;

  Targets n(row.narrow), w(row.wide);
  const int rn = Call(narrow.c_str(), row.format, n);
  const int rw = Call(wide.c_str(), format.c_str(), w);
  Check(rn >= -1 && rn <= fields && rw >= -1 && rw <= fields);
  bool ascii = !wideCodes;
  for (char c : narrow) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) {
    Check(rn == rw);
    for (int i = 0; i < rn; ++i) Check(n.Value(static_cast<size_t>(i)) == w.Value(static_cast<size_t>(i)));
  }
  return 0;
}

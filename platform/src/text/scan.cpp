// Microsoft scanf meanings: the format is walked conversion by conversion
// and each field is read and stored with the type the Microsoft rule gives
// its pointer; numbers are read in the "C" notation, strings converted by
// the layer (narrow = Windows-1252).
#include <platform/format.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <locale.h>

#include "format_spec.h"

namespace {

using hu::fmt::Size;

// Get must return a value no real character has. Both input classes yield unsigned values, so the
// char 0xFF arrives as 255 and can't be taken for the end.
constexpr int kEnd = -1;

using hu::fmt::Args;

// Input of characters as code points; one character of push-back.
template <class C>
class StringInput {
 public:
  explicit StringInput(const C* text) : p_(text) {}
  int Get() {
    if (*p_ == 0) return kEnd;
    return static_cast<int>(static_cast<std::make_unsigned_t<C>>(*p_++));
  }
  // Reading the end didn't move p_, so giving kEnd back must not move it either. Callers can
  // therefore return whatever they last read without testing it.
  void Unget(int c) {
    if (c != kEnd) --p_;
  }

 private:
  const C* p_;
};

// A narrow file; `wide` maps its ANSI bytes to characters.
class FileInput {
 public:
  FileInput(FILE* file, bool wide) : file_(file), wide_(wide) {}
  int Get() {
    const int b = std::fgetc(file_);
    if (b == EOF) return kEnd;
    // The raw byte is kept because ungetc needs it: in wide mode the caller holds the mapped
    // character. Byte 0x80 reads as U+20AC, and pushing that value back would put byte 0xAC into
    // the stream.
    last_ = b;
    return wide_ ? static_cast<int>(hu::AcpToWideChar(static_cast<unsigned char>(b))) : b;
  }
  void Unget(int c) {
    if (c != kEnd) std::ungetc(last_, file_);
  }

 private:
  FILE* file_;
  bool wide_;
  int last_ = 0;
};

bool IsSpace(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

int Digit(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  // 99 lies above every base used here, so the one test Digit(c) < base also rejects punctuation
  // and kEnd.
  return 99;
}

// Where a text field goes: a narrow or wide array. Narrow input is ANSI
// bytes, wide input code points; each is converted to the field's width.
class TextSink {
 public:
  TextSink(void* target, bool wide, bool narrowInput) : target_(target), wide_(wide), narrowInput_(narrowInput) {}
  void Put(int c) {
    // A suppressed field has a null target. It is still read and counted by the caller, but
    // nothing is written.
    if (target_ == nullptr) return;
    if (wide_) {
      static_cast<wchar_t*>(target_)[n_++] =
          narrowInput_ ? hu::AcpToWideChar(static_cast<unsigned char>(c)) : static_cast<wchar_t>(c);
    } else if (narrowInput_) {
      static_cast<char*>(target_)[n_++] = static_cast<char>(c);
    } else {
      const auto b = hu::WideCharToAcp(static_cast<wchar_t>(c));
      // A character with no ANSI byte is stored as '?', so the field keeps one element for each
      // character read.
      static_cast<char*>(target_)[n_++] = b ? static_cast<char>(*b) : '?';
    }
  }
  // Writes the zero after the last element put, so the caller's array needs room for one more
  // element than the field has characters.
  void Terminate() {
    if (target_ == nullptr) return;
    if (wide_) {
      static_cast<wchar_t*>(target_)[n_] = 0;
    } else {
      static_cast<char*>(target_)[n_] = 0;
    }
  }

 private:
  void* target_;
  bool wide_;
  bool narrowInput_;
  size_t n_ = 0;
};

// Writes exactly as many bytes as the size names, since a wider store would overwrite the caller's
// neighbouring variables. Signed and unsigned targets share the code because only the low bits are
// kept.
void StoreInteger(void* target, Size size, uint64_t value) {
  if (target == nullptr) return;
  switch (size) {
    case Size::hh: *static_cast<uint8_t*>(target) = static_cast<uint8_t>(value); break;
    case Size::h: *static_cast<uint16_t*>(target) = static_cast<uint16_t>(value); break;
    // None, l, I32 and w end in the 32-bit store: l is the Microsoft long, which has 32 bits even
    // where the host's long has 64.
    default:
      if (hu::fmt::IsWide64(size)) {
        *static_cast<uint64_t*>(target) = value;
      } else {
        *static_cast<uint32_t*>(target) = static_cast<uint32_t>(value);
      }
  }
}

void StoreFloat(void* target, Size size, double value) {
  if (target == nullptr) return;
  // Without l or L the pointer is a float*. L is stored as a double because Microsoft's long
  // double has that format.
  if (size == Size::l || size == Size::L) {
    *static_cast<double*>(target) = value;
  } else {
    *static_cast<float*>(target) = static_cast<float>(value);
  }
}

// A scan set "[...]" after the '[': answers the character after its ']'.
template <class C>
const C* ParseSet(const C* p, bool& negate, std::basic_string<C>& members) {
  negate = false;
  if (*p == '^') negate = true, ++p;
  // A ']' directly after '[' or '[^' is a member and not the end of the set: "[]a]" gives the
  // members "]a".
  if (*p == ']') members.push_back(*p++);
  while (*p && *p != ']') members.push_back(*p++);
  // Null means the format ended before the closing ']'; Scan then gives up with -1.
  return *p == ']' ? p + 1 : nullptr;
}

template <class C>
bool InSet(const std::basic_string<C>& members, bool negate, int c) {
  // Members are widened through the unsigned type, as Get does for input, so that narrow bytes
  // above 0x7F compare equal and order correctly in ranges.
  auto code = [&](size_t i) { return static_cast<int>(static_cast<std::make_unsigned_t<C>>(members[i])); };
  bool found = false;
  for (size_t i = 0; i < members.size() && !found; ++i) {
    // A '-' makes a range only with a member on both sides. "a-z_" tests a to z, skips to '_' and
    // compares that alone; in "a-" the '-' is an ordinary member.
    if (i + 2 < members.size() && members[i + 1] == '-') {
      found = c >= code(i) && c <= code(i + 2);
      i += 2;
    } else {
      found = c == code(i);
    }
  }
  return found != negate;
}

// Mismatch and InputEnd are kept apart because Scan answers them differently: the count so far for
// the first, but -1 for the second if nothing was converted yet. Stored also covers suppressed
// fields.
enum class Outcome { Stored, Mismatch, InputEnd };

// Applies a field's maximum width on top of an input. An exhausted width looks like the end of
// input, so the scanning loops need only one stop condition.
template <class In>
struct Field {
  In& in;
  int width;  // characters left; <0 unlimited
  int Get() {
    if (width == 0) return kEnd;
    const int c = in.Get();
    if (c != kEnd && width > 0) --width;
    return c;
  }
  void Unget(int c) {
    if (c == kEnd) return;
    in.Unget(c);
    // The test includes 0 because reading the last permitted character leaves width at 0, and
    // returning that character must make it 1 again. Negative widths stay unlimited.
    if (width >= 0) ++width;
  }
};

// Reads sign, prefix and digits straight into a 64-bit value; Scan has already skipped leading
// white space. The character that ends the number goes back to the input for the next part of the
// format.
template <class In>
Outcome ScanInteger(In& in, int width, int conv, Size size, void* target) {
  Field<In> f{in, width};
  std::string text;
  int c = f.Get();
  if (c == kEnd) return Outcome::InputEnd;
  if (c == '+' || c == '-') text.push_back(static_cast<char>(c)), c = f.Get();
  int base = conv == 'o' ? 8 : (conv == 'x' || conv == 'X' || conv == 'p') ? 16 : 10;
  bool digits = false;
  // The leading 0 counts as a digit, so a plain "0" converts. With %i it also picks the base:
  // "0x1F" gives 31, "010" gives 8 and "10" stays decimal. With %x and %p the 0x prefix is
  // optional.
  if ((conv == 'i' || base == 16) && c == '0') {
    digits = true;
    c = f.Get();
    if (c == 'x' || c == 'X') {
      base = 16;
      c = f.Get();
    } else if (conv == 'i') {
      base = 8;
    }
  }
  uint64_t value = 0;
  for (; c != kEnd && Digit(c) < base; c = f.Get()) {
    digits = true;
    // Unsigned arithmetic wraps modulo 2^64 on overlong numbers; there is no overflow result.
    value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(Digit(c));
  }
  f.Unget(c);
  if (!digits) return Outcome::Mismatch;
  // text holds at most the sign. Negation modulo 2^64 leaves the right low bits for any target
  // size: "-5" becomes 2^64 - 5, whose low 32 bits are 0xFFFFFFFB, or -5 as an int.
  if (!text.empty() && text[0] == '-') value = 0 - value;
  // A pointer is stored with 64 bits whatever size prefix the format gave.
  StoreInteger(target, conv == 'p' ? Size::I : size, value);
  return Outcome::Stored;
}

// Collects the characters that can form a decimal number and leaves the conversion to strtod_l,
// with a "C" locale made once and kept, so that the decimal point is '.' whatever locale the
// process has set.
template <class In>
Outcome ScanFloat(In& in, int width, Size size, void* target) {
  static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  Field<In> f{in, width};
  std::string text;
  int c = f.Get();
  if (c == kEnd) return Outcome::InputEnd;
  auto take = [&] { text.push_back(static_cast<char>(c)); c = f.Get(); };
  if (c == '+' || c == '-') take();
  // At least one digit is needed before or after the point: "5." and ".5" convert, while "." and
  // "-" are mismatches. Exponent digits don't count.
  bool digits = false;
  while (c >= '0' && c <= '9') take(), digits = true;
  if (c == '.') {
    take();
    while (c >= '0' && c <= '9') take(), digits = true;
  }
  if (digits && (c == 'e' || c == 'E')) {
    take();
    if (c == '+' || c == '-') take();
    while (c >= '0' && c <= '9') take();
  }
  f.Unget(c);
  if (!digits) return Outcome::Mismatch;
  StoreFloat(target, size, strtod_l(text.c_str(), nullptr, cLocale));
  return Outcome::Stored;
}

// Returns the number of fields assigned. It returns -1 for a null or unusable format, and when the
// input ends before any conversion succeeded.
template <class In, class C>
int Scan(In& in, const C* format, Args& a, bool narrowInput) {
  if (format == nullptr) return -1;
  constexpr bool kWideFormat = sizeof(C) == sizeof(wchar_t);
  int assigned = 0;
  bool converted = false;
  // converted is separate from assigned because suppressed fields count as conversions only. "%*d
  // %d" on the input "5" converts one field, assigns none and then meets the end, so the result is
  // 0 and not -1.
  auto endResult = [&] { return converted ? assigned : -1; };
  for (const C* p = format; *p;) {
    // White space in the format matches any run of it in the input, including an empty one, so it
    // can't fail.
    if (IsSpace(static_cast<int>(*p))) {
      int c;
      while ((c = in.Get()) != kEnd && IsSpace(c)) {
      }
      in.Unget(c);
      ++p;
      continue;
    }
    // Ordinary characters and "%%" must match the next input character exactly; no white space is
    // skipped for them.
    if (*p != '%' || p[1] == '%') {
      const int want = *p == '%' ? (p += 2, '%') : static_cast<int>(static_cast<std::make_unsigned_t<C>>(*p++));
      const int c = in.Get();
      if (c == kEnd) return endResult();
      if (c != want) {
        in.Unget(c);
        return assigned;
      }
      continue;
    }
    ++p;
    const bool suppress = *p == '*';
    if (suppress) ++p;
    int width = -1;
    if (*p >= '0' && *p <= '9') p = hu::fmt::ParseNumber(p, width);
    // A width of 0 is treated as no width. Passed on as 0, it would make Field report the end at
    // once.
    if (width == 0) width = -1;
    Size size;
    p = hu::fmt::ParseSize(p, size);
    const int conv = static_cast<int>(*p);
    if (conv == 0 || conv == 'n') return -1;
    ++p;
    hu::fmt::Conversion cv;
    cv.size = size;
    cv.conv = conv;
    std::basic_string<C> members;
    bool negate = false;
    if (conv == '[') {
      p = ParseSet(p, negate, members);
      if (p == nullptr) return -1;
    }
    // %c and %[ take white space as data; the other conversions skip it first. Reaching the end
    // here is an input end and not a mismatch.
    if (conv != 'c' && conv != 'C' && conv != '[') {
      int c;
      while ((c = in.Get()) != kEnd && IsSpace(c)) {
      }
      if (c == kEnd) return endResult();
      in.Unget(c);
    }
    // The pointer is fetched only for unsuppressed conversions, since "%*d" has no argument;
    // fetching one would shift all later targets.
    void* target = suppress ? nullptr : va_arg(a.ap, void*);
    Outcome outcome;
    switch (conv) {
      case 'd': case 'i': case 'o': case 'u': case 'x': case 'X': case 'p':
        outcome = ScanInteger(in, width, conv, size, target);
        break;
      case 'e': case 'E': case 'f': case 'F': case 'g': case 'G': case 'a': case 'A':
        outcome = ScanFloat(in, width, size, target);
        break;
      case 's': case 'S': case 'c': case 'C': case '[': {
        TextSink sink(target, hu::fmt::WideArgument(cv, kWideFormat), narrowInput);
        const bool isChar = conv == 'c' || conv == 'C';
        // %c without a width reads one character, while %5c reads up to five. Neither gets a
        // terminating zero, unlike %s and %[.
        Field<In> f{in, width < 0 && isChar ? 1 : width};
        int n = 0;
        int c;
        while ((c = f.Get()) != kEnd) {
          const bool belongs = conv == '[' ? InSet(members, negate, c) : (isChar || !IsSpace(c));
          if (!belongs) break;
          sink.Put(c);
          ++n;
        }
        f.Unget(c);
        // An empty field stores nothing, not even a terminator, so the caller's array keeps its
        // old content.
        if (n == 0) {
          outcome = c == kEnd ? Outcome::InputEnd : Outcome::Mismatch;
        } else {
          if (!isChar) sink.Terminate();
          outcome = Outcome::Stored;
        }
        break;
      }
      default:
        return -1;
    }
    if (outcome == Outcome::InputEnd) return endResult();
    if (outcome == Outcome::Mismatch) return assigned;
    converted = true;
    if (!suppress) ++assigned;
  }
  return assigned;
}

// Scans with a copy of args, so the position of the caller's own list doesn't depend on how many
// fields were read.
template <class In, class C>
int ScanWith(In& in, const C* format, va_list args, bool narrowInput) {
  Args a;
  va_copy(a.ap, args);
  const int result = Scan(in, format, a, narrowInput);
  va_end(a.ap);
  return result;
}

}  // namespace

namespace hu {

int ms_vswscanf(const wchar_t* input, const wchar_t* format, va_list args) {
  if (input == nullptr) return -1;
  StringInput<wchar_t> in(input);
  return ScanWith(in, format, args, false);
}
int ms_swscanf(const wchar_t* input, const wchar_t* format, ...) { HU_VA_FORWARD(ms_vswscanf(input, format, args)); }

int ms_vsscanf(const char* input, const char* format, va_list args) {
  if (input == nullptr) return -1;
  StringInput<char> in(input);
  return ScanWith(in, format, args, true);
}
int ms_sscanf(const char* input, const char* format, ...) { HU_VA_FORWARD(ms_vsscanf(input, format, args)); }

int ms_vfscanf(FILE* file, const char* format, va_list args) {
  if (file == nullptr) return -1;
  FileInput in(file, false);
  return ScanWith(in, format, args, true);
}
int ms_fscanf(FILE* file, const char* format, ...) { HU_VA_FORWARD(ms_vfscanf(file, format, args)); }

int ms_vfwscanf(FILE* file, const wchar_t* format, va_list args) {
  if (file == nullptr) return -1;
  // The file input already maps bytes to wide characters, so narrowInput is false below; true
  // would make the sink map them a second time.
  FileInput in(file, true);
  return ScanWith(in, format, args, false);
}
int ms_fwscanf(FILE* file, const wchar_t* format, ...) { HU_VA_FORWARD(ms_vfwscanf(file, format, args)); }

}  // namespace hu

// The parts of a Microsoft conversion specification, shared by the printf
// and scanf sides of the layer.
#pragma once

#include <cstdarg>
#include <string>

// The body of a variadic function that forwards its arguments after
// `format` to the va_list form `call`.
#define HU_VA_FORWARD(call) \
  va_list args;             \
  va_start(args, format);   \
  auto result = call;       \
  va_end(args);             \
  return result

namespace hu::fmt {

// A va_list the format walkers consume through a reference.
struct Args {
  va_list ap;
};

enum class Size { None, hh, h, l, ll, L, I32, I64, I, w, z, j, t };

struct Conversion {
  std::string flags;  // of "-+ #0"
  int width = -1;
  bool widthStar = false;
  int precision = -1;
  bool precisionStar = false;
  Size size = Size::None;
  int conv = 0;
};

// Sizes that take a 64-bit integer (I, z, j, t are pointer-sized here).
inline bool IsWide64(Size s) {
  return s == Size::ll || s == Size::L || s == Size::I64 || s == Size::I || s == Size::z || s == Size::j ||
         s == Size::t;
}

// Whether a %s/%c (or %S/%C, scanf %[) argument is wide: h says narrow,
// l and w say wide, else the format's own width, flipped by upper case.
inline bool WideArgument(const Conversion& cv, bool wideFormat) {
  if (cv.size == Size::h) return false;
  if (cv.size == Size::l || cv.size == Size::w) return true;
  return (cv.conv == 'S' || cv.conv == 'C') ? !wideFormat : wideFormat;
}

template <class C>
const C* ParseNumber(const C* p, int& value) {
  value = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    if (value < 100000000) value = value * 10 + static_cast<int>(*p - '0');
  }
  return p;
}

template <class C>
const C* ParseSize(const C* p, Size& size) {
  size = Size::None;
  switch (*p) {
    case 'h':
      if (p[1] == 'h') return size = Size::hh, p + 2;
      return size = Size::h, p + 1;
    case 'l':
      if (p[1] == 'l') return size = Size::ll, p + 2;
      return size = Size::l, p + 1;
    case 'L': return size = Size::L, p + 1;
    case 'w': return size = Size::w, p + 1;
    case 'z': return size = Size::z, p + 1;
    case 'j': return size = Size::j, p + 1;
    case 't': return size = Size::t, p + 1;
    case 'I':
      if (p[1] == '6' && p[2] == '4') return size = Size::I64, p + 3;
      if (p[1] == '3' && p[2] == '2') return size = Size::I32, p + 3;
      return size = Size::I, p + 1;
    default: return p;
  }
}

// Parses a printf conversion after its '%'; answers the character after
// it, or null when the format ends inside the conversion.
template <class C>
const C* Parse(const C* p, Conversion& cv) {
  for (; *p == '-' || *p == '+' || *p == ' ' || *p == '#' || *p == '0'; ++p) cv.flags += static_cast<char>(*p);
  if (*p == '*') {
    cv.widthStar = true;
    ++p;
  } else if (*p >= '0' && *p <= '9') {
    p = ParseNumber(p, cv.width);
  }
  if (*p == '.') {
    ++p;
    if (*p == '*') {
      cv.precisionStar = true;
      ++p;
    } else {
      p = ParseNumber(p, cv.precision);
    }
  }
  p = ParseSize(p, cv.size);
  if (*p == 0) return nullptr;
  cv.conv = static_cast<int>(*p);
  return p + 1;
}

}  // namespace hu::fmt

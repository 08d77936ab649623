// Value converters: XAML text to typed values (invariant numbers, colours,
// thicknesses, grid lengths, enumerations, brushes, path data ...) and
// back to text for the test driver.
#include "runtime.h"

#include <platform/text.h>

#include <charconv>
#include <cmath>
#include <cwctype>
#include <limits>

namespace xrt {
namespace {

// Values are 0xAARRGGBB. The table is used only for reading: FormatColor writes hex, so "Red"
// comes back as "#FFFF0000".
const std::pair<const wchar_t*, uint32_t> kNamedColors[] = {
    {L"Transparent", 0x00FFFFFF}, {L"Black", 0xFF000000},     {L"White", 0xFFFFFFFF},
    {L"Red", 0xFFFF0000},         {L"Green", 0xFF008000},     {L"Lime", 0xFF00FF00},
    {L"Blue", 0xFF0000FF},        {L"Yellow", 0xFFFFFF00},    {L"Orange", 0xFFFFA500},
    {L"Gray", 0xFF808080},        {L"Grey", 0xFF808080},      {L"DarkGray", 0xFFA9A9A9},
    {L"LightGray", 0xFFD3D3D3},   {L"Silver", 0xFFC0C0C0},    {L"Cyan", 0xFF00FFFF},
    {L"Magenta", 0xFFFF00FF},     {L"Purple", 0xFF800080},    {L"Brown", 0xFFA52A2A},
    {L"Navy", 0xFF000080},        {L"DarkBlue", 0xFF00008B},  {L"DarkGreen", 0xFF006400},
    {L"DarkRed", 0xFF8B0000},     {L"Gold", 0xFFFFD700},      {L"Pink", 0xFFFFC0CB},
    {L"LightBlue", 0xFFADD8E6},   {L"SkyBlue", 0xFF87CEEB},   {L"Olive", 0xFF808000},
    {L"Teal", 0xFF008080},        {L"Maroon", 0xFF800000},    {L"DimGray", 0xFF696969},
    {L"WhiteSmoke", 0xFFF5F5F5},  {L"Gainsboro", 0xFFDCDCDC},
};

// The result is a view into the caller's text and is valid only as long as that text.
std::wstring_view Trim(std::wstring_view s) {
  while (!s.empty() && iswspace(s.front())) s.remove_prefix(1);
  while (!s.empty() && iswspace(s.back())) s.remove_suffix(1);
  return s;
}

// Numbers separated by commas and/or white space.
bool ParseList(std::wstring_view text, std::vector<double>& out) {
  // An empty item is skipped, so runs of separators count as one: "1, 2,,3" gives 1, 2, 3. Text
  // without a single number fails. After a failure the list may hold the numbers read so far.
  out.clear();
  std::wstring item;
  auto flush = [&]() {
    if (item.empty()) return true;
    double d = 0;
    if (!ParseNumber(item, d)) return false;
    out.push_back(d);
    item.clear();
    return true;
  };
  for (wchar_t c : text) {
    if (c == L',' || iswspace(c)) {
      if (!flush()) return false;
    } else {
      item.push_back(c);
    }
  }
  // The last number has no separator after it and is still waiting in item.
  return flush() && !out.empty();
}

// The pointer belongs to the enumeration's own table; null means that no name has this value.
const wchar_t* EnumName(const EnumDef* e, int v) {
  for (const auto& [name, value] : e->items) {
    if (value == v) return name.c_str();
  }
  return nullptr;
}

// Expects trimmed text. "Auto" is matched in any case, "*" is one star, "2*" is two stars, and a
// bare "40" is 40 pixels.
bool ParseGridLength(std::wstring_view t, Value& out) {
  if (NamesEqualNoCase(t, L"Auto")) {
    out = Value::Grid(1, XRGridUnitType_Auto);
    return true;
  }
  if (!t.empty() && t.back() == L'*') {
    std::wstring_view n = Trim(t.substr(0, t.size() - 1));
    double d = 1;
    if (!n.empty() && !ParseNumber(n, d)) return false;
    if (d < 0) return false;
    out = Value::Grid(d, XRGridUnitType_Star);
    return true;
  }
  double d = 0;
  if (!ParseNumber(t, d) || d < 0 || std::isinf(d)) return false;
  out = Value::Grid(d, XRGridUnitType_Pixel);
  return true;
}

NodeRef MakeBrush(uint32_t color) {
  NodeRef b = MakeNode(ClassId::SolidColorBrush);
  b->SetLocal(b->Prop(L"Color"), Value::Color(color));
  return b;
}

// ---- path data ------------------------------------------------------------------------------------
class PathReader {
 public:
  // Keeps a view, so the text must outlive the reader.
  explicit PathReader(std::wstring_view t) : t_(t) {}

  void SkipSeparators() {
    while (i_ < t_.size() && (iswspace(t_[i_]) || t_[i_] == L',')) ++i_;
  }
  bool AtEnd() {
    SkipSeparators();
    return i_ >= t_.size();
  }
  // Tells repeated coordinates from a new command letter. It moves past separators but not past
  // the number itself.
  bool AtNumber() {
    SkipSeparators();
    return i_ < t_.size() && (iswdigit(t_[i_]) || t_[i_] == L'-' || t_[i_] == L'+' || t_[i_] == L'.');
  }
  // Takes whatever character comes next, letter or not; the caller has to judge it. Returns 0 at
  // the end of the text.
  wchar_t Command() {
    SkipSeparators();
    return i_ < t_.size() ? t_[i_++] : 0;
  }
  // Path data may leave out separators, so a number ends at the first character that cannot
  // continue it: "10-5" reads as 10 and -5, and "1.5.5" as 1.5 and .5.
  bool Number(double& out) {
    if (!AtNumber()) return false;
    size_t start = i_;
    if (t_[i_] == L'-' || t_[i_] == L'+') ++i_;
    bool dot = false, exp = false;
    while (i_ < t_.size()) {
      wchar_t c = t_[i_];
      if (iswdigit(c)) {
        ++i_;
      } else if (c == L'.' && !dot && !exp) {
        dot = true;
        ++i_;
      } else if ((c == L'e' || c == L'E') && !exp) {
        exp = true;
        ++i_;
        // A sign belongs to the number only at its start or directly after the exponent letter;
        // anywhere else it begins the next number.
        if (i_ < t_.size() && (t_[i_] == L'-' || t_[i_] == L'+')) ++i_;
      } else {
        break;
      }
    }
    // The scan also lets through pieces such as "." or "1e"; ParseNumber refuses them.
    return ParseNumber(t_.substr(start, i_ - start), out);
  }
  bool Point(double& x, double& y) { return Number(x) && Number(y); }

 private:
  std::wstring_view t_;
  size_t i_ = 0;
};

}  // namespace

// Compares character by character after lowering each, so names of different length never match.
bool NamesEqualNoCase(std::wstring_view a, std::wstring_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (towlower(a[i]) != towlower(b[i])) return false;
  }
  return true;
}

std::string Narrow(std::wstring_view text) { return hu::WideToUtf8(text); }
std::wstring Widen(std::string_view text) { return hu::Utf8ToWide(text); }

// The whole text, apart from white space around it, must be one number; on failure out is left
// alone. std::from_chars ignores the locale, so the decimal sign is a dot on every system.
bool ParseNumber(std::wstring_view text, double& out) {
  text = Trim(text);
  if (text.empty() || text.size() > 64) return false;
  if (text == L"Infinity" || text == L"+Infinity") {
    out = std::numeric_limits<double>::infinity();
    return true;
  }
  if (text == L"-Infinity") {
    out = -std::numeric_limits<double>::infinity();
    return true;
  }
  if (text == L"NaN") {
    out = std::numeric_limits<double>::quiet_NaN();
    return true;
  }
  std::string narrow;
  for (wchar_t c : text) {
    // Must come before the cast, which could cut another character down to a digit: U+0131 would
    // turn into 0x31, the digit 1.
    if (c > 127) return false;
    narrow.push_back(static_cast<char>(c));
  }
  // std::from_chars takes a leading minus but no leading plus.
  if (narrow[0] == '+') narrow.erase(0, 1);
  if (narrow.empty()) return false;
  double d = 0;
  auto [end, ec] = std::from_chars(narrow.data(), narrow.data() + narrow.size(), d);
  // Checking the end refuses trailing characters, as in "12px", which std::from_chars alone would
  // read as 12.
  if (ec != std::errc() || end != narrow.data() + narrow.size()) return false;
  out = d;
  return true;
}

// Accepts three, four, six or eight hex digits after "#", or a colour name in any case. Four and
// eight digits carry alpha first; the shorter forms are made opaque.
bool ParseColor(std::wstring_view text, uint32_t& out) {
  text = Trim(text);
  if (!text.empty() && text[0] == L'#') {
    std::wstring_view hex = text.substr(1);
    if (hex.size() != 3 && hex.size() != 4 && hex.size() != 6 && hex.size() != 8) return false;
    uint32_t v = 0;
    for (wchar_t c : hex) {
      if (!iswxdigit(c)) return false;
      v = v * 16 + static_cast<uint32_t>(iswdigit(c) ? c - L'0' : towlower(c) - L'a' + 10);
    }
    if (hex.size() == 3 || hex.size() == 4) {
      uint32_t expanded = 0;
      // Doubles each digit, highest first: "#F80" is 0xF80, its digits become FF, 88 and 00, and
      // the result is 0xFF8800 before alpha is added.
      for (int shift = static_cast<int>(hex.size() - 1) * 4; shift >= 0; shift -= 4) {
        uint32_t nib = (v >> shift) & 0xF;
        expanded = (expanded << 8) | (nib << 4) | nib;
      }
      v = expanded;
    }
    // The number of digits decides here and not the alpha value, because an alpha of zero is valid
    // when written: "#00FF0000" stays fully transparent.
    if (hex.size() == 3 || hex.size() == 6) v |= 0xFF000000;
    out = v;
    return true;
  }
  for (const auto& [name, value] : kNamedColors) {
    if (NamesEqualNoCase(text, name)) {
      out = value;
      return true;
    }
  }
  return false;
}

// Nine significant digits are enough to bring any float back exactly, but not any double. The
// float nearest 0.1 prints as "0.100000001".
std::wstring FormatNumber(double v) {
  if (std::isnan(v)) return L"NaN";
  if (std::isinf(v)) return v > 0 ? L"Infinity" : L"-Infinity";
  if (v == 0) v = 0;  // no "-0"
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 9);
  return Widen(std::string_view(buf, ec == std::errc() ? end - buf : 0));
}

// Alpha is always written, so ParseColor reads the same value back. The buffer holds "#", eight
// digits and the terminator.
std::wstring FormatColor(uint32_t c) {
  wchar_t buf[16];
  swprintf(buf, 16, L"#%08X", c);
  return buf;
}

// Turns path text into a PathGeometry whose points are all absolute. cx and cy are the current
// point, and startX and startY are where the last M put it, to which Z returns. On failure the
// result is empty and why tells the reason; the partly built geometry is dropped.
NodeRef ParsePathData(std::wstring_view text, std::wstring& why) {
  NodeRef geometry = MakeNode(ClassId::PathGeometry);
  Node* figures = geometry->Collection(L"Figures");
  PathReader r(text);
  NodeRef figure;
  double cx = 0, cy = 0, startX = 0, startY = 0;
  wchar_t command = 0;
  auto addSegment = [&](ClassId cls) -> Node* {
    if (!figure) {
      figure = MakeNode(ClassId::PathFigure);
      figure->SetLocal(figure->Prop(L"StartPoint"), Value::Point(cx, cy));
      figures->items.push_back(figure);
    }
    NodeRef seg = MakeNode(cls);
    figure->Collection(L"Segments")->items.push_back(seg);
    // The segment list holds its own reference, so the plain pointer stays good after seg goes out
    // of scope.
    return seg.get();
  };
  while (!r.AtEnd()) {
    // A number where a command could stand repeats the last command: "L 1,1 2,2" makes two lines.
    // The command is 0 at the start and after F and Z, and a number there is an error.
    if (!r.AtNumber()) command = r.Command();
    else if (command == 0) {
      why = L"path data must begin with a command";
      return {};
    }
    bool rel = iswlower(command) != 0;
    double x = 0, y = 0;
    // In this switch continue means the command was read in full, while break leads to the missing
    // coordinates error below the switch. A new case must therefore end with continue when it
    // succeeds.
    switch (towupper(command)) {
      case L'F': {
        double rule = 0;
        if (!r.Number(rule) || (rule != 0 && rule != 1)) {
          why = L"bad fill rule in path data";
          return {};
        }
        geometry->SetLocal(geometry->Prop(L"FillRule"), Value::Int(static_cast<int>(rule)));
        // Keeps a second number after the fill rule from being taken as another rule.
        command = 0;
        continue;
      }
      case L'M':
        if (!r.Point(x, y)) break;
        cx = rel ? cx + x : x;
        cy = rel ? cy + y : y;
        startX = cx;
        startY = cy;
        // The figure before this one is already in the list, so replacing the reference loses
        // nothing; it simply stays open.
        figure = MakeNode(ClassId::PathFigure);
        figure->SetLocal(figure->Prop(L"StartPoint"), Value::Point(cx, cy));
        figure->SetLocal(figure->Prop(L"IsClosed"), Value::Bool(false));
        figures->items.push_back(figure);
        // In "M0,0 10,0 10,10" the first pair starts the figure and the other two become lines.
        // The case is kept so that pairs after "m" stay relative.
        command = rel ? L'l' : L'L';  // further pairs are lines
        continue;
      case L'L':
      case L'H':
      case L'V': {
        wchar_t up = static_cast<wchar_t>(towupper(command));
        // H reads only x and V only y; the other coordinate keeps its current value. From 5,5 "h
        // 10" draws to 15,5.
        bool read = up == L'L' ? r.Point(x, y) : r.Number(up == L'H' ? x : y);
        if (!read) break;
        if (up != L'V') cx = rel ? cx + x : x;
        if (up != L'H') cy = rel ? cy + y : y;
        Node* s = addSegment(ClassId::LineSegment);
        s->SetLocal(s->Prop(L"Point"), Value::Point(cx, cy));
        continue;
      }
      case L'C': {
        double p[6];
        bool ok = true;
        for (double& d : p) ok = ok && r.Number(d);
        if (!ok) break;
        // All three points are relative to the point before the command, so cx and cy may change
        // only afterwards. At 10,10 "c 1,2 3,4 5,6" gives 11,12, then 13,14, then 15,16, and 15,16
        // becomes the current point.
        if (rel) {
          for (int i = 0; i < 6; i += 2) {
            p[i] += cx;
            p[i + 1] += cy;
          }
        }
        Node* s = addSegment(ClassId::BezierSegment);
        s->SetLocal(s->Prop(L"Point1"), Value::Point(p[0], p[1]));
        s->SetLocal(s->Prop(L"Point2"), Value::Point(p[2], p[3]));
        s->SetLocal(s->Prop(L"Point3"), Value::Point(p[4], p[5]));
        cx = p[4];
        cy = p[5];
        continue;
      }
      case L'Z':
        if (figure) figure->SetLocal(figure->Prop(L"IsClosed"), Value::Bool(true));
        figure.Reset();
        cx = startX;
        cy = startY;
        // Z takes no numbers, so a number directly after it is refused instead of closing again.
        command = 0;
        continue;
      // Smooth, quadratic and arc commands (S, Q, T, A) end here too.
      default:
        why = std::wstring(L"unknown path command '") + command + L"'";
        return {};
    }
    why = std::wstring(L"missing coordinates after '") + command + L"' in path data";
    return {};
  }
  return geometry;
}

// The property's kind, and for objects its class, choose the reader. Most kinds read the trimmed
// text, but String, Raw and text content keep the white space as written. The reason is filled in
// only on failure.
bool ParseValue(const PropDef* p, std::wstring_view text, Value& out, std::wstring& why) {
  std::wstring_view t = Trim(text);
  auto bad = [&]() {
    why = L"bad value '" + std::wstring(text) + L"' for " + p->name;
    return false;
  };
  std::vector<double> nums;
  switch (p->kind) {
    case Kind::Bool:
      if (NamesEqualNoCase(t, L"True")) out = Value::Bool(true);
      else if (NamesEqualNoCase(t, L"False")) out = Value::Bool(false);
      else return bad();
      return true;
    case Kind::Int: {
      if (p->enumDef != nullptr) {
        for (const auto& [name, value] : p->enumDef->items) {
          if (NamesEqualNoCase(t, name)) {
            out = Value::Int(value);
            return true;
          }
        }
      }
      double d = 0;
      // The comparison with floor refuses fractions and NaN, and the limit refuses infinity, so
      // the casts below are always in range.
      if (!ParseNumber(t, d) || d != std::floor(d) || std::fabs(d) > 2147483647.0) return bad();
      // An enumeration may be given by number, but only by one that has a name.
      if (p->enumDef != nullptr && !EnumName(p->enumDef, static_cast<int>(d))) return bad();
      out = Value::Int(static_cast<int>(d));
      return true;
    }
    case Kind::Double: {
      double d = 0;
      // "Auto" is accepted only where the property's default is NaN, and is stored as that NaN.
      if (NamesEqualNoCase(t, L"Auto") && std::isnan(p->def.d)) d = p->def.d;
      else if (!ParseNumber(t, d)) return bad();
      out = Value::Double(d);
      return true;
    }
    case Kind::String:
      out = Value::String(std::wstring(text));
      return true;
    case Kind::Color: {
      uint32_t c = 0;
      if (!ParseColor(t, c)) return bad();
      out = Value::Color(c);
      return true;
    }
    case Kind::Thickness:
      if (!ParseList(t, nums)) return bad();
      // One number serves all four sides, two are repeated as a pair, so "4,2" becomes 4,2,4,2,
      // and three are refused.
      if (nums.size() == 1) out = Value::Four(Kind::Thickness, nums[0], nums[0], nums[0], nums[0]);
      else if (nums.size() == 2) out = Value::Four(Kind::Thickness, nums[0], nums[1], nums[0], nums[1]);
      else if (nums.size() == 4) out = Value::Four(Kind::Thickness, nums[0], nums[1], nums[2], nums[3]);
      else return bad();
      return true;
    // Unlike a thickness, corners have no form with two numbers.
    case Kind::CornerRadius:
      if (!ParseList(t, nums)) return bad();
      if (nums.size() == 1) out = Value::Four(Kind::CornerRadius, nums[0], nums[0], nums[0], nums[0]);
      else if (nums.size() == 4) out = Value::Four(Kind::CornerRadius, nums[0], nums[1], nums[2], nums[3]);
      else return bad();
      return true;
    case Kind::Point:
      if (!ParseList(t, nums) || nums.size() != 2) return bad();
      out = Value::Point(nums[0], nums[1]);
      return true;
    case Kind::Rect:
      // The last two numbers are the size and may not be negative; the first two may.
      if (!ParseList(t, nums) || nums.size() != 4 || nums[2] < 0 || nums[3] < 0) return bad();
      out = Value::Four(Kind::Rect, nums[0], nums[1], nums[2], nums[3]);
      return true;
    case Kind::GridLength:
      if (!ParseGridLength(t, out)) return bad();
      return true;
    case Kind::Raw:
      out = Value::Raw(std::wstring(text));
      return true;
    case Kind::Object: {
      ClassId want = p->collection ? p->collectionClass : p->objClass;
      // Asks whether a solid brush would fit the wanted class, so a property typed with a base
      // class of it takes a colour as well.
      if (IsA(ClassId::SolidColorBrush, want)) {
        uint32_t c = 0;
        if (!ParseColor(t, c)) return bad();
        out = Value::Object(MakeBrush(c).get());
        return true;
      }
      if (want == ClassId::Geometry) {
        std::wstring reason;
        NodeRef g = ParsePathData(t, reason);
        if (!g) {
          why = L"bad path data for " + p->name + L": " + reason;
          return false;
        }
        out = Value::Object(g.get());
        return true;
      }
      if (want == ClassId::PointCollection) {
        // The numbers are taken in pairs, "0,0 10,5" being two points, so an odd count is refused.
        if (!ParseList(t, nums) || nums.size() % 2 != 0) return bad();
        NodeRef pc = MakeNode(ClassId::PointCollection);
        for (size_t i = 0; i < nums.size(); i += 2) {
          pc->points.push_back({static_cast<float>(nums[i]), static_cast<float>(nums[i + 1])});
        }
        out = Value::Object(pc.get());
        return true;
      }
      if (want == ClassId::ImageSource) {
        NodeRef bmp = MakeNode(ClassId::BitmapImage);
        SetProperty(bmp.get(), bmp->Prop(L"UriSource"), Value::String(std::wstring(t)));
        out = Value::Object(bmp.get());
        return true;
      }
      // Plain text as content stays a string instead of becoming an element; HasTextContent looks
      // for exactly this kind when the tree is walked.
      if (want == ClassId::UIElement && p->name == L"Content") {
        out = Value::String(std::wstring(text));
        return true;
      }
      why = L"no text form of " + p->name;
      return false;
    }
    default:
      return bad();
  }
}

// Fits a value that already has a kind to the property. Text is parsed, numbers are converted
// directly or by way of their text, and the remaining kinds must match the property.
bool ConvertValue(const PropDef* p, const Value& in, Value& out, std::wstring& why) {
  switch (in.kind) {
    case Kind::Raw:
    case Kind::String:
      if (p->kind == Kind::String) {
        out = Value::String(in.s);
        return true;
      }
      return ParseValue(p, in.s, out, why);
    case Kind::Double:
    case Kind::Int:
      if (p->kind == Kind::Double) {
        out = Value::Double(in.kind == Kind::Double ? in.d : in.i);
        return true;
      }
      if (p->kind == Kind::Int && p->enumDef == nullptr) {
        out = Value::Int(in.kind == Kind::Int ? in.i : static_cast<int>(in.d));
        return true;
      }
      // Going through text applies the rules of ParseValue: a number for an enumeration must have
      // a name, 40 for a grid length becomes 40 pixels, and 4 for a thickness becomes 4 on all
      // sides.
      return ParseValue(p, FormatNumber(in.kind == Kind::Double ? in.d : in.i), out, why);
    case Kind::Null:
      if (p->kind == Kind::Object || p->kind == Kind::Raw) {
        out = Value::Null();
        return true;
      }
      why = L"{x:Null} is no value for " + p->name;
      return false;
    case Kind::Object: {
      ClassId want = p->collection ? p->collectionClass : p->objClass;
      // A Raw property takes an object of any class, the others only one of the class they want.
      if ((p->kind == Kind::Object && in.obj->Is(want)) || p->kind == Kind::Raw) {
        out = in;
        return true;
      }
      why = std::wstring(L"a ") + Info(in.obj->cls).name + L" is no value for " + p->name;
      return false;
    }
    default:
      // A template binding is passed on for any property, since it only names a source and carries
      // no value to check.
      if (in.kind == p->kind || in.kind == Kind::TemplateBinding) {
        out = in;
        return true;
      }
      why = L"wrong kind of value for " + p->name;
      return false;
  }
}

// The property is needed only to name enumeration values and may be null; numbers are then written
// as they are. A number without a name is written the same way.
std::wstring FormatValue(const PropDef* p, const Value& v) {
  switch (v.kind) {
    case Kind::None:
    case Kind::Null:
      return L"null";
    case Kind::Bool:
      return v.b ? L"True" : L"False";
    case Kind::Int:
      if (p != nullptr && p->enumDef != nullptr) {
        if (const wchar_t* name = EnumName(p->enumDef, v.i)) return name;
      }
      return std::to_wstring(v.i);
    case Kind::Double:
      return FormatNumber(v.d);
    case Kind::String:
    case Kind::Raw:
      return v.s;
    case Kind::TemplateBinding:
      return L"{TemplateBinding " + v.s + L"}";
    case Kind::Color:
      return FormatColor(v.color);
    case Kind::Point:
      return FormatNumber(v.v[0]) + L"," + FormatNumber(v.v[1]);
    case Kind::Thickness:
    case Kind::CornerRadius:
    case Kind::Rect:
      return FormatNumber(v.v[0]) + L"," + FormatNumber(v.v[1]) + L"," + FormatNumber(v.v[2]) + L"," +
             FormatNumber(v.v[3]);
    case Kind::GridLength:
      if (v.i == XRGridUnitType_Auto) return L"Auto";
      // The weight is left out when it is 1, so one star is "*" and two are "2*", both of which
      // ParseGridLength reads back.
      if (v.i == XRGridUnitType_Star) return v.d == 1 ? L"*" : FormatNumber(v.d) + L"*";
      return FormatNumber(v.d);
    case Kind::Object: {
      Node* o = v.obj.get();
      // Brushes and images are shown by their colour or source, in the form ParseValue accepts;
      // other objects show only their class name.
      if (o->cls == ClassId::SolidColorBrush) return FormatColor(o->Get(L"Color").color);
      if (o->cls == ClassId::BitmapImage) return o->GetString(L"UriSource");
      return Info(o->cls).name;
    }
  }
  return {};
}

}  // namespace xrt

// The renderer: lays a page out and draws it with cairo (texts with
// Pango) into an 800 x 480 picture, starting from opaque black, in tree
// and z order, open popups last. Layout is exact, glyphs approximate:
// families that are not installed fall back through fontconfig.
#include "runtime.h"

#include <xaml/xr_test.h>

#include <cairo.h>
#include <pango/pangocairo.h>

#include <cmath>
#include <filesystem>
#include <system_error>
#include <vector>

namespace xrt {
namespace {

constexpr uint32_t kFrameGrey = 0xFF808080;
constexpr uint32_t kButtonFace = 0xFF3C3C3C;
constexpr uint32_t kButtonPressed = 0xFF6A6A6A;
// White over a button's own background: (0x6A - 0x3C) / (0xFF - 0x3C) of
// the way to white, as far as kButtonPressed lies from kButtonFace.
constexpr uint32_t kLitOverButton = 0x3CFFFFFF;
constexpr uint32_t kSelection = 0xFF3399FF;
constexpr uint32_t kProgressFill = 0xFF00B000;
constexpr uint32_t kTrack = 0xFF404040;

struct Box {
  double x, y, w, h;
};

Box BoxOf(Node* n) { return {n->boxX, n->boxY, n->boxW, n->boxH}; }

void SetColor(cairo_t* cr, uint32_t argb, double opacity = 1) {
  cairo_set_source_rgba(cr, ((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0, (argb & 0xFF) / 255.0,
                        ((argb >> 24) & 0xFF) / 255.0 * opacity);
}

void DrawBitmap(cairo_t* cr, const Bitmap& bmp, Box b, int stretch) {
  if (bmp.width <= 0 || bmp.height <= 0 || b.w <= 0 || b.h <= 0) return;
  double sx = 1, sy = 1;
  if (stretch == XRStretch_Fill) {
    sx = b.w / bmp.width;
    sy = b.h / bmp.height;
  } else if (stretch == XRStretch_Uniform) {
    sx = sy = std::min(b.w / bmp.width, b.h / bmp.height);
  } else if (stretch == XRStretch_UniformToFill) {
    sx = sy = std::max(b.w / bmp.width, b.h / bmp.height);
  }
  double dw = bmp.width * sx, dh = bmp.height * sy;
  cairo_save(cr);
  cairo_rectangle(cr, b.x, b.y, b.w, b.h);
  cairo_clip(cr);
  cairo_translate(cr, b.x + (b.w - dw) / 2, b.y + (b.h - dh) / 2);
  cairo_scale(cr, sx, sy);
  cairo_set_source_surface(cr, static_cast<cairo_surface_t*>(bmp.surface), 0, 0);
  cairo_paint(cr);
  cairo_restore(cr);
}

// Makes the brush the source for painting `b`; false for no brush.
bool UseBrush(cairo_t* cr, Node* brush, Box b) {
  if (brush == nullptr) return false;
  double opacity = brush->GetDouble(L"Opacity");
  switch (brush->cls) {
    case ClassId::SolidColorBrush:
      SetColor(cr, brush->Get(L"Color").color, opacity);
      return true;
    case ClassId::LinearGradientBrush: {
      Value s = brush->Get(L"StartPoint"), e = brush->Get(L"EndPoint");
      cairo_pattern_t* p = cairo_pattern_create_linear(b.x + s.v[0] * b.w, b.y + s.v[1] * b.h, b.x + e.v[0] * b.w,
                                                       b.y + e.v[1] * b.h);
      if (Node* stops = brush->GetObject(L"GradientStops")) {
        for (NodeRef& st : stops->items) {
          uint32_t c = st->Get(L"Color").color;
          cairo_pattern_add_color_stop_rgba(p, st->GetDouble(L"Offset"), ((c >> 16) & 0xFF) / 255.0,
                                            ((c >> 8) & 0xFF) / 255.0, (c & 0xFF) / 255.0,
                                            ((c >> 24) & 0xFF) / 255.0 * opacity);
        }
      }
      cairo_set_source(cr, p);
      cairo_pattern_destroy(p);
      return true;
    }
    case ClassId::ImageBrush: {
      Node* src = brush->GetObject(L"ImageSource");
      if (src == nullptr || !src->bitmap) return false;
      cairo_surface_t* img = static_cast<cairo_surface_t*>(src->bitmap->surface);
      double sx = b.w / src->bitmap->width, sy = b.h / src->bitmap->height;
      int stretch = brush->GetInt(L"Stretch");
      if (stretch == XRStretch_None) sx = sy = 1;
      else if (stretch == XRStretch_Uniform) sx = sy = std::min(sx, sy);
      else if (stretch == XRStretch_UniformToFill) sx = sy = std::max(sx, sy);
      cairo_pattern_t* p = cairo_pattern_create_for_surface(img);
      cairo_matrix_t m;
      cairo_matrix_init_scale(&m, 1 / sx, 1 / sy);
      double dx = b.x + (b.w - src->bitmap->width * sx) / 2, dy = b.y + (b.h - src->bitmap->height * sy) / 2;
      cairo_matrix_translate(&m, -dx, -dy);
      cairo_pattern_set_matrix(p, &m);
      cairo_set_source(cr, p);
      cairo_pattern_destroy(p);
      return true;
    }
    default:
      return false;
  }
}

void RoundedRect(cairo_t* cr, Box b, double rx, double ry) {
  if (rx <= 0 || ry <= 0) {
    cairo_rectangle(cr, b.x, b.y, b.w, b.h);
    return;
  }
  rx = std::min(rx, b.w / 2);
  ry = std::min(ry, b.h / 2);
  cairo_save(cr);
  cairo_new_sub_path(cr);
  cairo_translate(cr, b.x, b.y);
  cairo_scale(cr, rx, ry);
  double w = b.w / rx, h = b.h / ry;
  cairo_arc(cr, w - 1, 1, 1, -M_PI / 2, 0);
  cairo_arc(cr, w - 1, h - 1, 1, 0, M_PI / 2);
  cairo_arc(cr, 1, h - 1, 1, M_PI / 2, M_PI);
  cairo_arc(cr, 1, 1, 1, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
  cairo_restore(cr);
}

void FillBox(cairo_t* cr, Node* brush, Box b, double radius = 0) {
  if (b.w <= 0 || b.h <= 0 || !UseBrush(cr, brush, b)) return;
  RoundedRect(cr, b, radius, radius);
  cairo_fill(cr);
}

void Frame(cairo_t* cr, uint32_t color, Box b, double t) {
  if (t <= 0 || b.w <= 0 || b.h <= 0) return;
  SetColor(cr, color);
  cairo_set_line_width(cr, t);
  cairo_rectangle(cr, b.x + t / 2, b.y + t / 2, std::max(0.0, b.w - t), std::max(0.0, b.h - t));
  cairo_stroke(cr);
}

// Narrowing one line into `room` pixels narrows the glyphs of its words
// and leaves each blank its width (letter spacing on the blanks makes up
// what the narrowing takes), so that words stay apart: "100 %" does not
// read "100%". Answers the narrowing the line then needs; `pw` becomes the
// line's width before narrowing.
double NarrowKeepingBlanks(PangoLayout* layout, const std::string& utf8, double room, int& pw) {
  const double uniform = room / pw;
  std::vector<int> blanks;
  for (size_t i = 0; i < utf8.size(); ++i) {
    if (utf8[i] == ' ') blanks.push_back(static_cast<int>(i));
  }
  if (blanks.empty()) return uniform;
  PangoRectangle at{};
  pango_layout_index_to_pos(layout, blanks.front(), &at);
  const double blank = static_cast<double>(at.width) / PANGO_SCALE;
  const double spaces = blank * static_cast<double>(blanks.size());
  const double words = (room - spaces) / (pw - spaces);
  if (blank <= 0 || pw <= spaces || words <= 0) return uniform;
  PangoAttrList* attributes = pango_attr_list_new();
  for (int i : blanks) {
    PangoAttribute* spacing = pango_attr_letter_spacing_new(static_cast<int>(blank * (1 / words - 1) * PANGO_SCALE));
    spacing->start_index = static_cast<guint>(i);
    spacing->end_index = static_cast<guint>(i + 1);
    pango_attr_list_insert(attributes, spacing);
  }
  pango_layout_set_attributes(layout, attributes);
  pango_attr_list_unref(attributes);
  int height = 0;
  pango_layout_get_pixel_size(layout, &pw, &height);
  return pw > 0 ? room / pw : uniform;
}

// A Pango layout of `text` in the font of `styleFrom`: its family (DejaVu
// Sans when none is named), absolute size and weight.
PangoLayout* FontLayout(cairo_t* cr, Node* styleFrom, const std::wstring& text) {
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* font = pango_font_description_new();
  std::string family = Narrow(styleFrom->GetString(L"FontFamily"));
  pango_font_description_set_family(font, family.empty() ? "DejaVu Sans" : family.c_str());
  pango_font_description_set_absolute_size(font, std::max(1.0, styleFrom->GetDouble(L"FontSize")) * PANGO_SCALE);
  pango_font_description_set_weight(font, static_cast<PangoWeight>(styleFrom->GetInt(L"FontWeight")));
  pango_layout_set_font_description(layout, font);
  pango_font_description_free(font);
  std::string utf8 = Narrow(text);
  pango_layout_set_text(layout, utf8.c_str(), static_cast<int>(utf8.size()));
  return layout;
}

// Glyphs are narrowed where the installed font is wider than the layout's
// measure, so the text takes the width layout gave it: the factor for a
// text whose glyphs are `glyphWidth` wide.
double Squeeze(const std::wstring& text, double size, int glyphWidth) {
  size_t longest = 0, run = 0;
  for (wchar_t c : text) {
    run = c == L'\n' ? 0 : run + (c == L'\r' ? 0 : 1);
    longest = std::max(longest, run);
  }
  double measure = static_cast<double>(longest) * size * 0.55;
  return glyphWidth > 0 && measure > 0 && glyphWidth > measure ? measure / glyphWidth : 1;
}

void Text(cairo_t* cr, Node* styleFrom, const std::wstring& text, Box b, bool wrap, int alignment) {
  if (text.empty() || b.w <= 0 || b.h <= 0) return;
  Node* fg = styleFrom->GetObject(L"Foreground");
  uint32_t color = fg != nullptr && fg->cls == ClassId::SolidColorBrush ? fg->Get(L"Color").color : 0xFF000000;
  double opacity = fg != nullptr ? fg->GetDouble(L"Opacity") : 1;
  PangoLayout* layout = FontLayout(cr, styleFrom, text);
  int pw = 0, ph = 0;
  pango_layout_get_pixel_size(layout, &pw, &ph);
  double squeeze = Squeeze(text, styleFrom->GetDouble(L"FontSize"), pw);
  const bool oneLine = !wrap && text.find_first_of(L"\r\n") == std::wstring::npos;
  if (squeeze < 1 && oneLine) squeeze = NarrowKeepingBlanks(layout, Narrow(text), pw * squeeze, pw);
  double width = b.w / squeeze;
  double x = 0;
  if (wrap) {
    pango_layout_set_width(layout, static_cast<int>(width * PANGO_SCALE));
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    pango_layout_set_alignment(layout, alignment == XRTextAlignment_Center  ? PANGO_ALIGN_CENTER
                                       : alignment == XRTextAlignment_Right ? PANGO_ALIGN_RIGHT
                                                                            : PANGO_ALIGN_LEFT);
  } else if (alignment == XRTextAlignment_Center) {
    x = (width - pw) / 2;
  } else if (alignment == XRTextAlignment_Right) {
    x = width - pw;
  }
  cairo_save(cr);
  cairo_rectangle(cr, b.x, b.y, b.w, b.h);
  cairo_clip(cr);
  cairo_translate(cr, b.x, b.y);
  cairo_scale(cr, squeeze, 1);
  SetColor(cr, color, opacity);
  cairo_move_to(cr, x, 0);
  pango_cairo_show_layout(cr, layout);
  cairo_restore(cr);
  g_object_unref(layout);
}

Box Inset(Box b, Node* n, const wchar_t* prop) {
  const PropDef* p = n->Prop(prop);
  if (p == nullptr) return b;
  Value v = n->Get(p);
  return {b.x + v.v[0], b.y + v.v[1], std::max(0.0, b.w - v.v[0] - v.v[2]), std::max(0.0, b.h - v.v[1] - v.v[3])};
}

void GeometryPath(cairo_t* cr, Node* g, double ox, double oy, double sx, double sy) {
  auto P = [&](double x, double y) { return std::pair<double, double>{ox + x * sx, oy + y * sy}; };
  if (g->cls == ClassId::RectangleGeometry) {
    Value r = g->Get(L"Rect");
    auto [x, y] = P(r.v[0], r.v[1]);
    cairo_rectangle(cr, x, y, r.v[2] * sx, r.v[3] * sy);
    return;
  }
  Node* figures = g->GetObject(L"Figures");
  if (figures == nullptr) return;
  for (NodeRef& f : figures->items) {
    Value sp = f->Get(L"StartPoint");
    auto [x0, y0] = P(sp.v[0], sp.v[1]);
    cairo_move_to(cr, x0, y0);
    if (Node* segs = f->GetObject(L"Segments")) {
      for (NodeRef& s : segs->items) {
        switch (s->cls) {
          case ClassId::LineSegment: {
            Value p = s->Get(L"Point");
            auto [x, y] = P(p.v[0], p.v[1]);
            cairo_line_to(cr, x, y);
            break;
          }
          case ClassId::BezierSegment: {
            Value a = s->Get(L"Point1"), b = s->Get(L"Point2"), c = s->Get(L"Point3");
            auto [x1, y1] = P(a.v[0], a.v[1]);
            auto [x2, y2] = P(b.v[0], b.v[1]);
            auto [x3, y3] = P(c.v[0], c.v[1]);
            cairo_curve_to(cr, x1, y1, x2, y2, x3, y3);
            break;
          }
          case ClassId::PolyLineSegment:
          case ClassId::PolyBezierSegment: {
            Node* pts = s->GetObject(L"Points");
            if (pts == nullptr) break;
            if (s->cls == ClassId::PolyLineSegment) {
              for (const XRPoint& p : pts->points) {
                auto [x, y] = P(p.x, p.y);
                cairo_line_to(cr, x, y);
              }
            } else {
              for (size_t i = 0; i + 2 < pts->points.size(); i += 3) {
                auto [x1, y1] = P(pts->points[i].x, pts->points[i].y);
                auto [x2, y2] = P(pts->points[i + 1].x, pts->points[i + 1].y);
                auto [x3, y3] = P(pts->points[i + 2].x, pts->points[i + 2].y);
                cairo_curve_to(cr, x1, y1, x2, y2, x3, y3);
              }
            }
            break;
          }
          default:
            break;
        }
      }
    }
    if (f->GetBool(L"IsClosed")) cairo_close_path(cr);
  }
}

void DrawShape(cairo_t* cr, Node* n, Box b) {
  Node* fill = n->GetObject(L"Fill");
  Node* stroke = n->GetObject(L"Stroke");
  double t = n->GetDouble(L"StrokeThickness");
  cairo_new_path(cr);
  if (n->Is(ClassId::Rectangle)) {
    Box r = b;
    if (stroke != nullptr && t > 0) r = {b.x + t / 2, b.y + t / 2, std::max(0.0, b.w - t), std::max(0.0, b.h - t)};
    RoundedRect(cr, r, n->GetDouble(L"RadiusX"), n->GetDouble(L"RadiusY"));
  } else {
    Node* g = n->GetObject(L"Data");
    if (g == nullptr) return;
    double sx = 1, sy = 1;
    if (n->GetInt(L"Stretch") != XRStretch_None) {
      double mx = 0, my = 0;
      // Fill the box with the geometry's extent.
      Node* figures = g->GetObject(L"Figures");
      if (figures != nullptr) {
        for (NodeRef& f : figures->items) {
          Value sp = f->Get(L"StartPoint");
          mx = std::max(mx, sp.v[0]);
          my = std::max(my, sp.v[1]);
        }
      }
      if (mx > 0) sx = b.w / mx;
      if (my > 0) sy = b.h / my;
    }
    GeometryPath(cr, g, b.x, b.y, sx, sy);
    if (g->cls == ClassId::PathGeometry) {
      cairo_set_fill_rule(cr, g->GetInt(L"FillRule") == 1 ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
    }
  }
  if (UseBrush(cr, fill, b)) cairo_fill_preserve(cr);
  if (t > 0 && UseBrush(cr, stroke, b)) {
    cairo_set_line_width(cr, t);
    cairo_stroke_preserve(cr);
  }
  cairo_new_path(cr);
}

std::wstring ItemText(Node* item) {
  std::wstring text;
  if (item == nullptr) return text;
  if (item->Is(ClassId::TextBlock)) return item->GetString(L"Text");
  if (HasTextContent(item, &text)) return text;
  if (Node* c = ContentElement(item)) return ItemText(c);
  return text;
}

void DrawSelf(cairo_t* cr, Node* n) {
  Box b = BoxOf(n);
  if (n->templateRoot) return;
  if (n->Is(ClassId::Panel) || n->Is(ClassId::UserControl) || n->Is(ClassId::ScrollViewer)) {
    FillBox(cr, n->GetObject(L"Background"), b);
    return;
  }
  if (n->Is(ClassId::Border)) {
    Value cr4 = n->Get(L"CornerRadius");
    FillBox(cr, n->GetObject(L"Background"), b, cr4.v[0]);
    Value t = n->Get(L"BorderThickness");
    Node* brush = n->GetObject(L"BorderBrush");
    if (brush != nullptr && t.v[0] > 0 && UseBrush(cr, brush, b)) {
      cairo_set_line_width(cr, t.v[0]);
      RoundedRect(cr, {b.x + t.v[0] / 2, b.y + t.v[0] / 2, b.w - t.v[0], b.h - t.v[0]}, cr4.v[0], cr4.v[0]);
      cairo_stroke(cr);
    }
    return;
  }
  if (n->Is(ClassId::TextBlock)) {
    Text(cr, n, n->GetString(L"Text"), Inset(b, n, L"Padding"), n->GetInt(L"TextWrapping") == XRTextWrapping_Wrap,
         n->GetInt(L"TextAlignment"));
    return;
  }
  if (n->Is(ClassId::Image)) {
    Node* src = n->GetObject(L"Source");
    if (src != nullptr && src->bitmap) DrawBitmap(cr, *src->bitmap, b, n->GetInt(L"Stretch"));
    else Frame(cr, kFrameGrey, b, 1);
    return;
  }
  if (n->Is(ClassId::Shape)) {
    DrawShape(cr, n, b);
    return;
  }
  if (!n->Is(ClassId::Control)) return;
  Node* bg = n->GetObject(L"Background");
  if (n->Is(ClassId::ButtonBase) || n->Is(ClassId::Thumb)) {
    bool lit = n->pressed || (n->Is(ClassId::ToggleButton) && n->GetBool(L"IsChecked"));
    if (bg == nullptr) {
      SetColor(cr, lit ? kButtonPressed : kButtonFace);
      cairo_rectangle(cr, b.x, b.y, b.w, b.h);
      cairo_fill(cr);
      return;
    }
    FillBox(cr, bg, b);
    // A face of the page's own colour still shows that it is checked or
    // pressed, lit as far towards white as the plain face is.
    if (lit) {
      SetColor(cr, kLitOverButton);
      cairo_rectangle(cr, b.x, b.y, b.w, b.h);
      cairo_fill(cr);
    }
    return;
  }
  FillBox(cr, bg, b);
  Value bt = n->Get(L"BorderThickness");
  if (Node* brush = n->GetObject(L"BorderBrush"); brush != nullptr && bt.v[0] > 0 && UseBrush(cr, brush, b)) {
    cairo_set_line_width(cr, bt.v[0]);
    cairo_rectangle(cr, b.x + bt.v[0] / 2, b.y + bt.v[0] / 2, b.w - bt.v[0], b.h - bt.v[0]);
    cairo_stroke(cr);
  }
  Box inner = Inset(Inset(b, n, L"BorderThickness"), n, L"Padding");
  if (n->Is(ClassId::TextBox)) {
    Text(cr, n, n->GetString(L"Text"), inner, n->GetInt(L"TextWrapping") == XRTextWrapping_Wrap,
         n->GetInt(L"TextAlignment"));
  } else if (n->Is(ClassId::PasswordBox)) {
    std::wstring dots = n->GetString(L"PasswordChar");
    Text(cr, n, std::wstring(n->GetString(L"Password").size(), dots.empty() ? L'\x25CF' : dots[0]), inner, false,
         XRTextAlignment_Left);
  } else if (n->Is(ClassId::ComboBox)) {
    if (bg == nullptr) Frame(cr, kFrameGrey, b, 1);
    int sel = n->GetInt(L"SelectedIndex");
    Node* items = n->Collection(L"Items");
    if (sel >= 0 && sel < static_cast<int>(items->items.size())) {
      Text(cr, n, ItemText(items->items[sel].get()), inner, false, XRTextAlignment_Left);
    }
  } else if (n->Is(ClassId::ListBox)) {
    int sel = n->GetInt(L"SelectedIndex");
    Node* items = n->Collection(L"Items");
    if (sel >= 0 && sel < static_cast<int>(items->items.size())) {
      Node* item = items->items[sel].get();
      SetColor(cr, kSelection);
      cairo_rectangle(cr, item->boxX, item->boxY, item->boxW, item->boxH);
      cairo_fill(cr);
    }
  } else if (n->Is(ClassId::ProgressBar) || n->Is(ClassId::Slider)) {
    double lo = n->GetDouble(L"Minimum"), hi = n->GetDouble(L"Maximum"), v = n->GetDouble(L"Value");
    double f = hi > lo ? std::clamp((v - lo) / (hi - lo), 0.0, 1.0) : 0;
    Node* fg = n->GetObject(L"Foreground");
    if (n->Is(ClassId::Slider)) {
      bool across = n->GetInt(L"Orientation") == XROrientation_Horizontal;
      SetColor(cr, kTrack);
      if (across) cairo_rectangle(cr, b.x, b.y + b.h / 2 - 2, b.w, 4);
      else cairo_rectangle(cr, b.x + b.w / 2 - 2, b.y, 4, b.h);
      cairo_fill(cr);
      SetColor(cr, kFrameGrey);
      if (across) cairo_rectangle(cr, b.x + (b.w - 10) * f, b.y + b.h / 2 - 10, 10, 20);
      else cairo_rectangle(cr, b.x + b.w / 2 - 10, b.y + (b.h - 10) * (1 - f), 20, 10);
      cairo_fill(cr);
      return;
    }
    if (bg == nullptr) {
      SetColor(cr, kTrack);
      cairo_rectangle(cr, b.x, b.y, b.w, b.h);
      cairo_fill(cr);
    }
    if (n->Is(ClassId::ProgressBar)) {
      Box done{b.x, b.y, b.w * f, b.h};
      if (!UseBrush(cr, fg, done)) SetColor(cr, kProgressFill);
      cairo_rectangle(cr, done.x, done.y, done.w, done.h);
      cairo_fill(cr);
    }
  }
}

void Draw(cairo_t* cr, Node* n);

void DrawChildren(cairo_t* cr, Node* n) {
  for (Node* c : VisualChildren(n)) Draw(cr, c);
}

void Draw(cairo_t* cr, Node* n) {
  if (!n->Is(ClassId::UIElement) || n->GetInt(L"Visibility") != 0) return;
  double opacity = n->GetDouble(L"Opacity");
  if (opacity <= 0) return;
  cairo_save(cr);
  if (n->GetObject(L"RenderTransform") != nullptr) {
    Affine m = ElementTransform(n);
    cairo_matrix_t cm;
    cairo_matrix_init(&cm, m.a, m.b, m.c, m.d, m.e, m.f);
    cairo_transform(cr, &cm);
  }
  if (Node* clip = n->GetObject(L"Clip"); clip != nullptr && clip->cls == ClassId::RectangleGeometry) {
    Value r = clip->Get(L"Rect");
    cairo_rectangle(cr, n->boxX + r.v[0], n->boxY + r.v[1], r.v[2], r.v[3]);
    cairo_clip(cr);
  }
  if (n->Is(ClassId::ScrollViewer) || n->Is(ClassId::ScrollContentPresenter)) {
    cairo_rectangle(cr, n->boxX, n->boxY, n->boxW, n->boxH);
    cairo_clip(cr);
  }
  bool group = opacity < 1;
  if (group) cairo_push_group(cr);
  DrawSelf(cr, n);
  DrawChildren(cr, n);
  if (group) {
    cairo_pop_group_to_source(cr);
    cairo_paint_with_alpha(cr, opacity);
  }
  cairo_restore(cr);
}

bool InSubtree(Node* n, Node* subtree) {
  for (Node* at = n; at != nullptr; at = VisualParent(at)) {
    if (at == subtree) return true;
  }
  return false;
}

void DrawOverlay(cairo_t* cr, Node* p) {
  if (p->Is(ClassId::Popup)) {
    if (Node* child = ContentElement(p)) Draw(cr, child);
    return;
  }
  // An open drop-down: its items under the box, on a plain face.
  for (Node* item : LogicalChildren(p)) {
    SetColor(cr, 0xFFFFFFFF);
    cairo_rectangle(cr, item->boxX, item->boxY, item->boxW, item->boxH);
    cairo_fill(cr);
    Draw(cr, item);
  }
}

}  // namespace

HRESULT RenderPng(Host* host, Node* subtree, const std::string& file) {
  if (!host->root) return XR_E_INVALID_STATE;
  EnsureLayout(host->root.get());
  Node* top = subtree != nullptr ? subtree : host->root.get();
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(kScreenW),
                                                        static_cast<int>(kScreenH));
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgba(cr, 0, 0, 0, 1);
  cairo_paint(cr);
  if (EffectivelyVisible(top)) {
    // Transforms of the subtree's ancestors are not applied: a subtree is
    // drawn where layout put it.
    Draw(cr, top);
    for (Node* p : R().openPopups) {
      if (HostOf(p) == host && EffectivelyVisible(p) && InSubtree(p, top)) DrawOverlay(cr, p);
    }
  }
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  std::string temp = file + ".~tmp";
  cairo_status_t status = cairo_surface_write_to_png(surface, temp.c_str());
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS) {
    std::error_code ec;
    std::filesystem::remove(temp, ec);
    return E_FAIL;
  }
  std::error_code ec;
  std::filesystem::rename(temp, file, ec);
  if (ec) {
    std::filesystem::remove(temp, ec);
    return E_FAIL;
  }
  return S_OK;
}

double DrawnTextWidth(Node* styleFrom, const std::wstring& text) {
  if (text.empty()) return 0;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
  cairo_t* cr = cairo_create(surface);
  PangoLayout* layout = FontLayout(cr, styleFrom, text);
  int pw = 0, ph = 0;
  pango_layout_get_pixel_size(layout, &pw, &ph);
  g_object_unref(layout);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  return static_cast<double>(pw) * Squeeze(text, styleFrom->GetDouble(L"FontSize"), pw);
}

// Only the calling thread's font map goes. Cairo's static data stays: a
// Pango worker thread may still hold the last reference to a host thread's
// font map and free its fonts after we return, and resetting cairo under
// it aborts the process.
void ReleaseRenderCaches() {
  pango_cairo_font_map_set_default(nullptr);
}

}  // namespace xrt

namespace hu::xaml {

HRESULT DrawnTextWidth(IXRDependencyObject* element, float* width) {
  if (element == nullptr || width == nullptr) return E_INVALIDARG;
  xrt::Locked guard;
  xrt::Node* n = xrt::NodeOf(element);
  std::wstring text;
  if (n == nullptr) return E_INVALIDARG;
  if (n->Is(xrt::ClassId::TextBlock)) {
    text = n->GetString(L"Text");
  } else if (!xrt::HasTextContent(n, &text)) {
    return E_INVALIDARG;
  }
  *width = static_cast<float>(xrt::DrawnTextWidth(n, text));
  return S_OK;
}

}  // namespace hu::xaml

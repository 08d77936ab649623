// The class table and the property definitions of the object model.
#include "node.h"

#include <algorithm>
#include <cwctype>
#include <limits>
#include <map>
#include <mutex>

namespace xrt {
namespace {

using C = ClassId;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Info indexes this array with the ClassId value, so rows must stand in the order of the enum. The
// columns are id, name, parent, interface ID, whether the class may be created, and the name of
// one of its properties or null. DependencyObject is its own parent, which is how walks up the
// parents know to stop. A parent may stand after its child, as ContentPresenter does after
// ScrollContentPresenter, because parents are found by index. Rows with a null interface ID can't
// be found by ClassByIid.
const ClassInfo kClasses[] = {
    {C::DependencyObject, L"DependencyObject", C::DependencyObject, &IID_IXRDependencyObject, false, nullptr},
    {C::UIElement, L"UIElement", C::DependencyObject, &IID_IXRUIElement, false, nullptr},
    {C::FrameworkElement, L"FrameworkElement", C::UIElement, &IID_IXRFrameworkElement, false, nullptr},
    {C::Control, L"Control", C::FrameworkElement, &IID_IXRControl, false, nullptr},
    {C::ContentControl, L"ContentControl", C::Control, &IID_IXRContentControl, true, L"Content"},
    {C::UserControl, L"UserControl", C::Control, &IID_IXRUserControl, true, L"Content"},
    {C::CustomUserControlBase, L"UserControl", C::UserControl, &IID_IXRCustomUserControlBase, false, L"Content"},
    {C::Panel, L"Panel", C::FrameworkElement, &IID_IXRPanel, false, L"Children"},
    {C::Grid, L"Grid", C::Panel, &IID_IXRGrid, true, L"Children"},
    {C::StackPanel, L"StackPanel", C::Panel, &IID_IXRStackPanel, true, L"Children"},
    {C::Canvas, L"Canvas", C::Panel, &IID_IXRCanvas, true, L"Children"},
    {C::Border, L"Border", C::FrameworkElement, &IID_IXRBorder, true, L"Child"},
    {C::ScrollViewer, L"ScrollViewer", C::ContentControl, &IID_IXRScrollViewer, true, L"Content"},
    {C::Popup, L"Popup", C::FrameworkElement, &IID_IXRPopup, true, L"Child"},
    {C::TextBlock, L"TextBlock", C::FrameworkElement, &IID_IXRTextBlock, true, L"Text"},
    {C::TextBox, L"TextBox", C::Control, &IID_IXRTextBox, true, L"Text"},
    {C::PasswordBox, L"PasswordBox", C::Control, &IID_IXRPasswordBox, true, nullptr},
    {C::Image, L"Image", C::FrameworkElement, &IID_IXRImage, true, nullptr},
    {C::ImageSource, L"ImageSource", C::DependencyObject, &IID_IXRImageSource, false, nullptr},
    {C::BitmapImage, L"BitmapImage", C::ImageSource, &IID_IXRBitmapImage, true, nullptr},
    {C::Brush, L"Brush", C::DependencyObject, &IID_IXRBrush, false, nullptr},
    {C::SolidColorBrush, L"SolidColorBrush", C::Brush, &IID_IXRSolidColorBrush, true, L"Color"},
    {C::LinearGradientBrush, L"LinearGradientBrush", C::Brush, &IID_IXRLinearGradientBrush, true, L"GradientStops"},
    {C::GradientStop, L"GradientStop", C::DependencyObject, &IID_IXRGradientStop, true, nullptr},
    {C::ImageBrush, L"ImageBrush", C::Brush, &IID_IXRImageBrush, true, nullptr},
    {C::ButtonBase, L"ButtonBase", C::ContentControl, &IID_IXRButtonBase, false, L"Content"},
    {C::Button, L"Button", C::ButtonBase, &IID_IXRButton, true, L"Content"},
    {C::ToggleButton, L"ToggleButton", C::ButtonBase, &IID_IXRToggleButton, true, L"Content"},
    {C::CheckBox, L"CheckBox", C::ToggleButton, &IID_IXRCheckBox, true, L"Content"},
    {C::RadioButton, L"RadioButton", C::ToggleButton, &IID_IXRRadioButton, true, L"Content"},
    {C::ItemsControl, L"ItemsControl", C::Control, &IID_IXRItemsControl, true, L"Items"},
    {C::Selector, L"Selector", C::ItemsControl, &IID_IXRSelector, false, L"Items"},
    {C::ComboBox, L"ComboBox", C::Selector, &IID_IXRComboBox, true, L"Items"},
    {C::ComboBoxItem, L"ComboBoxItem", C::ContentControl, &IID_IXRComboBoxItem, true, L"Content"},
    {C::ListBox, L"ListBox", C::Selector, &IID_IXRListBox, true, L"Items"},
    {C::ListBoxItem, L"ListBoxItem", C::ContentControl, &IID_IXRListBoxItem, true, L"Content"},
    {C::RangeBase, L"RangeBase", C::Control, &IID_IXRRangeBase, false, nullptr},
    {C::Slider, L"Slider", C::RangeBase, &IID_IXRSlider, true, nullptr},
    {C::ProgressBar, L"ProgressBar", C::RangeBase, &IID_IXRProgressBar, true, nullptr},
    {C::ScrollBar, L"ScrollBar", C::RangeBase, &IID_IXRScrollBar, true, nullptr},
    {C::RepeatButton, L"RepeatButton", C::ButtonBase, &IID_IXRRepeatButton, true, L"Content"},
    {C::Thumb, L"Thumb", C::Control, &IID_IXRThumb, true, nullptr},
    {C::Track, L"Track", C::FrameworkElement, &IID_IXRTrack, true, nullptr},
    {C::ScrollContentPresenter, L"ScrollContentPresenter", C::ContentPresenter, &IID_IXRScrollContentPresenter, true, nullptr},
    {C::Shape, L"Shape", C::FrameworkElement, &IID_IXRShape, false, nullptr},
    {C::Rectangle, L"Rectangle", C::Shape, &IID_IXRRectangle, true, nullptr},
    {C::Path, L"Path", C::Shape, &IID_IXRPath, true, L"Data"},
    {C::Geometry, L"Geometry", C::DependencyObject, &IID_IXRGeometry, false, nullptr},
    {C::RectangleGeometry, L"RectangleGeometry", C::Geometry, &IID_IXRRectangleGeometry, true, nullptr},
    {C::PathGeometry, L"PathGeometry", C::Geometry, &IID_IXRPathGeometry, true, L"Figures"},
    {C::PathFigure, L"PathFigure", C::DependencyObject, &IID_IXRPathFigure, true, L"Segments"},
    {C::PathSegment, L"PathSegment", C::DependencyObject, &IID_IXRPathSegment, false, nullptr},
    {C::LineSegment, L"LineSegment", C::PathSegment, &IID_IXRLineSegment, true, nullptr},
    {C::PolyLineSegment, L"PolyLineSegment", C::PathSegment, &IID_IXRPolyLineSegment, true, nullptr},
    {C::BezierSegment, L"BezierSegment", C::PathSegment, &IID_IXRBezierSegment, true, nullptr},
    {C::PolyBezierSegment, L"PolyBezierSegment", C::PathSegment, &IID_IXRPolyBezierSegment, true, nullptr},
    {C::Transform, L"Transform", C::DependencyObject, &IID_IXRTransform, false, nullptr},
    {C::RotateTransform, L"RotateTransform", C::Transform, &IID_IXRRotateTransform, true, nullptr},
    {C::ScaleTransform, L"ScaleTransform", C::Transform, &IID_IXRScaleTransform, true, nullptr},
    {C::TranslateTransform, L"TranslateTransform", C::Transform, &IID_IXRTranslateTransform, true, nullptr},
    {C::TransformGroup, L"TransformGroup", C::Transform, &IID_IXRTransformGroup, true, L"Children"},
    {C::RowDefinition, L"RowDefinition", C::DependencyObject, &IID_IXRRowDefinition, true, nullptr},
    {C::ColumnDefinition, L"ColumnDefinition", C::DependencyObject, &IID_IXRColumnDefinition, true, nullptr},
    {C::ResourceDictionary, L"ResourceDictionary", C::DependencyObject, &IID_IXRResourceDictionary, true, nullptr},
    {C::Style, L"Style", C::DependencyObject, &IID_IXRStyle, true, L"Setters"},
    {C::Setter, L"Setter", C::DependencyObject, nullptr, true, nullptr},
    {C::ControlTemplate, L"ControlTemplate", C::DependencyObject, &IID_IXRControlTemplate, true, nullptr},
    {C::ContentPresenter, L"ContentPresenter", C::FrameworkElement, &IID_IXRContentPresenter, true, nullptr},
    {C::UIElementCollection, L"UIElementCollection", C::DependencyObject, &IID_IXRUIElementCollection, false, nullptr},
    {C::ItemCollection, L"ItemCollection", C::DependencyObject, &IID_IXRItemCollection, false, nullptr},
    {C::RowDefinitionCollection, L"RowDefinitionCollection", C::DependencyObject, &IID_IXRRowDefinitionCollection, false, nullptr},
    {C::ColumnDefinitionCollection, L"ColumnDefinitionCollection", C::DependencyObject, &IID_IXRColumnDefinitionCollection, false, nullptr},
    {C::PathFigureCollection, L"PathFigureCollection", C::DependencyObject, &IID_IXRPathFigureCollection, true, nullptr},
    {C::PathSegmentCollection, L"PathSegmentCollection", C::DependencyObject, &IID_IXRPathSegmentCollection, true, nullptr},
    {C::PointCollection, L"PointCollection", C::DependencyObject, &IID_IXRPointCollection, true, nullptr},
    {C::TransformCollection, L"TransformCollection", C::DependencyObject, &IID_IXRTransformCollection, true, nullptr},
    {C::GradientStopCollection, L"GradientStopCollection", C::DependencyObject, &IID_IXRGradientStopCollection, true, nullptr},
    {C::Collection, L"Collection", C::DependencyObject, nullptr, false, nullptr},
    {C::VisualStateGroup, L"VisualStateGroup", C::DependencyObject, nullptr, true, L"States"},
    {C::VisualState, L"VisualState", C::DependencyObject, nullptr, true, L"Storyboard"},
    {C::VisualTransition, L"VisualTransition", C::DependencyObject, nullptr, true, L"Storyboard"},
    {C::Storyboard, L"Storyboard", C::DependencyObject, nullptr, true, L"Children"},
    {C::Timeline, L"Timeline", C::DependencyObject, nullptr, false, nullptr},
    {C::DoubleAnimation, L"DoubleAnimation", C::Timeline, nullptr, true, nullptr},
    {C::ColorAnimation, L"ColorAnimation", C::Timeline, nullptr, true, nullptr},
    {C::ObjectAnimationUsingKeyFrames, L"ObjectAnimationUsingKeyFrames", C::Timeline, nullptr, true, L"KeyFrames"},
    {C::DoubleAnimationUsingKeyFrames, L"DoubleAnimationUsingKeyFrames", C::Timeline, nullptr, true, L"KeyFrames"},
    {C::ColorAnimationUsingKeyFrames, L"ColorAnimationUsingKeyFrames", C::Timeline, nullptr, true, L"KeyFrames"},
    {C::KeyFrame, L"KeyFrame", C::DependencyObject, nullptr, false, L"Value"},
    {C::Application, L"Application", C::DependencyObject, &IID_IXRApplication, false, nullptr},
};
// Catches an enumerator added without a row, or a row too many. It compares counts alone: two
// swapped rows still build, and Info would then describe the wrong class.
static_assert(sizeof(kClasses) / sizeof(kClasses[0]) == static_cast<size_t>(C::Count));

// XAML names that are not a class's own name.
const std::pair<const wchar_t*, C> kAliases[] = {
    {L"DiscreteObjectKeyFrame", C::KeyFrame},    {L"DiscreteDoubleKeyFrame", C::KeyFrame},
    {L"LinearDoubleKeyFrame", C::KeyFrame},      {L"EasingDoubleKeyFrame", C::KeyFrame},
    {L"SplineDoubleKeyFrame", C::KeyFrame},      {L"DiscreteColorKeyFrame", C::KeyFrame},
    {L"LinearColorKeyFrame", C::KeyFrame},       {L"EasingColorKeyFrame", C::KeyFrame},
    {L"SplineColorKeyFrame", C::KeyFrame},
};

// The number in each pair is what an Int property stores for that name. Build passes its defaults
// as bare numbers from these tables, so renumbering one means changing the defaults too. DefEnum
// keeps a pointer to the table, which therefore has to live as long as the property definitions.
EnumDef kVisibility{{{L"Visible", 0}, {L"Collapsed", 1}}};
EnumDef kHAlign{{{L"Left", 0}, {L"Center", 1}, {L"Right", 2}, {L"Stretch", 3}}};
EnumDef kVAlign{{{L"Top", 0}, {L"Center", 1}, {L"Bottom", 2}, {L"Stretch", 3}}};
EnumDef kOrientation{{{L"Vertical", 0}, {L"Horizontal", 1}}};
EnumDef kStretch{{{L"None", 0}, {L"Fill", 1}, {L"Uniform", 2}, {L"UniformToFill", 3}}};
// The numbering differs from kHAlign: 1 is Left here and Center there, so numbers can't be carried
// from one table to the other.
EnumDef kTextAlignment{{{L"Center", 0}, {L"Left", 1}, {L"Right", 2}}};
EnumDef kTextWrapping{{{L"NoWrap", 1}, {L"Wrap", 2}}};
EnumDef kScrollBar{{{L"Disabled", 0}, {L"Auto", 1}, {L"Hidden", 2}, {L"Visible", 3}}};
// The numbers are the weights themselves, in steps of 100, so the default of 400 used below is
// Normal.
EnumDef kFontWeight{{{L"Thin", 100}, {L"ExtraLight", 200}, {L"Light", 300}, {L"Normal", 400},
                     {L"Medium", 500}, {L"SemiBold", 600}, {L"Bold", 700}, {L"ExtraBold", 800},
                     {L"Black", 900}}};
EnumDef kFillRule{{{L"EvenOdd", 0}, {L"Nonzero", 1}}};

// defs owns the definitions; the other members hold plain pointers to them. Because defs stores
// unique_ptrs, growing the vector moves the pointers and leaves each PropDef at its address.
// byClass has a class's own unqualified properties and serves to build byName, which is what
// FindProp reads. std::less<> lets the maps be searched with a wstring_view without making a
// string.
struct Tables {
  std::vector<std::unique_ptr<PropDef>> defs;
  std::multimap<C, const PropDef*> byClass;
  std::map<std::wstring, const PropDef*, std::less<>> attached;  // "Grid.Row"
  // Per class: every property it has, its own over inherited ones.
  std::vector<std::map<std::wstring, const PropDef*, std::less<>>> byName;
};

// The raw pointer goes into byClass before p is moved into defs, since p is null after the move.
// The returned reference stays valid for the tables' life, so callers can finish the definition
// through it, as in Define(...).readOnly = true.
PropDef& Define(Tables& t, C owner, const wchar_t* name, Kind kind, Value def = {}) {
  auto p = std::make_unique<PropDef>();
  p->name = name;
  p->owner = owner;
  p->kind = kind;
  p->def = std::move(def);
  PropDef& ref = *p;
  t.byClass.emplace(owner, p.get());
  t.defs.push_back(std::move(p));
  return ref;
}

// An enumeration is an Int property with a name table attached. def is the stored number, not a
// position in the table, and isn't checked against it.
PropDef& DefEnum(Tables& t, C owner, const wchar_t* name, const EnumDef& e, int def) {
  PropDef& p = Define(t, owner, name, Kind::Int, Value::Int(def));
  p.enumDef = &e;
  return p;
}

// The default is Null, meaning no object, and objClass records the class the property is declared
// with.
PropDef& DefObj(Tables& t, C owner, const wchar_t* name, C objClass) {
  PropDef& p = Define(t, owner, name, Kind::Object, Value::Null());
  p.objClass = objClass;
  return p;
}

// The collection's class is recorded twice, as objClass through DefObj and as collectionClass. The
// property is marked read-only unless settable is passed: Panel's Children is, PathGeometry's
// Figures isn't.
PropDef& DefColl(Tables& t, C owner, const wchar_t* name, C collClass, bool settable = false) {
  PropDef& p = DefObj(t, owner, name, collClass);
  p.collection = true;
  p.collectionClass = collClass;
  p.readOnly = !settable;
  return p;
}

// Attached properties are found by their qualified name only.
PropDef& DefAttached(Tables& t, const wchar_t* qualified, C owner, const wchar_t* name, Kind kind, Value def) {
  PropDef& p = Define(t, owner, name, kind, std::move(def));
  p.attached = true;
  // Define has just listed p among the owner's plain properties, and this takes it out again.
  // Equal keys in a multimap keep their insertion order, so the entry before upper_bound is the
  // newest one for the owner. Left in, the attached HorizontalScrollBarVisibility of ScrollViewer
  // would replace the plain property of the same name when byName is filled, and Row would be
  // found on a Grid without its prefix.
  t.byClass.erase(std::prev(t.byClass.upper_bound(owner)));
  t.attached[qualified] = &p;
  return p;
}

Value Thick(double a) { return Value::Four(Kind::Thickness, a, a, a, a); }

// Runs once, from TheTables. The first part lists the properties class by class; a class that
// repeats a name from an ancestor gives it a new definition, and the loops at the end settle which
// one wins. Lookups here must stay with Info and the local tables: FindProp or FindAttached would
// call TheTables while its static is still being initialized.
Tables* Build() {
  auto* t = new Tables;
  Tables& T = *t;
  // UIElement
  DefEnum(T, C::UIElement, L"Visibility", kVisibility, 0);
  Define(T, C::UIElement, L"Opacity", Kind::Double, Value::Double(1));
  Define(T, C::UIElement, L"IsHitTestVisible", Kind::Bool, Value::Bool(true));
  DefObj(T, C::UIElement, L"RenderTransform", C::Transform);
  Define(T, C::UIElement, L"RenderTransformOrigin", Kind::Point, Value::Point(0, 0));
  DefObj(T, C::UIElement, L"Clip", C::Geometry);
  // FrameworkElement
  Define(T, C::FrameworkElement, L"Width", Kind::Double, Value::Double(kNaN));
  // NaN stands for a size that hasn't been set, which keeps zero free to be a real size. SameValue
  // has a case for it because NaN doesn't compare equal to itself.
  Define(T, C::FrameworkElement, L"Height", Kind::Double, Value::Double(kNaN));
  Define(T, C::FrameworkElement, L"MinWidth", Kind::Double, Value::Double(0));
  Define(T, C::FrameworkElement, L"MinHeight", Kind::Double, Value::Double(0));
  Define(T, C::FrameworkElement, L"MaxWidth", Kind::Double, Value::Double(kInf));
  Define(T, C::FrameworkElement, L"MaxHeight", Kind::Double, Value::Double(kInf));
  Define(T, C::FrameworkElement, L"Margin", Kind::Thickness, Thick(0));
  DefEnum(T, C::FrameworkElement, L"HorizontalAlignment", kHAlign, 3);
  DefEnum(T, C::FrameworkElement, L"VerticalAlignment", kVAlign, 3);
  Define(T, C::FrameworkElement, L"Tag", Kind::String, Value::String(L""));
  Define(T, C::FrameworkElement, L"IsEnabled", Kind::Bool, Value::Bool(true));
  DefObj(T, C::FrameworkElement, L"Style", C::Style);
  DefColl(T, C::FrameworkElement, L"Resources", C::ResourceDictionary);
  Define(T, C::FrameworkElement, L"ActualWidth", Kind::Double, Value::Double(0)).readOnly = true;
  Define(T, C::FrameworkElement, L"ActualHeight", Kind::Double, Value::Double(0)).readOnly = true;
  // Control
  DefObj(T, C::Control, L"Background", C::Brush);
  // The four text properties marked inherits here are defined again on TextBlock. TextBlock
  // derives from FrameworkElement, not Control, so it gets nothing from this block, and a default
  // changed in one place doesn't reach the other.
  DefObj(T, C::Control, L"Foreground", C::Brush).inherits = true;
  DefObj(T, C::Control, L"BorderBrush", C::Brush);
  Define(T, C::Control, L"BorderThickness", Kind::Thickness, Thick(0));
  Define(T, C::Control, L"Padding", Kind::Thickness, Thick(0));
  Define(T, C::Control, L"FontSize", Kind::Double, Value::Double(11)).inherits = true;
  Define(T, C::Control, L"FontFamily", Kind::String, Value::String(L"Arial")).inherits = true;
  DefEnum(T, C::Control, L"FontWeight", kFontWeight, 400).inherits = true;
  // 1 is Center. ScrollViewer, TextBox and PasswordBox override both alignments with 0, which is
  // Left and Top.
  DefEnum(T, C::Control, L"HorizontalContentAlignment", kHAlign, 1);
  DefEnum(T, C::Control, L"VerticalContentAlignment", kVAlign, 1);
  DefObj(T, C::Control, L"Template", C::ControlTemplate);
  Define(T, C::Control, L"IsTabStop", Kind::Bool, Value::Bool(true));
  Define(T, C::Control, L"TabIndex", Kind::Int, Value::Int(0));
  DefObj(T, C::ContentControl, L"Content", C::UIElement);
  // UserControl derives from Control rather than ContentControl, so it needs a Content of its own.
  DefObj(T, C::UserControl, L"Content", C::UIElement);
  // Panels
  DefColl(T, C::Panel, L"Children", C::UIElementCollection);
  DefObj(T, C::Panel, L"Background", C::Brush);
  DefColl(T, C::Grid, L"RowDefinitions", C::RowDefinitionCollection);
  DefColl(T, C::Grid, L"ColumnDefinitions", C::ColumnDefinitionCollection);
  Define(T, C::Grid, L"ShowGridLines", Kind::Bool, Value::Bool(false));
  // Lookup doesn't tie attached properties to a class: FindProp finds Grid.Row whatever class it
  // is asked about. The defaults put an element without them in row 0 and column 0, covering one
  // row and one column.
  DefAttached(T, L"Grid.Row", C::Grid, L"Row", Kind::Int, Value::Int(0));
  DefAttached(T, L"Grid.Column", C::Grid, L"Column", Kind::Int, Value::Int(0));
  DefAttached(T, L"Grid.RowSpan", C::Grid, L"RowSpan", Kind::Int, Value::Int(1));
  DefAttached(T, L"Grid.ColumnSpan", C::Grid, L"ColumnSpan", Kind::Int, Value::Int(1));
  DefEnum(T, C::StackPanel, L"Orientation", kOrientation, 0);
  DefAttached(T, L"Canvas.Left", C::Canvas, L"Left", Kind::Double, Value::Double(0));
  DefAttached(T, L"Canvas.Top", C::Canvas, L"Top", Kind::Double, Value::Double(0));
  DefAttached(T, L"Canvas.ZIndex", C::Canvas, L"ZIndex", Kind::Int, Value::Int(0));
  DefObj(T, C::Border, L"Child", C::UIElement);
  DefObj(T, C::Border, L"Background", C::Brush);
  DefObj(T, C::Border, L"BorderBrush", C::Brush);
  Define(T, C::Border, L"BorderThickness", Kind::Thickness, Thick(0));
  Define(T, C::Border, L"CornerRadius", Kind::CornerRadius, Value::Four(Kind::CornerRadius, 0, 0, 0, 0));
  Define(T, C::Border, L"Padding", Kind::Thickness, Thick(0));
  DefEnum(T, C::ScrollViewer, L"HorizontalScrollBarVisibility", kScrollBar, 0);
  DefEnum(T, C::ScrollViewer, L"VerticalScrollBarVisibility", kScrollBar, 3);
  Define(T, C::ScrollViewer, L"VerticalOffset", Kind::Double, Value::Double(0));
  Define(T, C::ScrollViewer, L"HorizontalOffset", Kind::Double, Value::Double(0));
  DefEnum(T, C::ScrollViewer, L"HorizontalContentAlignment", kHAlign, 0);
  DefEnum(T, C::ScrollViewer, L"VerticalContentAlignment", kVAlign, 0);
  // A second definition under the qualified name, apart from the plain one above but with the same
  // default. DefAttached takes no name table, so enumDef is set on the result; without it the
  // value would be a bare Int with no names.
  DefAttached(T, L"ScrollViewer.HorizontalScrollBarVisibility", C::ScrollViewer, L"HorizontalScrollBarVisibility",
              Kind::Int, Value::Int(0))
      .enumDef = &kScrollBar;
  DefAttached(T, L"ScrollViewer.VerticalScrollBarVisibility", C::ScrollViewer, L"VerticalScrollBarVisibility",
              Kind::Int, Value::Int(3))
      .enumDef = &kScrollBar;
  DefObj(T, C::Popup, L"Child", C::UIElement);
  Define(T, C::Popup, L"IsOpen", Kind::Bool, Value::Bool(false));
  Define(T, C::Popup, L"HorizontalOffset", Kind::Double, Value::Double(0));
  Define(T, C::Popup, L"VerticalOffset", Kind::Double, Value::Double(0));
  // Text
  Define(T, C::TextBlock, L"Text", Kind::String, Value::String(L""));
  DefObj(T, C::TextBlock, L"Foreground", C::Brush).inherits = true;
  Define(T, C::TextBlock, L"FontSize", Kind::Double, Value::Double(11)).inherits = true;
  Define(T, C::TextBlock, L"FontFamily", Kind::String, Value::String(L"Arial")).inherits = true;
  DefEnum(T, C::TextBlock, L"FontWeight", kFontWeight, 400).inherits = true;
  DefEnum(T, C::TextBlock, L"TextAlignment", kTextAlignment, 1);
  DefEnum(T, C::TextBlock, L"TextWrapping", kTextWrapping, 1);
  Define(T, C::TextBlock, L"Padding", Kind::Thickness, Thick(0));
  Define(T, C::TextBox, L"Text", Kind::String, Value::String(L""));
  Define(T, C::TextBox, L"SelectionStart", Kind::Int, Value::Int(0));
  Define(T, C::TextBox, L"MaxLength", Kind::Int, Value::Int(0));
  Define(T, C::TextBox, L"IsReadOnly", Kind::Bool, Value::Bool(false));
  DefEnum(T, C::TextBox, L"TextAlignment", kTextAlignment, 1);
  DefEnum(T, C::TextBox, L"TextWrapping", kTextWrapping, 1);
  DefEnum(T, C::TextBox, L"HorizontalContentAlignment", kHAlign, 0);
  DefEnum(T, C::TextBox, L"VerticalContentAlignment", kVAlign, 0);
  Define(T, C::PasswordBox, L"Password", Kind::String, Value::String(L""));
  Define(T, C::PasswordBox, L"MaxLength", Kind::Int, Value::Int(0));
  Define(T, C::PasswordBox, L"PasswordChar", Kind::String, Value::String(L"\x25CF"));
  DefEnum(T, C::PasswordBox, L"HorizontalContentAlignment", kHAlign, 0);
  DefEnum(T, C::PasswordBox, L"VerticalContentAlignment", kVAlign, 0);
  // Images and brushes
  DefObj(T, C::Image, L"Source", C::ImageSource);
  DefEnum(T, C::Image, L"Stretch", kStretch, 2);
  Define(T, C::BitmapImage, L"UriSource", Kind::String, Value::String(L""));
  Define(T, C::Brush, L"Opacity", Kind::Double, Value::Double(1));
  Define(T, C::SolidColorBrush, L"Color", Kind::Color, Value::Color(0x00000000));
  Define(T, C::LinearGradientBrush, L"StartPoint", Kind::Point, Value::Point(0, 0));
  Define(T, C::LinearGradientBrush, L"EndPoint", Kind::Point, Value::Point(1, 1));
  DefColl(T, C::LinearGradientBrush, L"GradientStops", C::GradientStopCollection, true);
  Define(T, C::GradientStop, L"Color", Kind::Color, Value::Color(0x00000000));
  Define(T, C::GradientStop, L"Offset", Kind::Double, Value::Double(0));
  DefObj(T, C::ImageBrush, L"ImageSource", C::ImageSource);
  DefEnum(T, C::ImageBrush, L"Stretch", kStretch, 1);
  // Buttons and lists
  Define(T, C::ButtonBase, L"ClickMode", Kind::String, Value::String(L"Release"));
  Define(T, C::ToggleButton, L"IsChecked", Kind::Bool, Value::Bool(false));
  Define(T, C::ToggleButton, L"IsThreeState", Kind::Bool, Value::Bool(false));
  Define(T, C::RadioButton, L"GroupName", Kind::String, Value::String(L""));
  DefColl(T, C::ItemsControl, L"Items", C::ItemCollection);
  // -1 is no selection, since 0 is already the first item.
  Define(T, C::Selector, L"SelectedIndex", Kind::Int, Value::Int(-1));
  Define(T, C::ComboBox, L"IsDropDownOpen", Kind::Bool, Value::Bool(false));
  Define(T, C::ComboBox, L"MaxDropDownHeight", Kind::Double, Value::Double(kInf));
  Define(T, C::RangeBase, L"Minimum", Kind::Double, Value::Double(0));
  // RangeBase's 1 holds for ScrollBar; ProgressBar and Slider redefine Maximum as 100 and 10.
  // Minimum, Value and the change steps stay shared.
  Define(T, C::RangeBase, L"Maximum", Kind::Double, Value::Double(1));
  Define(T, C::RangeBase, L"Value", Kind::Double, Value::Double(0));
  Define(T, C::RangeBase, L"SmallChange", Kind::Double, Value::Double(0.1));
  Define(T, C::RangeBase, L"LargeChange", Kind::Double, Value::Double(1));
  Define(T, C::ProgressBar, L"Maximum", Kind::Double, Value::Double(100));
  DefEnum(T, C::ScrollBar, L"Orientation", kOrientation, 0);
  Define(T, C::ScrollBar, L"ViewportSize", Kind::Double, Value::Double(0));
  Define(T, C::RepeatButton, L"Delay", Kind::Int, Value::Int(500));
  Define(T, C::RepeatButton, L"Interval", Kind::Int, Value::Int(33));
  DefEnum(T, C::Track, L"Orientation", kOrientation, 1);
  DefObj(T, C::Track, L"DecreaseRepeatButton", C::RepeatButton);
  DefObj(T, C::Track, L"Thumb", C::Thumb);
  DefObj(T, C::Track, L"IncreaseRepeatButton", C::RepeatButton);
  Define(T, C::ProgressBar, L"IsIndeterminate", Kind::Bool, Value::Bool(false));
  Define(T, C::Slider, L"Maximum", Kind::Double, Value::Double(10));
  DefEnum(T, C::Slider, L"Orientation", kOrientation, 1);
  // Shapes and geometry
  DefObj(T, C::Shape, L"Fill", C::Brush);
  DefObj(T, C::Shape, L"Stroke", C::Brush);
  Define(T, C::Shape, L"StrokeThickness", Kind::Double, Value::Double(1));
  DefEnum(T, C::Shape, L"Stretch", kStretch, 0);
  // Overrides Shape's 0, None, with 1, Fill. Path has no entry of its own and keeps None.
  DefEnum(T, C::Rectangle, L"Stretch", kStretch, 1);
  Define(T, C::Rectangle, L"RadiusX", Kind::Double, Value::Double(0));
  Define(T, C::Rectangle, L"RadiusY", Kind::Double, Value::Double(0));
  DefObj(T, C::Path, L"Data", C::Geometry);
  Define(T, C::RectangleGeometry, L"Rect", Kind::Rect, Value::Four(Kind::Rect, 0, 0, 0, 0));
  Define(T, C::RectangleGeometry, L"RadiusX", Kind::Double, Value::Double(0));
  Define(T, C::RectangleGeometry, L"RadiusY", Kind::Double, Value::Double(0));
  DefColl(T, C::PathGeometry, L"Figures", C::PathFigureCollection, true);
  DefEnum(T, C::PathGeometry, L"FillRule", kFillRule, 0);
  Define(T, C::PathFigure, L"StartPoint", Kind::Point, Value::Point(0, 0));
  Define(T, C::PathFigure, L"IsFilled", Kind::Bool, Value::Bool(true));
  Define(T, C::PathFigure, L"IsClosed", Kind::Bool, Value::Bool(false));
  DefColl(T, C::PathFigure, L"Segments", C::PathSegmentCollection, true);
  Define(T, C::LineSegment, L"Point", Kind::Point, Value::Point(0, 0));
  DefColl(T, C::PolyLineSegment, L"Points", C::PointCollection, true);
  Define(T, C::BezierSegment, L"Point1", Kind::Point, Value::Point(0, 0));
  Define(T, C::BezierSegment, L"Point2", Kind::Point, Value::Point(0, 0));
  Define(T, C::BezierSegment, L"Point3", Kind::Point, Value::Point(0, 0));
  DefColl(T, C::PolyBezierSegment, L"Points", C::PointCollection, true);
  // Transforms
  Define(T, C::RotateTransform, L"Angle", Kind::Double, Value::Double(0));
  Define(T, C::RotateTransform, L"CenterX", Kind::Double, Value::Double(0));
  Define(T, C::RotateTransform, L"CenterY", Kind::Double, Value::Double(0));
  // 1 leaves the size unchanged; the zero used for the other transform numbers would collapse the
  // element to nothing.
  Define(T, C::ScaleTransform, L"ScaleX", Kind::Double, Value::Double(1));
  Define(T, C::ScaleTransform, L"ScaleY", Kind::Double, Value::Double(1));
  Define(T, C::ScaleTransform, L"CenterX", Kind::Double, Value::Double(0));
  Define(T, C::ScaleTransform, L"CenterY", Kind::Double, Value::Double(0));
  Define(T, C::TranslateTransform, L"X", Kind::Double, Value::Double(0));
  Define(T, C::TranslateTransform, L"Y", Kind::Double, Value::Double(0));
  DefColl(T, C::TransformGroup, L"Children", C::TransformCollection, true);
  // Grid definitions
  Define(T, C::RowDefinition, L"Height", Kind::GridLength, Value::Grid(1, XRGridUnitType_Star));
  Define(T, C::RowDefinition, L"MinHeight", Kind::Double, Value::Double(0));
  Define(T, C::RowDefinition, L"MaxHeight", Kind::Double, Value::Double(kInf));
  Define(T, C::RowDefinition, L"ActualHeight", Kind::Double, Value::Double(0)).readOnly = true;
  // One star: a column without a width takes a single share of the space divided among star
  // columns, like a row's Height above.
  Define(T, C::ColumnDefinition, L"Width", Kind::GridLength, Value::Grid(1, XRGridUnitType_Star));
  Define(T, C::ColumnDefinition, L"MinWidth", Kind::Double, Value::Double(0));
  Define(T, C::ColumnDefinition, L"MaxWidth", Kind::Double, Value::Double(kInf));
  Define(T, C::ColumnDefinition, L"ActualWidth", Kind::Double, Value::Double(0)).readOnly = true;
  // Styles, templates, states, animations
  Define(T, C::Style, L"TargetType", Kind::String, Value::String(L""));
  DefColl(T, C::Style, L"Setters", C::Collection);
  DefObj(T, C::Style, L"BasedOn", C::Style);
  Define(T, C::Setter, L"Property", Kind::String, Value::String(L""));
  // The type of a setter's value depends on the property it names, so the definition fixes none
  // and keeps it Raw. The values of the animations and key frames below are Raw too.
  Define(T, C::Setter, L"Value", Kind::Raw, Value::Null());
  Define(T, C::ControlTemplate, L"TargetType", Kind::String, Value::String(L""));
  Define(T, C::ContentPresenter, L"Content", Kind::Raw, Value::Null());
  Define(T, C::ContentPresenter, L"ContentTemplate", Kind::Raw, Value::Null());
  DefColl(T, C::VisualStateGroup, L"States", C::Collection);
  DefColl(T, C::VisualStateGroup, L"Transitions", C::Collection);
  DefObj(T, C::VisualState, L"Storyboard", C::Storyboard);
  for (const wchar_t* raw : {L"From", L"To", L"GeneratedDuration", L"GeneratedEasingFunction"}) {
    Define(T, C::VisualTransition, raw, Kind::Raw, Value::Null());
  }
  DefObj(T, C::VisualTransition, L"Storyboard", C::Storyboard);
  DefColl(T, C::Storyboard, L"Children", C::Collection);
  // Storyboard derives from DependencyObject, not from Timeline, so it inherits none of the timing
  // properties and the loop defines them on both. The animation classes get theirs through
  // Timeline.
  for (const wchar_t* raw : {L"Duration", L"BeginTime", L"FillBehavior", L"RepeatBehavior", L"AutoReverse", L"SpeedRatio"}) {
    Define(T, C::Storyboard, raw, Kind::Raw, Value::Null());
    Define(T, C::Timeline, raw, Kind::Raw, Value::Null());
  }
  // Timeline itself has no From, To or By, because the key frame animations share it and take
  // their values from KeyFrames instead.
  for (C anim : {C::DoubleAnimation, C::ColorAnimation}) {
    for (const wchar_t* raw : {L"From", L"To", L"By"}) Define(T, anim, raw, Kind::Raw, Value::Null());
  }
  for (C anim : {C::ObjectAnimationUsingKeyFrames, C::DoubleAnimationUsingKeyFrames, C::ColorAnimationUsingKeyFrames}) {
    DefColl(T, anim, L"KeyFrames", C::Collection);
  }
  // All nine key frame names in kAliases lead to this one class, so these three definitions serve
  // discrete, linear, easing and spline frames alike.
  Define(T, C::KeyFrame, L"KeyTime", Kind::Raw, Value::Null());
  Define(T, C::KeyFrame, L"Value", Kind::Raw, Value::Null());
  Define(T, C::KeyFrame, L"KeySpline", Kind::Raw, Value::Null());
  DefAttached(T, L"Storyboard.TargetName", C::Storyboard, L"TargetName", Kind::String, Value::String(L""));
  DefAttached(T, L"Storyboard.TargetProperty", C::Storyboard, L"TargetProperty", Kind::String, Value::String(L""));
  // The owner is VisualStateGroup, but lookup goes by the qualified text, so VisualStateManager
  // needs no row in the class table. DefAttached knows nothing of collections, so the collection
  // fields are set by hand.
  PropDef& groups =
      DefAttached(T, L"VisualStateManager.VisualStateGroups", C::VisualStateGroup, L"VisualStateGroups", Kind::Object, Value::Null());
  groups.collection = true;
  groups.readOnly = true;
  groups.collectionClass = C::Collection;
  DefColl(T, C::Application, L"Resources", C::ResourceDictionary);
  T.byName.resize(static_cast<size_t>(C::Count));
  for (size_t i = 0; i < T.byName.size(); ++i) {
    std::vector<C> chain;
    // Collects the class and its ancestors up to DependencyObject. For Slider: Slider, RangeBase,
    // Control, FrameworkElement, UIElement, DependencyObject. Testing after push_back makes the
    // root, its own parent, part of the chain before the loop ends.
    for (C c = static_cast<C>(i);; c = Info(c).parent) {
      chain.push_back(c);
      if (Info(c).parent == c) break;
    }
    // The chain is walked from the root down, and operator[] overwrites, so the nearest definition
    // wins: for Slider, Maximum is first RangeBase's with 1, then Slider's with 10. An insert
    // would keep the inherited one. Within one class, entries come in the order they were defined,
    // so a repeated name would take its last definition.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
      auto range = T.byClass.equal_range(*it);
      for (auto d = range.first; d != range.second; ++d) T.byName[i][d->second->name] = d->second;
    }
  }
  return t;
}

// Built on the first call; the language runs a local static's initializer once even when several
// threads arrive together. After that the lookups here only read, and since the tables are never
// deleted a PropDef pointer can be kept for the life of the process.
Tables& TheTables() {
  static Tables* t = Build();
  return *t;
}

}  // namespace

// id isn't range-checked: it must be below ClassId::Count. No table but kClasses is touched, which
// is why Build can call this.
const ClassInfo& Info(ClassId id) { return kClasses[static_cast<size_t>(id)]; }

// A class counts as its own base. IsA(CheckBox, ContentControl) goes CheckBox, ToggleButton,
// ButtonBase, ContentControl and returns true; IsA(Brush, UIElement) goes Brush, DependencyObject
// and stops with false because the root's parent is itself.
bool IsA(ClassId id, ClassId base) {
  for (;;) {
    if (id == base) return true;
    ClassId up = Info(id).parent;
    if (up == id) return false;
    id = up;
  }
}

// Matches the exact spelling, class names before aliases, and returns null for an unknown name or
// a class that can't be created, such as Panel. KeyFrame is an exception by way of its aliases:
// KeyFrame itself gives null, but LinearDoubleKeyFrame gives the KeyFrame row.
const ClassInfo* ClassByName(std::wstring_view name) {
  for (const auto& c : kClasses) {
    // Two rows are named UserControl; the ID test keeps the name on the plain one, even if the
    // other row were ever made creatable.
    if (c.creatable && name == c.name && c.id != C::CustomUserControlBase) return &c;
  }
  for (const auto& [alias, id] : kAliases) {
    if (name == alias) return &Info(id);
  }
  return nullptr;
}

// Returns null for a class that can't be created, so IID_IXRPanel finds nothing though Panel has a
// row. CreateObject and RegisterUserControl use this to tell which IDs belong to creatable
// built-in classes.
const ClassInfo* ClassByIid(const IID& iid) {
  for (const auto& c : kClasses) {
    if (c.creatable && c.iid != nullptr && *c.iid == iid) return &c;
  }
  return nullptr;
}

const PropDef* FindAttached(std::wstring_view qualified) {
  Tables& t = TheTables();
  auto it = t.attached.find(qualified);
  return it == t.attached.end() ? nullptr : it->second;
}

// Accepts three spellings: a plain name, an attached name such as Grid.Row, and a property
// qualified by the class or an ancestor of it. Null means no such property was found for cls.
// Classes that inherit a property without redefining it share one PropDef pointer, so Button and
// CheckBox give the same one for Width, while Slider and ScrollBar give different ones for
// Maximum.
const PropDef* FindProp(ClassId cls, std::wstring_view name) {
  Tables& t = TheTables();
  size_t dot = name.find(L'.');
  if (dot != std::wstring_view::npos) {
    // Attached names come first, so for a ScrollViewer the name
    // ScrollViewer.VerticalScrollBarVisibility gives the attached definition and the bare
    // VerticalScrollBarVisibility gives the class's own.
    if (const PropDef* a = FindAttached(name)) return a;
    // "UIElement.Opacity": a class's own property, qualified.
    std::wstring_view owner = name.substr(0, dot);
    std::wstring_view rest = name.substr(dot + 1);
    for (ClassId c = cls;; c = Info(c).parent) {
      // The rest is looked up on cls, not on the class named before the dot, so an override still
      // wins: RangeBase.Maximum asked of Slider gives Slider's, with 10. A prefix that isn't cls
      // or an ancestor ends in null, as with Panel.Background on a Button. The recursion ends
      // because rest is shorter each time.
      if (owner == Info(c).name) return FindProp(cls, rest);
      if (Info(c).parent == c) break;
    }
    return nullptr;
  }
  const auto& names = t.byName[static_cast<size_t>(cls)];
  auto it = names.find(name);
  return it == names.end() ? nullptr : it->second;
}

// Kinds are compared first and never converted: Int 1 and Double 1 differ, and so do None and
// Null.
bool SameValue(const Value& a, const Value& b) {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case Kind::None:
    case Kind::Null:
      return true;
    case Kind::Bool:
      return a.b == b.b;
    case Kind::Int:
      return a.i == b.i;
    case Kind::Double:
      // A plain == would call two NaNs different, so an unset Width would never equal another
      // unset Width.
      return a.d == b.d || (std::isnan(a.d) && std::isnan(b.d));
    case Kind::Color:
      return a.color == b.color;
    case Kind::GridLength:
      return a.d == b.d && a.i == b.i;
    case Kind::Thickness:
    case Kind::CornerRadius:
    case Kind::Point:
    case Kind::Rect:
      // The whole array is compared for all four kinds, Point included. A NaN in it makes the
      // values differ, since std::equal uses ==.
      return std::equal(std::begin(a.v), std::end(a.v), std::begin(b.v));
    case Kind::Object:
      // Identity, not content: two brushes of the same color are different values unless they are
      // the same object.
      return a.obj.get() == b.obj.get();
    case Kind::String:
    case Kind::TemplateBinding:
    case Kind::Raw:
      return a.s == b.s;
  }
  return false;
}

}  // namespace xrt

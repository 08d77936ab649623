// The element interfaces of the XAML runtime: one interface per class of
// the object model, each deriving from the interface of its base class, all
// from the layer's IUnknown. Every call answers an HRESULT; texts come back
// as BSTRs the caller frees with SysFreeString. Null out pointers answer
// E_POINTER, null required arguments E_INVALIDARG, a missing interface
// E_NOINTERFACE, look-up failures E_FAIL. Objects may be used from any
// thread (through the application's lock); events are raised on the thread
// of the host whose tree holds the element.
#pragma once

#include <xaml/xr_types.h>

// ---- interface identifiers (also the class identifiers of CreateObject) ----------
inline constexpr IID IID_IXRDependencyObject = {0x23894542, 0xE3ED, 0x4034, {0xAC, 0x79, 0x66, 0x96, 0x55, 0x04, 0xB2, 0x8D}};
inline constexpr IID IID_IXRUIElement = {0xE9A067AC, 0x5C9F, 0x4BE2, {0x97, 0xC4, 0xCF, 0x81, 0xFD, 0x81, 0xDB, 0xE7}};
inline constexpr IID IID_IXRFrameworkElement = {0x1A7CF1C7, 0xAD6D, 0x40BE, {0xBC, 0x86, 0x44, 0x43, 0x82, 0x65, 0xFF, 0x4C}};
inline constexpr IID IID_IXRControl = {0x93F440FE, 0xE0D8, 0x448C, {0x8C, 0xA9, 0xD6, 0x73, 0x2C, 0xBE, 0xF4, 0xA1}};
inline constexpr IID IID_IXRContentControl = {0xE6E1732B, 0xF272, 0x4A84, {0xB7, 0x58, 0xAE, 0xD2, 0xB2, 0x5F, 0x21, 0xE8}};
inline constexpr IID IID_IXRUserControl = {0xACA59F8D, 0xF436, 0x4B61, {0x96, 0xFC, 0xB0, 0x5D, 0xB8, 0xE4, 0xB5, 0x4C}};
inline constexpr IID IID_IXRCustomUserControl = {0xE5AA1BB7, 0xFBAF, 0x4848, {0xB3, 0x20, 0x43, 0xAE, 0x01, 0x98, 0x5D, 0x2D}};
inline constexpr IID IID_IXRCustomUserControlBase = {0xB30E277E, 0xF2F5, 0x4AB7, {0x82, 0xDA, 0x8E, 0xD3, 0xC0, 0x03, 0x77, 0xE0}};
inline constexpr IID IID_IXRPanel = {0x69EE434B, 0xA1E7, 0x4C9C, {0xAC, 0x4B, 0xC1, 0x10, 0x80, 0x23, 0xE4, 0x72}};
inline constexpr IID IID_IXRGrid = {0x72A6C454, 0x5696, 0x4275, {0x9A, 0x80, 0x00, 0x7D, 0x42, 0x05, 0xB4, 0x5D}};
inline constexpr IID IID_IXRStackPanel = {0x254AD9CF, 0xBC37, 0x44DB, {0xB0, 0x58, 0x05, 0xBB, 0x1D, 0x5D, 0x1A, 0xCB}};
inline constexpr IID IID_IXRCanvas = {0x61E99823, 0xAFD0, 0x483C, {0xBD, 0x9E, 0x98, 0xF8, 0x54, 0xF1, 0x2A, 0x3E}};
inline constexpr IID IID_IXRBorder = {0xB7C99E87, 0x392B, 0x4F8D, {0xB8, 0xBE, 0xA8, 0x9D, 0x5A, 0xAD, 0x92, 0xFE}};
inline constexpr IID IID_IXRScrollViewer = {0x65B4F916, 0x47E2, 0x4ACD, {0x97, 0x9F, 0x85, 0x8A, 0x6F, 0x97, 0x7F, 0x8D}};
inline constexpr IID IID_IXRPopup = {0xC73C55CD, 0x4534, 0x4F48, {0x93, 0xB4, 0x4F, 0x6B, 0xED, 0x6D, 0x0D, 0x13}};
inline constexpr IID IID_IXRTextBlock = {0x3A6ABB35, 0x074F, 0x44E5, {0x84, 0x3D, 0xAB, 0x97, 0x79, 0x41, 0x5C, 0x36}};
inline constexpr IID IID_IXRTextBox = {0x71181F15, 0xFFD7, 0x4D03, {0xB1, 0x22, 0x67, 0xFE, 0xCC, 0x06, 0x85, 0x15}};
inline constexpr IID IID_IXRPasswordBox = {0x895527FE, 0x0BE4, 0x4B69, {0x9B, 0x29, 0x94, 0xE8, 0x5F, 0xE4, 0x98, 0x0D}};
inline constexpr IID IID_IXRImage = {0x66E4A3BD, 0xF12A, 0x41C5, {0x98, 0x5F, 0x37, 0x7F, 0xFE, 0x68, 0xB4, 0xE5}};
inline constexpr IID IID_IXRImageSource = {0xCCDA45EA, 0xBEBC, 0x4BF6, {0x93, 0x63, 0x07, 0x87, 0x5C, 0xCA, 0x51, 0x0C}};
inline constexpr IID IID_IXRBitmapImage = {0xBC2FBE7B, 0x9F42, 0x4D45, {0x89, 0x1D, 0x12, 0x52, 0xA2, 0x75, 0xFE, 0xE4}};
inline constexpr IID IID_IXRBrush = {0x7CA08C41, 0x5763, 0x4C2C, {0x94, 0x3C, 0x10, 0x6B, 0x8A, 0x24, 0x63, 0xBC}};
inline constexpr IID IID_IXRSolidColorBrush = {0xB0E9A983, 0x358B, 0x4DBA, {0xB8, 0x52, 0x4A, 0xBC, 0x32, 0x7A, 0xB0, 0x92}};
inline constexpr IID IID_IXRLinearGradientBrush = {0x5C0613F3, 0x26AB, 0x4E1E, {0xB5, 0x73, 0xFC, 0x40, 0xD3, 0x65, 0xF1, 0x32}};
inline constexpr IID IID_IXRGradientStop = {0xA567B08E, 0xA13C, 0x42F4, {0xB2, 0x23, 0xDF, 0x95, 0x87, 0xFD, 0x67, 0x70}};
inline constexpr IID IID_IXRImageBrush = {0xABAD79E8, 0xB367, 0x4E58, {0xAF, 0x06, 0x03, 0xA1, 0xD3, 0xF4, 0x47, 0x7F}};
inline constexpr IID IID_IXRButtonBase = {0x2AAAAA12, 0xDEED, 0x48C5, {0x8E, 0xFA, 0xA5, 0x20, 0x5D, 0x28, 0x45, 0xEB}};
inline constexpr IID IID_IXRButton = {0xC32933AB, 0x80B9, 0x45CE, {0xBC, 0x7D, 0x56, 0x00, 0xBE, 0xEA, 0x32, 0x37}};
inline constexpr IID IID_IXRToggleButton = {0x50456AE8, 0x34F2, 0x48B9, {0x84, 0x93, 0xD8, 0x11, 0x21, 0x23, 0xB4, 0x7B}};
inline constexpr IID IID_IXRCheckBox = {0xADC5C1BC, 0xEB4A, 0x431D, {0x8D, 0xF0, 0xC8, 0xD2, 0xC3, 0x4E, 0x2B, 0x5B}};
inline constexpr IID IID_IXRRadioButton = {0x98CBD4B2, 0xCA82, 0x4991, {0xA0, 0xEE, 0xCE, 0x64, 0x55, 0xD4, 0x3C, 0xF5}};
inline constexpr IID IID_IXRItemsControl = {0xCC42680A, 0x900F, 0x4DB5, {0x9C, 0xBA, 0xD4, 0x1D, 0xBA, 0x30, 0xA6, 0x0E}};
inline constexpr IID IID_IXRSelector = {0x83767D60, 0x2E8A, 0x4AE5, {0xBC, 0x9F, 0xB0, 0xBA, 0x50, 0x0C, 0x2C, 0xFC}};
inline constexpr IID IID_IXRComboBox = {0x88F90E9A, 0x5C60, 0x440D, {0xBB, 0x98, 0x55, 0x41, 0x85, 0xF8, 0x5C, 0x22}};
inline constexpr IID IID_IXRComboBoxItem = {0x1C353B21, 0x9DF6, 0x423E, {0x9D, 0xD8, 0x91, 0xC6, 0x0C, 0x64, 0xBD, 0x66}};
inline constexpr IID IID_IXRListBox = {0xB5328CC6, 0x9770, 0x4F83, {0xBC, 0x74, 0x5E, 0xD6, 0xFF, 0x1F, 0x91, 0x8D}};
inline constexpr IID IID_IXRListBoxItem = {0xBE074FCA, 0x04D5, 0x4E83, {0xBC, 0x5F, 0x85, 0x27, 0x32, 0xD9, 0x2E, 0xEA}};
inline constexpr IID IID_IXRRangeBase = {0x0404BFA1, 0x6AC1, 0x4CF0, {0xBD, 0x2B, 0x8E, 0xBE, 0x3E, 0x76, 0xD6, 0x57}};
inline constexpr IID IID_IXRSlider = {0x6518E1B6, 0xF78E, 0x417C, {0xBF, 0xB3, 0xC0, 0x2D, 0x83, 0x2C, 0xE5, 0x18}};
inline constexpr IID IID_IXRScrollBar = {0x38B3EDEE, 0x5544, 0x4ECA, {0xB8, 0x94, 0x4F, 0x67, 0x26, 0x48, 0x7E, 0xB3}};
inline constexpr IID IID_IXRRepeatButton = {0xC56F18C9, 0x4EDB, 0x460E, {0x8E, 0x77, 0xE0, 0x1F, 0x56, 0x6D, 0xF7, 0xC1}};
inline constexpr IID IID_IXRThumb = {0x7B643C4F, 0xAEC0, 0x4AAD, {0x8A, 0xC0, 0xC6, 0x9A, 0x13, 0xEA, 0x2F, 0x6F}};
inline constexpr IID IID_IXRTrack = {0xEACCECCA, 0xF985, 0x4F1D, {0xAE, 0xFB, 0xA4, 0x99, 0x19, 0xD2, 0xD5, 0xB3}};
inline constexpr IID IID_IXRScrollContentPresenter = {0xA3647AAA, 0x2FE0, 0x4BB7, {0xBA, 0xE6, 0xDD, 0xC4, 0xE1, 0x6B, 0x3B, 0xAC}};
inline constexpr IID IID_IXRProgressBar = {0xDF0B23BF, 0xFA55, 0x44DB, {0xB9, 0x93, 0x1F, 0x6C, 0x21, 0x30, 0x13, 0x50}};
inline constexpr IID IID_IXRShape = {0x1801819F, 0x252F, 0x4094, {0x8E, 0xA7, 0xD4, 0xB5, 0xD6, 0x62, 0x8B, 0x05}};
inline constexpr IID IID_IXRRectangle = {0x8E8239FC, 0xFA75, 0x4CED, {0xB2, 0x84, 0xE3, 0x5B, 0xC1, 0xB3, 0xAF, 0x3E}};
inline constexpr IID IID_IXRPath = {0x8E70A2CE, 0x6546, 0x4220, {0xBA, 0x40, 0xD5, 0xB2, 0x75, 0x36, 0xFF, 0xA9}};
inline constexpr IID IID_IXRGeometry = {0x06188588, 0x789F, 0x4D29, {0x9E, 0xCB, 0xFB, 0x65, 0xE2, 0x63, 0x1A, 0xE4}};
inline constexpr IID IID_IXRRectangleGeometry = {0xB2FCBF6F, 0xAFBD, 0x4DE7, {0xB6, 0x42, 0x7A, 0x4E, 0xB3, 0xA9, 0x10, 0xD3}};
inline constexpr IID IID_IXRPathGeometry = {0xC95A2687, 0x26E9, 0x4809, {0xBA, 0x66, 0xCF, 0x73, 0x3A, 0xAA, 0x4F, 0x68}};
inline constexpr IID IID_IXRPathFigure = {0x1F4E6DD1, 0xB0B9, 0x4577, {0x9C, 0x29, 0x7B, 0xA6, 0x66, 0xDA, 0x85, 0x63}};
inline constexpr IID IID_IXRPathSegment = {0x929DAC56, 0x7AD6, 0x4AEB, {0xAF, 0xC0, 0x18, 0xAE, 0x71, 0xB6, 0xC0, 0x99}};
inline constexpr IID IID_IXRLineSegment = {0x8EA04C64, 0x0828, 0x464D, {0xB8, 0x08, 0x1B, 0xD9, 0x9D, 0xF8, 0x97, 0x43}};
inline constexpr IID IID_IXRPolyLineSegment = {0x4026EEC2, 0xEF89, 0x4150, {0x8A, 0x9F, 0x13, 0xDE, 0xF7, 0x59, 0xE8, 0x49}};
inline constexpr IID IID_IXRBezierSegment = {0x5974CCD0, 0xE822, 0x47DC, {0x82, 0xF7, 0xEB, 0x11, 0xA7, 0x9B, 0x5D, 0x85}};
inline constexpr IID IID_IXRPolyBezierSegment = {0x48C46E86, 0xF4BF, 0x4779, {0xBC, 0x2B, 0x77, 0xFD, 0x49, 0x84, 0xB0, 0x4E}};
inline constexpr IID IID_IXRTransform = {0xA2E9BAD9, 0x49A9, 0x4E88, {0x9F, 0x03, 0x37, 0x15, 0xE7, 0x9A, 0xF1, 0x3D}};
inline constexpr IID IID_IXRRotateTransform = {0xB727FFAE, 0x3C75, 0x4C4F, {0x8E, 0xCC, 0x92, 0xE4, 0x14, 0xC6, 0x7D, 0x3C}};
inline constexpr IID IID_IXRScaleTransform = {0x4F884479, 0x45EB, 0x487C, {0x98, 0xB1, 0xB5, 0x7B, 0x04, 0x2C, 0x09, 0x5E}};
inline constexpr IID IID_IXRTranslateTransform = {0x9FD4D374, 0x2DEC, 0x4297, {0xB7, 0xF6, 0xE0, 0x77, 0x7A, 0x51, 0xDA, 0xCF}};
inline constexpr IID IID_IXRTransformGroup = {0xD8EEFE5C, 0x0F79, 0x4FB2, {0xA5, 0xF8, 0xDA, 0xF3, 0xA9, 0x0B, 0x21, 0x9E}};
inline constexpr IID IID_IXRRowDefinition = {0x62A5EDC6, 0x1789, 0x4294, {0xAA, 0xB5, 0x38, 0xD5, 0x28, 0x10, 0xAE, 0x7D}};
inline constexpr IID IID_IXRColumnDefinition = {0xA881F0AF, 0x87F9, 0x4540, {0x98, 0xCB, 0x1A, 0x56, 0x7D, 0x01, 0x5C, 0x46}};
inline constexpr IID IID_IXRResourceDictionary = {0xE015EA3C, 0xA54C, 0x4609, {0x9E, 0x0F, 0x41, 0xB2, 0xC8, 0x02, 0x07, 0xA5}};
inline constexpr IID IID_IXRStyle = {0xF0FF129C, 0x845C, 0x4D62, {0xB9, 0x01, 0xC6, 0x67, 0x91, 0xAB, 0x57, 0x64}};
inline constexpr IID IID_IXRControlTemplate = {0x58E2BC6F, 0xC1AE, 0x4BFF, {0xB0, 0x2F, 0x19, 0xB0, 0xF0, 0x93, 0x73, 0x3E}};
inline constexpr IID IID_IXRContentPresenter = {0x2F2C5AB9, 0x8333, 0x4D1B, {0xAF, 0xAF, 0xFB, 0x2A, 0x0D, 0x98, 0x9A, 0x3A}};
inline constexpr IID IID_IXRUIElementCollection = {0xA1175551, 0x0868, 0x4991, {0xB9, 0x26, 0x0A, 0x6E, 0x85, 0x47, 0xDE, 0x10}};
inline constexpr IID IID_IXRItemCollection = {0x405A7216, 0x9039, 0x4471, {0x89, 0x5D, 0x6F, 0x0D, 0xA1, 0xBF, 0xDF, 0xB9}};
inline constexpr IID IID_IXRRowDefinitionCollection = {0xBAB86206, 0xB09A, 0x43A7, {0xB2, 0x9A, 0x57, 0x69, 0xF0, 0xC2, 0xB8, 0x56}};
inline constexpr IID IID_IXRColumnDefinitionCollection = {0x87FCA1D2, 0x9F41, 0x42EB, {0xAA, 0x8F, 0x65, 0xFB, 0x7C, 0x88, 0xE7, 0x0F}};
inline constexpr IID IID_IXRPathFigureCollection = {0xBE22F3FC, 0xC870, 0x4071, {0x9B, 0x2B, 0xDC, 0xCA, 0x5B, 0x8C, 0x5C, 0x39}};
inline constexpr IID IID_IXRPathSegmentCollection = {0xD1A4920B, 0x2473, 0x4569, {0x90, 0x81, 0xF4, 0xFE, 0x80, 0x2F, 0xC1, 0xEA}};
inline constexpr IID IID_IXRPointCollection = {0x5FD01010, 0x9974, 0x475A, {0xA3, 0x15, 0x31, 0xD2, 0xBA, 0xE2, 0x28, 0xDE}};
inline constexpr IID IID_IXRTransformCollection = {0xF09EA3D3, 0x854F, 0x4168, {0xA4, 0x7F, 0x61, 0x3C, 0x64, 0x7E, 0x25, 0x85}};
inline constexpr IID IID_IXRGradientStopCollection = {0xCE2BC7B0, 0x29EA, 0x4631, {0x9C, 0xBE, 0xB5, 0x6B, 0x04, 0x94, 0x2C, 0x49}};
inline constexpr IID IID_IXRApplication = {0x19A8BF9E, 0xDA8A, 0x4F65, {0x9B, 0xD4, 0x07, 0x6F, 0x98, 0xF1, 0xFE, 0x5C}};
inline constexpr IID IID_IXRVisualHost = {0x4AB5D213, 0x7129, 0x4673, {0x80, 0x9E, 0x9C, 0x14, 0xC4, 0x31, 0xBD, 0xEA}};

#define XR_INTERFACE_ID(iid) \
  static const IID& Iid() { return iid; }

struct IXRResourceDictionary;
struct IXRStyle;
struct IXRTransform;
struct IXRGeometry;
struct IXRBrush;
struct IXRControlTemplate;
struct IXRImageSource;
struct IXRUIElementCollection;
struct IXRItemCollection;
struct IXRRowDefinitionCollection;
struct IXRColumnDefinitionCollection;
struct IXRPathFigureCollection;
struct IXRPathSegmentCollection;
struct IXRPointCollection;
struct IXRTransformCollection;
struct IXRGradientStopCollection;

// ---- objects ----------------------------------------------------------------------------
struct IXRDependencyObject : IUnknown {
  XR_INTERFACE_ID(IID_IXRDependencyObject)
  // x:Name; names set here are found by FindName like names from XAML.
  virtual HRESULT GetName(BSTR* name) = 0;
  virtual HRESULT SetName(const WCHAR* name) = 0;
  // The first object of that name in this object's name scope, depth
  // first in tree order, this object included. A custom control is a name
  // scope of its own: searched from the control, its inside; from outside,
  // only the control itself. A miss answers E_FAIL and null.
  virtual HRESULT FindName(const WCHAR* name, IXRDependencyObject** found) = 0;
  template <class Q>
  HRESULT FindName(const WCHAR* name, Q** found) {
    if (found == nullptr) return E_POINTER;
    *found = nullptr;
    IXRDependencyObject* object = nullptr;
    HRESULT hr = FindName(name, &object);
    if (FAILED(hr)) return hr;
    hr = object->QueryInterface(Q::Iid(), reinterpret_cast<void**>(found));
    object->Release();
    return hr;
  }
  // Any property by its XAML name ("Text", "Canvas.Top", "Grid.Row"),
  // read as text and written from text as a XAML attribute would be.
  virtual HRESULT GetPropertyValue(const WCHAR* property, BSTR* value) = 0;
  virtual HRESULT SetPropertyValue(const WCHAR* property, const WCHAR* value) = 0;
  // Attached properties ("Grid.Row", "Grid.Column", "Grid.RowSpan",
  // "Grid.ColumnSpan", "Canvas.Left", "Canvas.Top", "Canvas.ZIndex").
  virtual HRESULT SetAttachedProperty(const WCHAR* property, int value) = 0;
  virtual HRESULT SetAttachedProperty(const WCHAR* property, float value) = 0;
  virtual HRESULT GetAttachedProperty(const WCHAR* property, int* value) = 0;
  virtual HRESULT GetAttachedProperty(const WCHAR* property, float* value) = 0;
};

struct IXRUIElement : IXRDependencyObject {
  XR_INTERFACE_ID(IID_IXRUIElement)
  virtual HRESULT SetVisibility(XRVisibility visibility) = 0;
  virtual HRESULT GetVisibility(XRVisibility* visibility) = 0;
  virtual HRESULT SetOpacity(float opacity) = 0;
  virtual HRESULT GetOpacity(float* opacity) = 0;
  virtual HRESULT SetIsHitTestVisible(bool visible) = 0;
  virtual HRESULT GetIsHitTestVisible(bool* visible) = 0;
  virtual HRESULT SetRenderTransform(IXRTransform* transform) = 0;
  virtual HRESULT GetRenderTransform(IXRTransform** transform) = 0;
  // Relative to the element's box: (0.5, 0.5) is its centre.
  virtual HRESULT SetRenderTransformOrigin(const XRPoint* origin) = 0;
  virtual HRESULT GetRenderTransformOrigin(XRPoint* origin) = 0;
  virtual HRESULT SetClip(IXRGeometry* clip) = 0;
  virtual HRESULT GetClip(IXRGeometry** clip) = 0;
  // Down and Up bubble from the element hit to the root until Handled.
  virtual HRESULT AddMouseLeftButtonDownEventHandler(IXRDelegate<XRMouseButtonEventArgs>* handler) = 0;
  virtual HRESULT RemoveMouseLeftButtonDownEventHandler(IXRDelegate<XRMouseButtonEventArgs>* handler) = 0;
  virtual HRESULT AddMouseLeftButtonUpEventHandler(IXRDelegate<XRMouseButtonEventArgs>* handler) = 0;
  virtual HRESULT RemoveMouseLeftButtonUpEventHandler(IXRDelegate<XRMouseButtonEventArgs>* handler) = 0;
  virtual HRESULT AddMouseLeaveEventHandler(IXRDelegate<XRMouseEventArgs>* handler) = 0;
  virtual HRESULT RemoveMouseLeaveEventHandler(IXRDelegate<XRMouseEventArgs>* handler) = 0;
};

struct IXRFrameworkElement : IXRUIElement {
  XR_INTERFACE_ID(IID_IXRFrameworkElement)
  // Unset sizes read as NaN.
  virtual HRESULT SetWidth(float width) = 0;
  virtual HRESULT GetWidth(float* width) = 0;
  virtual HRESULT SetHeight(float height) = 0;
  virtual HRESULT GetHeight(float* height) = 0;
  virtual HRESULT SetMinWidth(float width) = 0;
  virtual HRESULT GetMinWidth(float* width) = 0;
  virtual HRESULT SetMinHeight(float height) = 0;
  virtual HRESULT GetMinHeight(float* height) = 0;
  virtual HRESULT SetMaxWidth(float width) = 0;
  virtual HRESULT GetMaxWidth(float* width) = 0;
  virtual HRESULT SetMaxHeight(float height) = 0;
  virtual HRESULT GetMaxHeight(float* height) = 0;
  // Laid out on demand (a detached element as if it had unlimited room).
  virtual HRESULT GetActualWidth(float* width) = 0;
  virtual HRESULT GetActualHeight(float* height) = 0;
  // The laid-out box's position relative to the root of its tree.
  virtual HRESULT GetActualLeft(float* left) = 0;
  virtual HRESULT GetActualTop(float* top) = 0;
  virtual HRESULT SetMargin(const XRThickness* margin) = 0;
  virtual HRESULT GetMargin(XRThickness* margin) = 0;
  virtual HRESULT SetHorizontalAlignment(XRHorizontalAlignment alignment) = 0;
  virtual HRESULT GetHorizontalAlignment(XRHorizontalAlignment* alignment) = 0;
  virtual HRESULT SetVerticalAlignment(XRVerticalAlignment alignment) = 0;
  virtual HRESULT GetVerticalAlignment(XRVerticalAlignment* alignment) = 0;
  virtual HRESULT SetTag(const WCHAR* tag) = 0;
  virtual HRESULT GetTag(BSTR* tag) = 0;
  virtual HRESULT SetIsEnabled(bool enabled) = 0;
  virtual HRESULT GetIsEnabled(bool* enabled) = 0;
  // The logical parent (a popup's is the panel holding it); S_FALSE and
  // null for a root.
  virtual HRESULT GetParent(IXRDependencyObject** parent) = 0;
  virtual HRESULT SetStyle(IXRStyle* style) = 0;
  virtual HRESULT GetStyle(IXRStyle** style) = 0;
  virtual HRESULT GetResources(IXRResourceDictionary** resources) = 0;
  // Raised once per entry into a hosted tree, on the host's thread, after
  // a layout pass, parents first.
  virtual HRESULT AddLoadedEventHandler(IXRDelegate<XRRoutedEventArgs>* handler) = 0;
  virtual HRESULT RemoveLoadedEventHandler(IXRDelegate<XRRoutedEventArgs>* handler) = 0;
};

struct IXRControl : IXRFrameworkElement {
  XR_INTERFACE_ID(IID_IXRControl)
  virtual HRESULT SetBackground(IXRBrush* brush) = 0;
  virtual HRESULT GetBackground(IXRBrush** brush) = 0;
  virtual HRESULT SetForeground(IXRBrush* brush) = 0;
  virtual HRESULT GetForeground(IXRBrush** brush) = 0;
  virtual HRESULT SetBorderBrush(IXRBrush* brush) = 0;
  virtual HRESULT GetBorderBrush(IXRBrush** brush) = 0;
  virtual HRESULT SetBorderThickness(const XRThickness* thickness) = 0;
  virtual HRESULT GetBorderThickness(XRThickness* thickness) = 0;
  virtual HRESULT SetPadding(const XRThickness* padding) = 0;
  virtual HRESULT GetPadding(XRThickness* padding) = 0;
  virtual HRESULT SetFontSize(float size) = 0;
  virtual HRESULT GetFontSize(float* size) = 0;
  virtual HRESULT SetFontFamily(const WCHAR* family) = 0;
  virtual HRESULT GetFontFamily(BSTR* family) = 0;
  virtual HRESULT SetFontWeight(XRFontWeight weight) = 0;
  virtual HRESULT GetFontWeight(XRFontWeight* weight) = 0;
  virtual HRESULT SetHorizontalContentAlignment(XRHorizontalAlignment alignment) = 0;
  virtual HRESULT GetHorizontalContentAlignment(XRHorizontalAlignment* alignment) = 0;
  virtual HRESULT SetVerticalContentAlignment(XRVerticalAlignment alignment) = 0;
  virtual HRESULT GetVerticalContentAlignment(XRVerticalAlignment* alignment) = 0;
  virtual HRESULT SetTemplate(IXRControlTemplate* controlTemplate) = 0;
  virtual HRESULT GetTemplate(IXRControlTemplate** controlTemplate) = 0;
  // Gives the control the input focus of its host; *focused tells whether
  // it took it (disabled or collapsed controls do not).
  virtual HRESULT Focus(bool* focused) = 0;
};

struct IXRUserControl : IXRControl {
  XR_INTERFACE_ID(IID_IXRUserControl)
  virtual HRESULT SetContent(IXRUIElement* content) = 0;
  virtual HRESULT GetContent(IXRUIElement** content) = 0;
};

struct IXRCustomUserControlBase;

// A custom user control as the runtime sees it: what a user control does,
// plus the base object the runtime made for it.
struct IXRCustomUserControl : IXRUserControl {
  XR_INTERFACE_ID(IID_IXRCustomUserControl)
  // Hands out the base object with a reference added: a null out pointer
  // answers E_INVALIDARG, a control without one E_FAIL.
  virtual HRESULT GetCustomUserControlBase(IXRCustomUserControlBase** base) = 0;
};

// The runtime's object behind a custom user control: the element in the
// tree, whose content is the control's own XAML.
struct IXRCustomUserControlBase : IXRUserControl {
  XR_INTERFACE_ID(IID_IXRCustomUserControlBase)
  // Plumbing of XRCustomUserControlImpl: the control that owns this base
  // (E_INVALIDARG for null, E_FAIL when one is attached already), and its
  // end. While owned, references to the base count on the control.
  virtual HRESULT AttachOwner(IXRCustomUserControl* owner) = 0;
  virtual void DetachOwner() = 0;
};

struct IXRContentControl : IXRControl {
  XR_INTERFACE_ID(IID_IXRContentControl)
  // Content is an element or a text (setting one clears the other).
  virtual HRESULT SetContent(IXRUIElement* content) = 0;
  virtual HRESULT GetContent(IXRUIElement** content) = 0;
  virtual HRESULT SetContentText(const WCHAR* text) = 0;
  virtual HRESULT GetContentText(BSTR* text) = 0;
};

// ---- panels and containers ----------------------------------------------------------------
struct IXRPanel : IXRFrameworkElement {
  XR_INTERFACE_ID(IID_IXRPanel)
  virtual HRESULT GetChildren(IXRUIElementCollection** children) = 0;
  virtual HRESULT SetBackground(IXRBrush* brush) = 0;
  virtual HRESULT GetBackground(IXRBrush** brush) = 0;
};

struct IXRGrid : IXRPanel {
  XR_INTERFACE_ID(IID_IXRGrid)
  virtual HRESULT GetRowDefinitions(IXRRowDefinitionCollection** rows) = 0;
  virtual HRESULT GetColumnDefinitions(IXRColumnDefinitionCollection** columns) = 0;
  virtual HRESULT SetShowGridLines(bool show) = 0;
  virtual HRESULT GetShowGridLines(bool* show) = 0;
};

struct IXRStackPanel : IXRPanel {
  XR_INTERFACE_ID(IID_IXRStackPanel)
  virtual HRESULT SetOrientation(XROrientation orientation) = 0;
  virtual HRESULT GetOrientation(XROrientation* orientation) = 0;
};

struct IXRCanvas : IXRPanel {
  XR_INTERFACE_ID(IID_IXRCanvas)
};

struct IXRRowDefinition : IXRDependencyObject {
  XR_INTERFACE_ID(IID_IXRRowDefinition)
  virtual HRESULT SetHeight(const XRGridLength* height) = 0;
  virtual HRESULT GetHeight(XRGridLength* height) = 0;
  virtual HRESULT SetMinHeight(float height) = 0;
  virtual HRESULT GetMinHeight(float* height) = 0;
  virtual HRESULT SetMaxHeight(float height) = 0;
  virtual HRESULT GetMaxHeight(float* height) = 0;
  virtual HRESULT GetActualHeight(float* height) = 0;
};

struct IXRColumnDefinition : IXRDependencyObject {
  XR_INTERFACE_ID(IID_IXRColumnDefinition)
  virtual HRESULT SetWidth(const XRGridLength* width) = 0;
  virtual HRESULT GetWidth(XRGridLength* width) = 0;
  virtual HRESULT SetMinWidth(float width) = 0;
  virtual HRESULT GetMinWidth(float* width) = 0;
  virtual HRESULT SetMaxWidth(float width) = 0;
  virtual HRESULT GetMaxWidth(float* width) = 0;
  virtual HRESULT GetActualWidth(float* width) = 0;
};

struct IXRBorder : IXRFrameworkElement {
  XR_INTERFACE_ID(IID_IXRBorder)
  virtual HRESULT SetChild(IXRUIElement* child) = 0;
  virtual HRESULT GetChild(IXRUIElement** child) = 0;
  virtual HRESULT SetBackground(IXRBrush* brush) = 0;
  virtual HRESULT GetBackground(IXRBrush** brush) = 0;
  virtual HRESULT SetBorderBrush(IXRBrush* brush) = 0;
  virtual HRESULT GetBorderBrush(IXRBrush** brush) = 0;
  virtual HRESULT SetBorderThickness(const XRThickness* thickness) = 0;
  virtual HRESULT GetBorderThickness(XRThickness* thickness) = 0;
  virtual HRESULT SetCornerRadius(const XRCornerRadius* radius) = 0;
  virtual HRESULT GetCornerRadius(XRCornerRadius* radius) = 0;
  virtual HRESULT SetPadding(const XRThickness* padding) = 0;
  virtual HRESULT GetPadding(XRThickness* padding) = 0;
};

struct IXRScrollViewer : IXRContentControl {
  XR_INTERFACE_ID(IID_IXRScrollViewer)
  virtual HRESULT SetHorizontalScrollBarVisibility(XRScrollBarVisibility visibility) = 0;
  virtual HRESULT GetHorizontalScrollBarVisibility(XRScrollBarVisibility* visibility) = 0;
  virtual HRESULT SetVerticalScrollBarVisibility(XRScrollBarVisibility visibility) = 0;
  virtual HRESULT GetVerticalScrollBarVisibility(XRScrollBarVisibility* visibility) = 0;
  // Offsets are clamped to what the content allows once it is laid out.
  virtual HRESULT ScrollToVerticalOffset(float offset) = 0;
  virtual HRESULT ScrollToHorizontalOffset(float offset) = 0;
  virtual HRESULT GetVerticalOffset(float* offset) = 0;
  virtual HRESULT GetHorizontalOffset(float* offset) = 0;
  virtual HRESULT GetExtentHeight(float* height) = 0;
  virtual HRESULT GetViewportHeight(float* height) = 0;
};

// An open popup's child lies over everything, at the popup's place plus
// its offsets.
struct IXRPopup : IXRFrameworkElement {
  XR_INTERFACE_ID(IID_IXRPopup)
  virtual HRESULT SetChild(IXRUIElement* child) = 0;
  virtual HRESULT GetChild(IXRUIElement** child) = 0;
  virtual HRESULT SetIsOpen(bool open) = 0;
  virtual HRESULT GetIsOpen(bool* open) = 0;
  virtual HRESULT SetHorizontalOffset(float offset) = 0;
  virtual HRESULT GetHorizontalOffset(float* offset) = 0;
  virtual HRESULT SetVerticalOffset(float offset) = 0;
  virtual HRESULT GetVerticalOffset(float* offset) = 0;
};

// ---- text ------------------------------------------------------------------------------------------
struct IXRTextBlock : IXRFrameworkElement {
  XR_INTERFACE_ID(IID_IXRTextBlock)
  virtual HRESULT SetText(const WCHAR* text) = 0;
  virtual HRESULT GetText(BSTR* text) = 0;
  virtual HRESULT SetForeground(IXRBrush* brush) = 0;
  virtual HRESULT GetForeground(IXRBrush** brush) = 0;
  virtual HRESULT SetFontSize(float size) = 0;
  virtual HRESULT GetFontSize(float* size) = 0;
  virtual HRESULT SetFontFamily(const WCHAR* family) = 0;
  virtual HRESULT GetFontFamily(BSTR* family) = 0;
  virtual HRESULT SetFontWeight(XRFontWeight weight) = 0;
  virtual HRESULT GetFontWeight(XRFontWeight* weight) = 0;
  virtual HRESULT SetTextAlignment(XRTextAlignment alignment) = 0;
  virtual HRESULT GetTextAlignment(XRTextAlignment* alignment) = 0;
  virtual HRESULT SetTextWrapping(XRTextWrapping wrapping) = 0;
  virtual HRESULT GetTextWrapping(XRTextWrapping* wrapping) = 0;
};

struct IXRTextBox : IXRControl {
  XR_INTERFACE_ID(IID_IXRTextBox)
  virtual HRESULT SetText(const WCHAR* text) = 0;
  virtual HRESULT GetText(BSTR* text) = 0;
  // The caret; kept within the text.
  virtual HRESULT SetSelectionStart(int start) = 0;
  virtual HRESULT GetSelectionStart(int* start) = 0;
  // 0: no limit.
  virtual HRESULT SetMaxLength(int length) = 0;
  virtual HRESULT GetMaxLength(int* length) = 0;
  virtual HRESULT SetIsReadOnly(bool readOnly) = 0;
  virtual HRESULT GetIsReadOnly(bool* readOnly) = 0;
  virtual HRESULT SetTextAlignment(XRTextAlignment alignment) = 0;
  virtual HRESULT GetTextAlignment(XRTextAlignment* alignment) = 0;
  virtual HRESULT SetTextWrapping(XRTextWrapping wrapping) = 0;
  virtual HRESULT GetTextWrapping(XRTextWrapping* wrapping) = 0;
};

struct IXRPasswordBox : IXRControl {
  XR_INTERFACE_ID(IID_IXRPasswordBox)
  virtual HRESULT SetPassword(const WCHAR* password) = 0;
  virtual HRESULT GetPassword(BSTR* password) = 0;
  virtual HRESULT SetMaxLength(int length) = 0;
  virtual HRESULT GetMaxLength(int* length) = 0;
};

// ---- images and brushes --------------------------------------------------------------------------
struct IXRImageSource : IXRDependencyObject {
  XR_INTERFACE_ID(IID_IXRImageSource)
};

// A bitmap named by a device path ("\user\btnOK.png") or a resource of the
// application's resource modules ("/Images/Bar/Back.png": type
// "XAML_RESOURCE", the path upper-cased; else any type under the name as
// written). Setting the source answers S_OK whether it resolves or not,
// unless HEADUNIT_XAML_STRICT_IMAGES=1 (then an unresolved source fails).
struct IXRBitmapImage : IXRImageSource {
  XR_INTERFACE_ID(IID_IXRBitmapImage)
  virtual HRESULT SetUriSource(const WCHAR* uri) = 0;
  virtual HRESULT GetUriSource(BSTR* uri) = 0;
  virtual HRESULT GetPixelWidth(int* width) = 0;
  virtual HRESULT GetPixelHeight(int* height) = 0;
};

struct IXRImage : IXRFrameworkElement {
  XR_INTERFACE_ID(IID_IXRImage)
  virtual HRESULT SetSource(IXRImageSource* source) = 0;
  virtual HRESULT GetSource(IXRImageSource** source) = 0;
  virtual HRESULT SetStretch(XRStretch stretch) = 0;
  virtual HRESULT GetStretch(XRStretch* stretch) = 0;
};

struct IXRBrush : IXRDependencyObject {
  XR_INTERFACE_ID(IID_IXRBrush)
  virtual HRESULT SetOpacity(float opacity) = 0;
  virtual HRESULT GetOpacity(float* opacity) = 0;
};

struct IXRSolidColorBrush : IXRBrush {
  XR_INTERFACE_ID(IID_IXRSolidColorBrush)
  virtual HRESULT SetColor(XRColor color) = 0;
  virtual HRESULT GetColor(XRColor* color) = 0;
};

struct IXRGradientStop : IXRDependencyObject {
  XR_INTERFACE_ID(IID_IXRGradientStop)
  virtual HRESULT SetColor(XRColor color) = 0;
  virtual HRESULT GetColor(XRColor* color) = 0;
  virtual HRESULT SetOffset(float offset) = 0;
  virtual HRESULT GetOffset(float* offset) = 0;
};

// Start and end points are relative to the painted box ((0,0) to (1,1)).
struct IXRLinearGradientBrush : IXRBrush {
  XR_INTERFACE_ID(IID_IXRLinearGradientBrush)
  virtual HRESULT SetStartPoint(const XRPoint* point) = 0;
  virtual HRESULT GetStartPoint(XRPoint* point) = 0;
  virtual HRESULT SetEndPoint(const XRPoint* point) = 0;
  virtual HRESULT GetEndPoint(XRPoint* point) = 0;
  virtual HRESULT GetGradientStops(IXRGradientStopCollection** stops) = 0;
};

struct IXRImageBrush : IXRBrush {
  XR_INTERFACE_ID(IID_IXRImageBrush)
  virtual HRESULT SetImageSource(IXRImageSource* source) = 0;
  virtual HRESULT GetImageSource(IXRImageSource** source) = 0;
  virtual HRESULT SetStretch(XRStretch stretch) = 0;
  virtual HRESULT GetStretch(XRStretch* stretch) = 0;
};

// ---- buttons --------------------------------------------------------------------------------------
struct IXRButtonBase : IXRContentControl {
  XR_INTERFACE_ID(IID_IXRButtonBase)
  // Raised on the host's thread when the left button is pressed and
  // released over the button (a toggle button has toggled by then).
  virtual HRESULT AddClickEventHandler(IXRDelegate<XRMouseButtonEventArgs>* handler) = 0;
  virtual HRESULT RemoveClickEventHandler(IXRDelegate<XRMouseButtonEventArgs>* handler) = 0;
};

struct IXRButton : IXRButtonBase {
  XR_INTERFACE_ID(IID_IXRButton)
};

struct IXRToggleButton : IXRButtonBase {
  XR_INTERFACE_ID(IID_IXRToggleButton)
  // A change raises Checked or Unchecked (an unchanged value nothing);
  // checking a radio button first unchecks the others of its group.
  virtual HRESULT SetIsChecked(bool checked) = 0;
  virtual HRESULT GetIsChecked(bool* checked) = 0;
  virtual HRESULT AddCheckedEventHandler(IXRDelegate<XRMouseButtonEventArgs>* handler) = 0;
  virtual HRESULT RemoveCheckedEventHandler(IXRDelegate<XRMouseButtonEventArgs>* handler) = 0;
  virtual HRESULT AddUncheckedEventHandler(IXRDelegate<XRMouseButtonEventArgs>* handler) = 0;
  virtual HRESULT RemoveUncheckedEventHandler(IXRDelegate<XRMouseButtonEventArgs>* handler) = 0;
};

struct IXRCheckBox : IXRToggleButton {
  XR_INTERFACE_ID(IID_IXRCheckBox)
};

// Radio buttons with the same GroupName in one tree exclude each other;
// without a group name, the radio buttons of one parent do.
struct IXRRadioButton : IXRToggleButton {
  XR_INTERFACE_ID(IID_IXRRadioButton)
  virtual HRESULT SetGroupName(const WCHAR* group) = 0;
  virtual HRESULT GetGroupName(BSTR* group) = 0;
};

// ---- lists -------------------------------------------------------------------------------------------
struct IXRItemsControl : IXRControl {
  XR_INTERFACE_ID(IID_IXRItemsControl)
  virtual HRESULT GetItems(IXRItemCollection** items) = 0;
};

struct IXRSelector : IXRItemsControl {
  XR_INTERFACE_ID(IID_IXRSelector)
  // -1: none; an index outside the items answers E_INVALIDARG.
  virtual HRESULT SetSelectedIndex(int index) = 0;
  virtual HRESULT GetSelectedIndex(int* index) = 0;
};

struct IXRComboBox : IXRSelector {
  XR_INTERFACE_ID(IID_IXRComboBox)
  virtual HRESULT SetIsDropDownOpen(bool open) = 0;
  virtual HRESULT GetIsDropDownOpen(bool* open) = 0;
};

struct IXRListBox : IXRSelector {
  XR_INTERFACE_ID(IID_IXRListBox)
};

struct IXRComboBoxItem : IXRContentControl {
  XR_INTERFACE_ID(IID_IXRComboBoxItem)
};

struct IXRListBoxItem : IXRContentControl {
  XR_INTERFACE_ID(IID_IXRListBoxItem)
};

struct IXRRangeBase : IXRControl {
  XR_INTERFACE_ID(IID_IXRRangeBase)
  virtual HRESULT SetMinimum(float value) = 0;
  virtual HRESULT GetMinimum(float* value) = 0;
  virtual HRESULT SetMaximum(float value) = 0;
  virtual HRESULT GetMaximum(float* value) = 0;
  virtual HRESULT SetValue(float value) = 0;
  virtual HRESULT GetValue(float* value) = 0;
  // The steps of a line (arrow) and of a page (a press in the track).
  virtual HRESULT SetSmallChange(float value) = 0;
  virtual HRESULT GetSmallChange(float* value) = 0;
  virtual HRESULT SetLargeChange(float value) = 0;
  virtual HRESULT GetLargeChange(float* value) = 0;
};

struct IXRSlider : IXRRangeBase {
  XR_INTERFACE_ID(IID_IXRSlider)
  virtual HRESULT SetOrientation(XROrientation orientation) = 0;
  virtual HRESULT GetOrientation(XROrientation* orientation) = 0;
};

struct IXRProgressBar : IXRRangeBase {
  XR_INTERFACE_ID(IID_IXRProgressBar)
};

// A scroll bar: its template's parts move Value between Minimum and
// Maximum: the repeat buttons "<Orientation>SmallDecrease" and
// "<Orientation>SmallIncrease" by SmallChange, the repeat buttons of its
// Track by LargeChange, the Track's Thumb by dragging. The root parts
// "VerticalRoot" and "HorizontalRoot" show for their orientation only.
// Inside a scroll viewer's template ("VerticalScrollBar",
// "HorizontalScrollBar") the viewer sets its range, viewport and value.
struct IXRScrollBar : IXRRangeBase {
  XR_INTERFACE_ID(IID_IXRScrollBar)
  virtual HRESULT SetOrientation(XROrientation orientation) = 0;
  virtual HRESULT GetOrientation(XROrientation* orientation) = 0;
  virtual HRESULT SetViewportSize(float size) = 0;
  virtual HRESULT GetViewportSize(float* size) = 0;
  // Raised on the host's thread after a part of the bar moved Value.
  virtual HRESULT AddScrollEventHandler(IXRDelegate<XRScrollEventArgs>* handler) = 0;
  virtual HRESULT RemoveScrollEventHandler(IXRDelegate<XRScrollEventArgs>* handler) = 0;
};

// Clicks on the press, again after Delay and then every Interval (ms of
// the layer's clock) while the press lasts over the button; not on the
// release.
struct IXRRepeatButton : IXRButtonBase {
  XR_INTERFACE_ID(IID_IXRRepeatButton)
  virtual HRESULT SetDelay(int ms) = 0;
  virtual HRESULT GetDelay(int* ms) = 0;
  virtual HRESULT SetInterval(int ms) = 0;
  virtual HRESULT GetInterval(int* ms) = 0;
};

// A part a person drags: DragStarted on the press, DragDelta for each
// move of the pointer while pressed, DragCompleted on the release.
struct IXRThumb : IXRControl {
  XR_INTERFACE_ID(IID_IXRThumb)
  virtual HRESULT AddDragStartedEventHandler(IXRDelegate<XRDragStartedEventArgs>* handler) = 0;
  virtual HRESULT RemoveDragStartedEventHandler(IXRDelegate<XRDragStartedEventArgs>* handler) = 0;
  virtual HRESULT AddDragDeltaEventHandler(IXRDelegate<XRDragDeltaEventArgs>* handler) = 0;
  virtual HRESULT RemoveDragDeltaEventHandler(IXRDelegate<XRDragDeltaEventArgs>* handler) = 0;
  virtual HRESULT AddDragCompletedEventHandler(IXRDelegate<XRDragCompletedEventArgs>* handler) = 0;
  virtual HRESULT RemoveDragCompletedEventHandler(IXRDelegate<XRDragCompletedEventArgs>* handler) = 0;
};

// Lays out, along its Orientation, the decrease repeat button, the thumb
// and the increase repeat button from the range of the scroll bar whose
// template holds it: thumb length = length x viewport / (maximum - minimum
// + viewport), at least the thumb's MinHeight (MinWidth across).
struct IXRTrack : IXRFrameworkElement {
  XR_INTERFACE_ID(IID_IXRTrack)
  virtual HRESULT SetOrientation(XROrientation orientation) = 0;
  virtual HRESULT GetOrientation(XROrientation* orientation) = 0;
  virtual HRESULT SetThumb(IXRThumb* thumb) = 0;
  virtual HRESULT GetThumb(IXRThumb** thumb) = 0;
  virtual HRESULT SetDecreaseRepeatButton(IXRRepeatButton* button) = 0;
  virtual HRESULT GetDecreaseRepeatButton(IXRRepeatButton** button) = 0;
  virtual HRESULT SetIncreaseRepeatButton(IXRRepeatButton* button) = 0;
  virtual HRESULT GetIncreaseRepeatButton(IXRRepeatButton** button) = 0;
};

// ---- shapes and geometry ---------------------------------------------------------------------------------
struct IXRShape : IXRFrameworkElement {
  XR_INTERFACE_ID(IID_IXRShape)
  virtual HRESULT SetFill(IXRBrush* brush) = 0;
  virtual HRESULT GetFill(IXRBrush** brush) = 0;
  virtual HRESULT SetStroke(IXRBrush* brush) = 0;
  virtual HRESULT GetStroke(IXRBrush** brush) = 0;
  virtual HRESULT SetStrokeThickness(float thickness) = 0;
  virtual HRESULT GetStrokeThickness(float* thickness) = 0;
  virtual HRESULT SetStretch(XRStretch stretch) = 0;
  virtual HRESULT GetStretch(XRStretch* stretch) = 0;
};

struct IXRRectangle : IXRShape {
  XR_INTERFACE_ID(IID_IXRRectangle)
  virtual HRESULT SetRadiusX(float radius) = 0;
  virtual HRESULT GetRadiusX(float* radius) = 0;
  virtual HRESULT SetRadiusY(float radius) = 0;
  virtual HRESULT GetRadiusY(float* radius) = 0;
};

struct IXRPath : IXRShape {
  XR_INTERFACE_ID(IID_IXRPath)
  // Path data text ("M 0,0 L 10,0 Z") is set with SetPropertyValue("Data").
  virtual HRESULT SetData(IXRGeometry* geometry) = 0;
  virtual HRESULT GetData(IXRGeometry** geometry) = 0;
};

struct IXRGeometry : IXRDependencyObject {
  XR_INTERFACE_ID(IID_IXRGeometry)
};

struct IXRRectangleGeometry : IXRGeometry {
  XR_INTERFACE_ID(IID_IXRRectangleGeometry)
  virtual HRESULT SetRect(const XRRect* rect) = 0;
  virtual HRESULT GetRect(XRRect* rect) = 0;
};

struct IXRPathGeometry : IXRGeometry {
  XR_INTERFACE_ID(IID_IXRPathGeometry)
  virtual HRESULT SetFigures(IXRPathFigureCollection* figures) = 0;
  virtual HRESULT GetFigures(IXRPathFigureCollection** figures) = 0;
};

struct IXRPathFigure : IXRDependencyObject {
  XR_INTERFACE_ID(IID_IXRPathFigure)
  virtual HRESULT SetStartPoint(const XRPoint* point) = 0;
  virtual HRESULT GetStartPoint(XRPoint* point) = 0;
  virtual HRESULT SetIsFilled(bool filled) = 0;
  virtual HRESULT GetIsFilled(bool* filled) = 0;
  virtual HRESULT SetIsClosed(bool closed) = 0;
  virtual HRESULT GetIsClosed(bool* closed) = 0;
  virtual HRESULT SetSegments(IXRPathSegmentCollection* segments) = 0;
  virtual HRESULT GetSegments(IXRPathSegmentCollection** segments) = 0;
};

struct IXRPathSegment : IXRDependencyObject {
  XR_INTERFACE_ID(IID_IXRPathSegment)
};

struct IXRLineSegment : IXRPathSegment {
  XR_INTERFACE_ID(IID_IXRLineSegment)
  virtual HRESULT SetPoint(const XRPoint* point) = 0;
  virtual HRESULT GetPoint(XRPoint* point) = 0;
};

struct IXRPolyLineSegment : IXRPathSegment {
  XR_INTERFACE_ID(IID_IXRPolyLineSegment)
  virtual HRESULT SetPoints(IXRPointCollection* points) = 0;
  virtual HRESULT GetPoints(IXRPointCollection** points) = 0;
};

struct IXRBezierSegment : IXRPathSegment {
  XR_INTERFACE_ID(IID_IXRBezierSegment)
  virtual HRESULT SetPoint1(const XRPoint* point) = 0;
  virtual HRESULT GetPoint1(XRPoint* point) = 0;
  virtual HRESULT SetPoint2(const XRPoint* point) = 0;
  virtual HRESULT GetPoint2(XRPoint* point) = 0;
  virtual HRESULT SetPoint3(const XRPoint* point) = 0;
  virtual HRESULT GetPoint3(XRPoint* point) = 0;
};

// Each three points of the collection make one cubic curve.
struct IXRPolyBezierSegment : IXRPathSegment {
  XR_INTERFACE_ID(IID_IXRPolyBezierSegment)
  virtual HRESULT SetPoints(IXRPointCollection* points) = 0;
  virtual HRESULT GetPoints(IXRPointCollection** points) = 0;
};

// ---- transforms --------------------------------------------------------------------------------------
struct IXRTransform : IXRDependencyObject {
  XR_INTERFACE_ID(IID_IXRTransform)
};

// Degrees, clockwise on the screen, about (CenterX, CenterY).
struct IXRRotateTransform : IXRTransform {
  XR_INTERFACE_ID(IID_IXRRotateTransform)
  virtual HRESULT SetAngle(float angle) = 0;
  virtual HRESULT GetAngle(float* angle) = 0;
  virtual HRESULT SetCenterX(float x) = 0;
  virtual HRESULT GetCenterX(float* x) = 0;
  virtual HRESULT SetCenterY(float y) = 0;
  virtual HRESULT GetCenterY(float* y) = 0;
};

struct IXRScaleTransform : IXRTransform {
  XR_INTERFACE_ID(IID_IXRScaleTransform)
  virtual HRESULT SetScaleX(float scale) = 0;
  virtual HRESULT GetScaleX(float* scale) = 0;
  virtual HRESULT SetScaleY(float scale) = 0;
  virtual HRESULT GetScaleY(float* scale) = 0;
  virtual HRESULT SetCenterX(float x) = 0;
  virtual HRESULT GetCenterX(float* x) = 0;
  virtual HRESULT SetCenterY(float y) = 0;
  virtual HRESULT GetCenterY(float* y) = 0;
};

struct IXRTranslateTransform : IXRTransform {
  XR_INTERFACE_ID(IID_IXRTranslateTransform)
  virtual HRESULT SetX(float x) = 0;
  virtual HRESULT GetX(float* x) = 0;
  virtual HRESULT SetY(float y) = 0;
  virtual HRESULT GetY(float* y) = 0;
};

// The children apply in order.
struct IXRTransformGroup : IXRTransform {
  XR_INTERFACE_ID(IID_IXRTransformGroup)
  virtual HRESULT SetChildren(IXRTransformCollection* children) = 0;
  virtual HRESULT GetChildren(IXRTransformCollection** children) = 0;
};

// ---- collections --------------------------------------------------------------------------------------
// Items are held with a reference. An element that already has a parent
// cannot be added to another collection (E_FAIL); an index outside the
// collection answers E_INVALIDARG.
template <class T>
struct IXRCollectionOf : IXRDependencyObject {
  // *index (may be null) receives the new item's index.
  virtual HRESULT Add(T* item, int* index) = 0;
  virtual HRESULT Insert(int index, T* item) = 0;
  virtual HRESULT RemoveAt(int index) = 0;
  // E_FAIL when the item is not in the collection.
  virtual HRESULT Remove(T* item) = 0;
  virtual HRESULT Clear() = 0;
  virtual HRESULT GetCount(int* count) = 0;
  virtual HRESULT GetItem(int index, T** item) = 0;
  template <class Q>
  HRESULT GetItem(int index, Q** item) {
    if (item == nullptr) return E_POINTER;
    *item = nullptr;
    T* object = nullptr;
    HRESULT hr = GetItem(index, &object);
    if (FAILED(hr)) return hr;
    hr = object->QueryInterface(Q::Iid(), reinterpret_cast<void**>(item));
    object->Release();
    return hr;
  }
  // -1 when absent.
  virtual HRESULT IndexOf(T* item, int* index) = 0;
  virtual HRESULT Contains(T* item, bool* contains) = 0;
};

struct IXRRowDefinition;
struct IXRColumnDefinition;
struct IXRPathFigure;
struct IXRPathSegment;
struct IXRTransform;
struct IXRGradientStop;

struct IXRUIElementCollection : IXRCollectionOf<IXRUIElement> {
  XR_INTERFACE_ID(IID_IXRUIElementCollection)
};
struct IXRItemCollection : IXRCollectionOf<IXRDependencyObject> {
  XR_INTERFACE_ID(IID_IXRItemCollection)
};
struct IXRRowDefinitionCollection : IXRCollectionOf<IXRRowDefinition> {
  XR_INTERFACE_ID(IID_IXRRowDefinitionCollection)
};
struct IXRColumnDefinitionCollection : IXRCollectionOf<IXRColumnDefinition> {
  XR_INTERFACE_ID(IID_IXRColumnDefinitionCollection)
};
struct IXRPathFigureCollection : IXRCollectionOf<IXRPathFigure> {
  XR_INTERFACE_ID(IID_IXRPathFigureCollection)
};
struct IXRPathSegmentCollection : IXRCollectionOf<IXRPathSegment> {
  XR_INTERFACE_ID(IID_IXRPathSegmentCollection)
};
struct IXRTransformCollection : IXRCollectionOf<IXRTransform> {
  XR_INTERFACE_ID(IID_IXRTransformCollection)
};
struct IXRGradientStopCollection : IXRCollectionOf<IXRGradientStop> {
  XR_INTERFACE_ID(IID_IXRGradientStopCollection)
};

// Points are held by value.
struct IXRPointCollection : IXRDependencyObject {
  XR_INTERFACE_ID(IID_IXRPointCollection)
  virtual HRESULT Add(const XRPoint* point, int* index) = 0;
  virtual HRESULT Insert(int index, const XRPoint* point) = 0;
  virtual HRESULT RemoveAt(int index) = 0;
  virtual HRESULT Clear() = 0;
  virtual HRESULT GetCount(int* count) = 0;
  virtual HRESULT GetItem(int index, XRPoint* point) = 0;
  virtual HRESULT SetItem(int index, const XRPoint* point) = 0;
};

// ---- resources, styles, templates ---------------------------------------------------------------------
// Items by key: texts ("clr:String"), numbers ("clr:Double") and objects
// (styles, brushes ...), in the order they were added.
struct IXRResourceDictionary : IXRDependencyObject {
  XR_INTERFACE_ID(IID_IXRResourceDictionary)
  virtual HRESULT GetCount(int* count) = 0;
  // E_FAIL for a missing key or an item of another kind.
  virtual HRESULT GetString(const WCHAR* key, BSTR* text) = 0;
  virtual HRESULT GetDouble(const WCHAR* key, double* value) = 0;
  virtual HRESULT GetItem(const WCHAR* key, IXRDependencyObject** item) = 0;
  template <class Q>
  HRESULT GetItem(const WCHAR* key, Q** item) {
    if (item == nullptr) return E_POINTER;
    *item = nullptr;
    IXRDependencyObject* object = nullptr;
    HRESULT hr = GetItem(key, &object);
    if (FAILED(hr)) return hr;
    hr = object->QueryInterface(Q::Iid(), reinterpret_cast<void**>(item));
    object->Release();
    return hr;
  }
  // Adds or replaces an item.
  virtual HRESULT Add(const WCHAR* key, IXRDependencyObject* item) = 0;
  virtual HRESULT AddString(const WCHAR* key, const WCHAR* text) = 0;
  virtual HRESULT AddDouble(const WCHAR* key, double value) = 0;
};

struct IXRStyle : IXRDependencyObject {
  XR_INTERFACE_ID(IID_IXRStyle)
  virtual HRESULT GetTargetType(BSTR* typeName) = 0;
};

struct IXRControlTemplate : IXRDependencyObject {
  XR_INTERFACE_ID(IID_IXRControlTemplate)
  virtual HRESULT GetTargetType(BSTR* typeName) = 0;
};

// Shows the content of the control whose template holds it.
struct IXRContentPresenter : IXRFrameworkElement {
  XR_INTERFACE_ID(IID_IXRContentPresenter)
};

// In a scroll viewer's template: the viewport, showing the viewer's
// content from its offsets, clipped to its box.
struct IXRScrollContentPresenter : IXRContentPresenter {
  XR_INTERFACE_ID(IID_IXRScrollContentPresenter)
};

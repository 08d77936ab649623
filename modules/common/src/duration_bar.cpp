// Duration texts and bars; see <modules/duration_bar.h>.
#include <modules/duration_bar.h>

#include <modules/named_elements.h>
#include <platform/format.h>

#include <cmath>
#include <cstdlib>

// Turns minute counts into signed hour and minute texts and draws a value against its limit as two
// coloured rectangles inside a named panel. bind has to come before update, because update takes
// the host, the application and the element names from it. update measures the panel, then writes
// both texts, then the widths and fills. Elements are looked up by name at each use, and one that
// is not found is passed over.
int DurationText(int32_t minutes, wchar_t* buffer, size_t capacity) {
  if (buffer == nullptr || capacity == 0) return 0;
  // Widened to 64 bits first, as the absolute value of INT32_MIN does not fit in 32.
  const int64_t m = std::llabs(static_cast<int64_t>(minutes));
  // The sign stands in the format because m has none: for -1 the hours are 0 and could not carry
  // it, yet the text must be -00:01.
  const wchar_t* format = minutes < 0 ? L"-%0*d:%0*d" : L"%0*d:%0*d";
  // A text that does not fit is cut and terminated inside the capacity.
  (void)hu::ms_snwprintf(buffer, capacity, format, 2, static_cast<int>(m / 60), 2, static_cast<int>(m % 60));
  return 0;
}

std::wstring DurationText(int32_t minutes) {
  // The longest text, -35791394:08, takes 13 characters with its zero.
  wchar_t text[20];
  DurationText(minutes, text, 20);
  return text;
}

namespace {

template <class Q>
XRPtr<Q> FindAs(IXRVisualHost* host, const std::wstring& name, REFIID iid) {
  XRPtr<Q> typed;
  if (auto element = FindNamedElement(host, name)) {
    Q* raw = nullptr;
    // QueryInterface has already added the reference, so Attach takes it over without adding
    // another.
    if (SUCCEEDED(element->QueryInterface(iid, reinterpret_cast<void**>(&raw))) && raw != nullptr) typed.Attach(raw);
  }
  return typed;
}

XRPtr<IXRSolidColorBrush> SolidBrush(IXRApplication* application, XRColor colour) {
  XRPtr<IXRSolidColorBrush> brush;
  if (application == nullptr || FAILED(application->CreateObject(&brush)) || !brush) return {};
  brush->SetColor(colour);
  return brush;
}

}  // namespace

// Leaves width as it was when the element is missing or cannot be measured, and returns S_OK even
// then, so the caller has to preset it.
HRESULT GetElementWidth(IXRVisualHost* host, const std::wstring& name, int& width) {
  if (auto element = FindNamedElement(host, name)) {
    float actual = 0;
    if (SUCCEEDED(element->GetActualWidth(&actual))) width = static_cast<int>(std::lround(actual));
  }
  return S_OK;
}

void SetRectangleWidth(IXRVisualHost* host, const std::wstring& name, int width) {
  if (auto rectangle = FindAs<IXRRectangle>(host, name, IID_IXRRectangle)) {
    rectangle->SetWidth(static_cast<float>(width));
  }
}

void SetRectangleFill(const std::wstring& name, IXRVisualHost* host, IXRApplication* application, XRColor colour) {
  auto rectangle = FindAs<IXRRectangle>(host, name, IID_IXRRectangle);
  if (!rectangle) return;
  if (auto brush = SolidBrush(application, colour)) rectangle->SetFill(brush);
}

void SetPanelBackground(IXRPanel* panel, IXRApplication* application, XRColor colour) {
  if (panel == nullptr) return;
  if (auto brush = SolidBrush(application, colour)) panel->SetBackground(brush);
}

void setTextBlockForeground(const std::wstring& name, IXRVisualHost* host, IXRApplication* application,
                            XRColor colour) {
  auto block = FindNamedTextBlock(host, name);
  if (!block) return;
  if (auto brush = SolidBrush(application, colour)) block->SetForeground(brush);
}

void DurationBar::bind(IXRApplication* application, IXRVisualHost* host, const wchar_t* hoursText,
                       const wchar_t* remainingText, const wchar_t* barPanel, const wchar_t* greenRectangle,
                       const wchar_t* redRectangle) {
  application_ = application;
  host_ = host;
  hoursText_ = hoursText;
  remainingText_ = remainingText;
  barPanel_ = barPanel;
  greenRectangle_ = greenRectangle;
  redRectangle_ = redRectangle;
}

// Scales x to pixels and cuts the fraction: 300 of 540 in 300 pixels gives 166. The 64-bit x keeps
// the product from overflowing.
int DurationBar::Share(int64_t x, int width, int32_t divisor) {
  if (divisor <= 0) return width;
  return static_cast<int>(x * width / divisor);
}

void DurationBar::Widths(int green, int red) {
  SetRectangleWidth(host_, greenRectangle_, green);
  SetRectangleWidth(host_, redRectangle_, red);
}

void DurationBar::update(int32_t newValue, int mode) {
  int width = 0;
  GetElementWidth(host_, barPanel_, width);
  if (width == 0) return;  // not laid out yet: keep what is shown
  // Set only after the width test, so value stays in step with the texts on the page.
  value = newValue;
  const int64_t v = value, l = limit, m = margin;

  // 5999 minutes is 99:59, the last text with two hour digits.
  SetNamedTextBlockText(hoursText_, v > 5999 ? L"99:99" : DurationText(value), host_);
  std::wstring remaining;
  if (reversed && l < v) {
    remaining = L"00:00";
  } else if (v >= l + 6000 || mode != 0) {
    // In mode 0 an excess of 6000 minutes or more shows the fixed text, while 5999 still shows as
    // -99:59. Other modes stop at zero.
    remaining = mode == 0 ? L"-99:99" : DurationText(static_cast<int32_t>(std::max<int64_t>(l - v, 0)));
  } else {
    remaining = DurationText(static_cast<int32_t>(l - v));
  }
  SetNamedTextBlockText(remainingText_, remaining, host_);

  // Leaving here also keeps the division by v further down from meeting a zero.
  if (v == 0) return Widths(0, 0);
  if (mode == 0) {
    // With a limit of 540 and a margin of 30, values up to 509 get the normal colour and 510 to
    // 539 get yellow.
    if (v < l - m) {
      Widths(Share(v, width, limit), 0);
      SetRectangleFill(greenRectangle_, host_, application_, reversed ? kBarRed : kBarGreen);
    } else if (v < l) {
      Widths(Share(v, width, limit), 0);
      SetRectangleFill(greenRectangle_, host_, application_, kBarYellow);
    } else if (!reversed) {
      // The red part is rounded up so that any excess shows.
      const int red = static_cast<int>((static_cast<int64_t>(width) * (v - l) + v - 1) / v);
      // Past the limit the whole bar stands for the value: 540 of 600 in 300 pixels gives 270, and
      // the excess gets 30. One part is rounded down and the other up, so for a positive limit
      // they fill the panel exactly.
      Widths(Share(l, width, value), red);
      SetRectangleFill(greenRectangle_, host_, application_, kBarYellow);
      SetRectangleFill(redRectangle_, host_, application_, kBarRed);
    } else {
      // When reversed, reaching the limit is the good outcome, so the bar is full and green.
      Widths(width, 0);
      SetRectangleFill(greenRectangle_, host_, application_, kBarGreen);
    }
    return;
  }
  // Both are cleared first because each branch below sets just one rectangle.
  Widths(0, 0);
  if (v < l - m) {
    // A limit that is not positive fills the bar rather than divide by it.
    SetRectangleWidth(host_, redRectangle_, Share(v, width, limit));
  } else if (v < l) {
    SetRectangleWidth(host_, greenRectangle_, Share(v, width, limit));
    SetRectangleFill(greenRectangle_, host_, application_, kBarYellow);
  } else {
    SetRectangleWidth(host_, greenRectangle_, width);
    SetRectangleFill(greenRectangle_, host_, application_, kBarGreen);
  }
}

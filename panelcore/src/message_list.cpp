/*
 * Shows messages as rows in a stack panel and keeps one of them highlighted. Each row is a
 * MessageItem control that displays its text, time and icon and also remembers the values it was
 * given, so the list reads, compares and updates its data through the rows. MessageList adds one
 * press handler shared by the rows and selectedIndex, which is -1 without a selection and must
 * follow each insertion and removal. On both controls initControl has to run first, because the
 * setters and insertItem need the elements it looks up.
 */
#include <panelcore/message_list.h>

#include <panelcore/model.h>

#include <algorithm>

#include "ui_helper.h"

namespace MMI {

namespace {

constexpr XRColor kSelectedBackground = 0xAF1E1E75;
constexpr XRColor kUnselectedBackground = 0x4F4040EC;  // the row layout's own colour

// The date on one line and the time on the next: the first blank, when it
// is not the first character, becomes a line break. Formats that leave no
// blank between them ("dd-MM" and "HH:mm") break after the date's own text,
// so that "01-0112:00" does not read as one number.
std::wstring DateOverTime(std::wstring text, const std::wstring& date) {
  const size_t blank = text.find(L' ');
  if (blank != std::wstring::npos) {
    // A text that starts with a blank is left alone; it does not go on to the date comparison
    // either.
    if (blank > 0) text.replace(blank, 1, L"\r\n");
  } else if (!date.empty() && date.size() < text.size() && text.compare(0, date.size(), date) == 0) {
    // "01-0112:00" with the date "01-01" breaks at index 5. The size test above keeps a text that
    // is nothing but the date from ending in an empty line.
    text.insert(date.size(), L"\r\n");
  }
  return text;
}

// Compares the values the row was given, not what it displays, so two times shown alike but with
// different ticks are different rows.
bool SameRow(IMessageItem* row, const MessageListItem& item) {
  std::wstring text, icon;
  uint64_t time = 0;
  uintptr_t tag = 0;
  bool flag = false;
  row->getText(text);
  row->getIcon(icon);
  row->getTime(time);
  row->getTag(tag);
  row->getFlag(flag);
  return time == item.time && text == item.text && icon == item.icon && flag == item.flag && tag == item.tag;
}

}  // namespace

// ---- a row ----

HRESULT MessageItem::RegisterUserControl(HINSTANCE module) { return RegisterControlClass(module); }

MessageItem::MessageItem() : BaseUI(L"MessageItem") {}

MessageItem::~MessageItem() = default;

IXRFrameworkElement* MessageItem::GetRoot() { return root; }

// The first failed lookup stops the chain and leaves the later pointers empty. The setters test
// their own pointer and answer E_FAIL in that case.
HRESULT MessageItem::initControl(IMessageItem* control) {
  HRESULT hr = AttachRoot(control, application, root);
  if (SUCCEEDED(hr)) hr = root->FindName(L"LayoutRoot", &layoutRoot);
  if (SUCCEEDED(hr)) hr = root->FindName(L"txtMessage", &message);
  if (SUCCEEDED(hr)) hr = root->FindName(L"txtDateTime", &dateTime);
  if (SUCCEEDED(hr)) hr = root->FindName(L"pbIcon", &icon);
  return hr;
}

HRESULT MessageItem::setText(std::wstring text) {
  if (!message) return E_FAIL;
  // The value is kept before it is shown, so getText answers with it even if the element refuses
  // the text.
  textValue = text;
  return message->SetText(text.c_str());
}

HRESULT MessageItem::getText(std::wstring& text) {
  text = textValue;
  return S_OK;
}

HRESULT MessageItem::setTime(uint64_t ticks) {
  if (!dateTime) return E_FAIL;
  timeValue = ticks;
  Model* model = Model::getInstance();
  // The two formats are joined with nothing between them, so a blank to break at has to come from
  // the formats themselves.
  const std::wstring dateFormat = model->getDateFormat(false);
  const std::wstring text = model->getLocalTimeString(ticks, dateFormat + model->getTimeFormat(true));
  // An empty format stands for the time format, so only a real date format gives the date's text.
  const std::wstring date = dateFormat.empty() ? std::wstring() : model->getLocalTimeString(ticks, dateFormat);
  return dateTime->SetText(DateOverTime(text, date).c_str());
}

HRESULT MessageItem::getTime(uint64_t& ticks) {
  ticks = timeValue;
  return S_OK;
}

HRESULT MessageItem::setIcon(std::wstring file) {
  if (!icon) return E_FAIL;
  iconValue = file;
  return setBitmap(file, icon, L"");
}

HRESULT MessageItem::getIcon(std::wstring& file) {
  file = iconValue;
  return S_OK;
}

// The tag, like the flag below, is not displayed. It is handed back by getSelectedItem and takes
// part in SameRow.
HRESULT MessageItem::setTag(uintptr_t tag) {
  tagValue = tag;
  return S_OK;
}

HRESULT MessageItem::getTag(uintptr_t& tag) {
  tag = tagValue;
  return S_OK;
}

HRESULT MessageItem::setFlag(bool flag) {
  flagValue = flag;
  return S_OK;
}

HRESULT MessageItem::getFlag(bool& flag) {
  flag = flagValue;
  return S_OK;
}

HRESULT MessageItem::showBackground(XRColor colour) {
  if (!layoutRoot) return E_FAIL;
  // Starts as a failure, so a missing brush is not reported as success if createSolidBrush leaves
  // the code untouched.
  HRESULT hr = E_FAIL;
  XRPtr<IXRSolidColorBrush> brush = UIHelper::createSolidBrush(application, colour, &hr);
  return brush ? layoutRoot->SetBackground(brush) : hr;
}

HRESULT MessageItem::showSelected() { return showBackground(kSelectedBackground); }

HRESULT MessageItem::showUnselected() { return showBackground(kUnselectedBackground); }

HRESULT MessageItem::setTextWrapping(bool wrap) {
  if (!message) return E_FAIL;
  return message->SetTextWrapping(wrap ? XRTextWrapping_Wrap : XRTextWrapping_NoWrap);
}

// ---- the list ----

HRESULT MessageList::RegisterUserControl(HINSTANCE module) { return RegisterControlClass(module); }

MessageList::MessageList() : BaseUI(L"MessageList") {}

MessageList::~MessageList() = default;

IXRFrameworkElement* MessageList::GetRoot() { return root; }

HRESULT MessageList::initControl(IMessageList* control) {
  HRESULT hr = AttachRoot(control, application, root);
  XRPtr<IXRStackPanel> list;
  if (SUCCEEDED(hr)) hr = root->FindName(L"List", &list);
  if (SUCCEEDED(hr)) hr = list->GetChildren(&rows);
  // Created once here and attached to each row by insertItem, so it must exist before the first
  // row does.
  if (SUCCEEDED(hr)) hr = CreateDelegate(this, &MessageList::rowPressed, &pressDelegate);
  // Drops any rows the layout came with and starts without a selection.
  if (SUCCEEDED(hr)) clear();
  return hr;
}

// A failed lookup gives an empty pointer, which the callers test before use.
XRPtr<IMessageItem> MessageList::row(int index) {
  XRPtr<IMessageItem> item;
  if (!rows || FAILED(rows->GetItem(index, &item))) item.Release();
  return item;
}

int MessageList::getCount() {
  int count = 0;
  if (rows) rows->GetCount(&count);
  return count;
}

int MessageList::getSelectedIndex() { return selectedIndex; }

// Clears every row's highlight before setting the new one, so one row at most is highlighted. The
// index is clamped: with four rows, 7 selects row 3 and -5 selects row 0. An empty list ends at
// -1. The 64-bit index lets selectNext and selectPrevious add any int without overflow.
HRESULT MessageList::select(int64_t index) {
  selectedIndex = -1;
  const int count = getCount();
  for (int i = 0; i < count; ++i) {
    if (XRPtr<IMessageItem> item = row(i)) item->showUnselected();
  }
  if (count > 0) {
    selectedIndex = static_cast<int32_t>(std::clamp<int64_t>(index, 0, count - 1));
    if (XRPtr<IMessageItem> item = row(selectedIndex)) item->showSelected();
  }
  return 0;
}

// Answers 0 when the row is in the list and 1 when it is not. Both values pass SUCCEEDED, so a
// caller has to compare with 0; the other methods that answer 1 need the same care.
HRESULT MessageList::insertItem(int index, MessageListItem item, bool wrap) {
  if (!rows || !application) return 1;
  const int at = std::clamp(index, 0, getCount());
  XRPtr<IMessageItem> made;
  if (FAILED(application->CreateObject(IID_IMessageItem, &made)) || !made) return 1;
  // What fails while the row is filled shows in the row only.
  made->setTextWrapping(wrap);
  made->setText(item.text);
  made->setTime(item.time);
  made->setIcon(item.icon);
  made->setTag(item.tag);
  made->setFlag(item.flag);
  made->AddMouseLeftButtonDownEventHandler(pressDelegate);
  if (FAILED(rows->Insert(at, made))) return 1;
  // The first row to arrive becomes the selection. Otherwise only the index moves: with row 2
  // highlighted, an insertion at 1 makes it row 3, and its colour needs no change.
  if (selectedIndex < 0) {
    select(0);
  } else if (at <= selectedIndex) {
    ++selectedIndex;  // the highlighted row moved down one
  }
  return 0;
}

HRESULT MessageList::addItem(MessageListItem item, bool wrap) { return insertItem(getCount(), std::move(item), wrap); }

// Changes the values in place, so the row keeps its position, highlight and text wrapping.
HRESULT MessageList::updateSelectedItem(MessageListItem item) {
  if (selectedIndex < 0) return 1;
  XRPtr<IMessageItem> selected = row(selectedIndex);
  if (!selected) return 1;
  selected->setTime(item.time);
  selected->setIcon(item.icon);
  selected->setTag(item.tag);
  selected->setText(item.text);
  selected->setFlag(item.flag);
  return 0;
}

// Of several equal rows only the first is removed; without a match the answer is 1.
HRESULT MessageList::removeItem(MessageListItem item) {
  const int count = getCount();
  for (int i = 0; i < count; ++i) {
    XRPtr<IMessageItem> candidate = row(i);
    if (candidate && SameRow(candidate, item)) return removeItemAt(i);
  }
  return 1;
}

HRESULT MessageList::removeItemAt(int index) {
  // A negative index means the first row, while one past the end is refused.
  if (index < 0) index = 0;
  if (!rows || index >= getCount()) return 1;
  if (FAILED(rows->RemoveAt(index))) return 1;
  // Removing the highlighted row moves the highlight to the first row, or to none if the list is
  // now empty. Removing row 1 while row 3 is highlighted only lowers the index to 2.
  if (index == selectedIndex) {
    select(0);
  } else if (index < selectedIndex) {
    --selectedIndex;  // the highlighted row moved up one
  }
  return 0;
}

HRESULT MessageList::clear() {
  selectedIndex = -1;
  if (rows) rows->Clear();
  return 0;
}

HRESULT MessageList::selectPrevious(int count) { return select(static_cast<int64_t>(selectedIndex) - count); }

HRESULT MessageList::selectNext(int count) { return select(static_cast<int64_t>(selectedIndex) + count); }

HRESULT MessageList::reserved() { return 0; }

HRESULT MessageList::getSelectedItem(MessageListItem& item) {
  // Reading can change the selection: without one, the first row is selected. If the index is
  // still negative after that, the list is empty.
  if (selectedIndex < 0) select(0);
  if (selectedIndex < 0) return 1;
  XRPtr<IMessageItem> selected = row(selectedIndex);
  if (!selected) return 1;
  selected->getText(item.text);
  selected->getTime(item.time);
  selected->getIcon(item.icon);
  selected->getTag(item.tag);
  selected->getFlag(item.flag);
  return 0;
}

HRESULT MessageList::rowPressed(IXRDependencyObject* sender, XRMouseButtonEventArgs*) {
  XRPtr<IXRUIElement> pressed;
  if (!sender || !rows || FAILED(sender->QueryInterface(IID_IXRUIElement, reinterpret_cast<void**>(&pressed)))) {
    return 0;
  }
  int position = -1;
  // The index is looked up at each press instead of being stored with the row, because insertions
  // and removals shift it.
  if (SUCCEEDED(rows->IndexOf(pressed, &position)) && position >= 0) select(position);
  return 0;
}

}  // namespace MMI

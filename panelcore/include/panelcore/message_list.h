// The message list: two custom user controls that show a scrolling,
// selectable list of dated messages. MessageList is a scroll viewer with a
// stack of rows and one highlighted (selected) row; a module view places
// it with BaseUI::AddCustomObject (identifier IID_IMessageList) and drives
// it through IMessageList. Each row is a MessageItem (icon, date and time,
// text) that only the list makes. A press on a row moves the selection to
// it and reports nothing. Used on the page's UI thread; no lock.
#pragma once

#include <panelcore/base_ui.h>
#include <panelcore/panelcore_api.h>
#include <panelcore/user_control.h>

#include <xaml/xr.h>

#include <cstdint>
#include <string>

namespace MMI {

// {A22498F0-DBFA-48D3-AB3B-696EB78417AD}
inline constexpr IID IID_IMessageItem = {0xA22498F0, 0xDBFA, 0x48D3, {0xAB, 0x3B, 0x69, 0x6E, 0xB7, 0x84, 0x17, 0xAD}};
// {9BB4F997-204F-46CB-81DD-27C3AC7084C8}
inline constexpr IID IID_IMessageList = {0x9BB4F997, 0x204F, 0x46CB, {0x81, 0xDD, 0x27, 0xC3, 0xAC, 0x70, 0x84, 0xC8}};

// One row. tag and flag are the module's own, stored with the row and
// handed back (a module may keep a pointer to its record in tag).
struct MessageListItem {
  std::wstring icon;  // appended to the module image folder: normally begins with "\"
  std::wstring text;
  uint64_t time = 0;  // ticks of 100 ns since 0001-01-01 (UTC)
  uintptr_t tag = 0;
  bool flag = false;
};

struct IMessageItem : IXRCustomUserControl {
  XR_INTERFACE_ID(IID_IMessageItem)
  // The setters answer E_FAIL, storing nothing, when their element is
  // missing; the getters answer 0.
  virtual HRESULT setText(std::wstring text) = 0;
  virtual HRESULT getText(std::wstring& text) = 0;
  // Shows the local date and time, date and time on two lines.
  virtual HRESULT setTime(uint64_t ticks) = 0;
  virtual HRESULT getTime(uint64_t& ticks) = 0;  // 0 before setTime
  virtual HRESULT setIcon(std::wstring file) = 0;
  virtual HRESULT getIcon(std::wstring& file) = 0;
  virtual HRESULT setTag(uintptr_t tag) = 0;
  virtual HRESULT getTag(uintptr_t& tag) = 0;
  virtual HRESULT setFlag(bool flag) = 0;
  virtual HRESULT getFlag(bool& flag) = 0;
  virtual HRESULT showSelected() = 0;
  virtual HRESULT showUnselected() = 0;
  virtual HRESULT setTextWrapping(bool wrap) = 0;
};

// Answers 0 for success and 1 for failure unless said otherwise.
struct IMessageList : IXRCustomUserControl {
  XR_INTERFACE_ID(IID_IMessageList)
  // The index is limited to 0 ... count; the first row becomes selected,
  // and a selected row keeps its highlight and its index follows it.
  virtual HRESULT insertItem(int index, MessageListItem item, bool wrap) = 0;
  virtual HRESULT addItem(MessageListItem item, bool wrap) = 0;
  // Time, icon, tag, text and flag into the selected row.
  virtual HRESULT updateSelectedItem(MessageListItem item) = 0;
  // The first row equal in text, icon, time, tag and flag.
  virtual HRESULT removeItem(MessageListItem item) = 0;
  // A negative index counts as 0; removing the selected row selects row 0.
  virtual HRESULT removeItemAt(int index) = 0;
  virtual HRESULT clear() = 0;
  // The selection moves, limited to the rows; both answer 0.
  virtual HRESULT selectPrevious(int count) = 0;
  virtual HRESULT selectNext(int count) = 0;
  virtual HRESULT reserved() = 0;
  // Selects row 0 first when nothing is selected; the record is left
  // alone on failure.
  virtual HRESULT getSelectedItem(MessageListItem& item) = 0;
  virtual int getSelectedIndex() = 0;  // -1 when nothing is selected
  virtual int getCount() = 0;
};

class MessageItem : public UserControl<MessageItem, IMessageItem>, public BaseUI {
 public:
  static constexpr const IID& kClassId = IID_IMessageItem;
  static constexpr wchar_t kClassName[] = L"MessageItem";
  static constexpr wchar_t kNamespace[] = L"clr-namespace:MessageItemNamespace";
  static constexpr UINT kLayoutId = 106;

  PANELCORE_API static HRESULT RegisterUserControl(HINSTANCE module);

  MessageItem();

  HRESULT setText(std::wstring text) override;
  HRESULT getText(std::wstring& text) override;
  HRESULT setTime(uint64_t ticks) override;
  HRESULT getTime(uint64_t& ticks) override;
  HRESULT setIcon(std::wstring file) override;
  HRESULT getIcon(std::wstring& file) override;
  HRESULT setTag(uintptr_t tag) override;
  HRESULT getTag(uintptr_t& tag) override;
  HRESULT setFlag(bool flag) override;
  HRESULT getFlag(bool& flag) override;
  HRESULT showSelected() override;
  HRESULT showUnselected() override;
  HRESULT setTextWrapping(bool wrap) override;

  // Takes the application, the root and the row's four elements.
  HRESULT initControl(IMessageItem* control);
  IXRFrameworkElement* GetRoot() override;

 protected:
  ~MessageItem() override;

 private:
  HRESULT showBackground(XRColor colour);

  IXRFrameworkElement* root = nullptr;  // the control itself: no reference held
  XRPtr<IXRTextBlock> message;
  XRPtr<IXRTextBlock> dateTime;
  XRPtr<IXRImage> icon;
  XRPtr<IXRGrid> layoutRoot;
  std::wstring textValue;
  uint64_t timeValue = 0;
  std::wstring iconValue;
  uintptr_t tagValue = 0;
  bool flagValue = false;
};

class MessageList : public UserControl<MessageList, IMessageList>, public BaseUI {
 public:
  static constexpr const IID& kClassId = IID_IMessageList;
  static constexpr wchar_t kClassName[] = L"MessageList";
  static constexpr wchar_t kNamespace[] = L"clr-namespace:MessageListNamespace";
  static constexpr UINT kLayoutId = 105;

  PANELCORE_API static HRESULT RegisterUserControl(HINSTANCE module);

  MessageList();

  HRESULT insertItem(int index, MessageListItem item, bool wrap) override;
  HRESULT addItem(MessageListItem item, bool wrap) override;
  HRESULT updateSelectedItem(MessageListItem item) override;
  HRESULT removeItem(MessageListItem item) override;
  HRESULT removeItemAt(int index) override;
  HRESULT clear() override;
  HRESULT selectPrevious(int count) override;
  HRESULT selectNext(int count) override;
  HRESULT reserved() override;
  HRESULT getSelectedItem(MessageListItem& item) override;
  int getSelectedIndex() override;
  int getCount() override;

  // Takes the application, the root and the rows of "List", then clears.
  HRESULT initControl(IMessageList* control);
  IXRFrameworkElement* GetRoot() override;

 protected:
  ~MessageList() override;

 private:
  HRESULT select(int64_t index);
  XRPtr<IMessageItem> row(int index);
  HRESULT rowPressed(IXRDependencyObject* sender, XRMouseButtonEventArgs* args);

  IXRFrameworkElement* root = nullptr;  // the control itself: no reference held
  XRPtr<IXRUIElementCollection> rows;
  int32_t selectedIndex = -1;
  XRPtr<IXRDelegate<XRMouseButtonEventArgs>> pressDelegate;
};

}  // namespace MMI

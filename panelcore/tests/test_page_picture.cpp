// A picture of the test module's page holding a button list, a message
// list, the top bar and the keyboard, for a person to look at: drawn by
// the XAML runtime into an 800 x 480 PNG below the build folder.
#include "controls_fixture.h"

#include <panelcore/button_list.h>
#include <panelcore/keyboard.h>
#include <panelcore/message_list.h>
#include <panelcore/topbar.h>

namespace panelcoretest {
namespace {

// One test fills the page on the UI thread, renders it, and checks only that the resulting file
// exceeds 1000 bytes; how the picture looks is for a person to judge. The keyboard belongs to the
// test body rather than to the page, so it is declared outside the first OnUi block and destroyed
// in a second one after rendering.
class PagePicture : public ControlTest {};

TEST_F(PagePicture, TheModulePageWithEveryControlIsDrawn) {
  std::unique_ptr<MMI::KeyBoard> keyboard;
  OnUi([&] {
    XRPtr<IXRUIElement> buttons, messages;
    XRPtr<MMI::IButtonList> buttonList;
    XRPtr<MMI::IMessageList> messageList;
    XRPtr<IXRFrameworkElement> buttonsElement;
    ASSERT_EQ(view()->AddCustomObject(L"pnlView", MMI::IID_IButtonList, &buttons), S_OK);
    buttons->QueryInterface(MMI::IID_IButtonList, reinterpret_cast<void**>(&buttonList));
    buttons->QueryInterface(IID_IXRFrameworkElement, reinterpret_cast<void**>(&buttonsElement));
    buttonsElement->SetWidth(500);
    buttonsElement->SetHeight(150);
    std::vector<MMI::ButtonListItem> items;
    for (const wchar_t* caption : {L"Jobs", L"Hours", L"Login", L"Trailer", L"Settings", L"Tracking"}) {
      items.push_back({caption, L"", L"", L"", 0});
    }
    items.push_back({L"Next", L"\\Next.png", L"", L"", 0});
    EXPECT_EQ(buttonList->setButtons(items, 4, 2), S_OK);

    ASSERT_EQ(view()->AddCustomObject(L"pnlList", MMI::IID_IMessageList, &messages), S_OK);
    messages->QueryInterface(MMI::IID_IMessageList, reinterpret_cast<void**>(&messageList));
    // The arguments run from seconds up to the year, so this is 09:30:00 on 14 March 2013, the
    // same moment the top bar shows below.
    const uint64_t now = model_->getTicks(0, 30, 9, 14, 3, 2013);
    messageList->addItem({L"\\alarm.png", L"Trailer door open", now, 0, false}, true);
    messageList->addItem({L"\\sms.png", L"New job from the office", now, 0, false}, true);
    messageList->addItem({L"", L"Rest period in 30 minutes", now, 0, false}, true);

    view()->KeepPageTopbar();
    MMI::ITopbar* bar = view()->getTopbar();
    bar->setAppName(L"TestMod");
    bar->setDateTime(L"14-03-13 09:30");
    bar->setTemperature(L"21.5C");
    bar->setSignal(2);

    keyboard = std::make_unique<MMI::KeyBoard>(XRPtr<IXRFrameworkElement>(view()->GetRoot()), nullptr);
    EXPECT_EQ(keyboard->setUiElements(L"pnlKeyBoard", L"digits1", L""), S_OK);
  });
  const std::filesystem::path picture = std::filesystem::path(PANELCORE_PICTURES) / "test_module_page.png";
  std::filesystem::create_directories(picture.parent_path());
  // A picture left by an earlier run would satisfy the size check, so it goes before rendering.
  std::filesystem::remove(picture);
  ASSERT_EQ(hu::xaml::Render(view()->Host(), picture), S_OK);
  EXPECT_GT(std::filesystem::file_size(picture), 1000u);
  std::cout << "The module page: " << picture.string() << std::endl;
  // The keyboard was built inside OnUi around the page's root element, so it is released there too
  // instead of at the end of the test body.
  OnUi([&] { keyboard.reset(); });
}

}  // namespace
}  // namespace panelcoretest

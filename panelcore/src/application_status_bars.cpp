// The bars of a page as ApplicationStatus fills them: the images of the top
// and bottom bars and the head unit's status shown in the top bar.
#include <panelcore/application_status.h>

#include <panelcore/model.h>

#include "ui_helper.h"

namespace MMI {

namespace {

// Selects which of the model's two image folders a file comes from: Image the MMI's own, HeadUnit
// the one given by GetOVImageFolderPath.
enum class Folder { Image, HeadUnit };

// One row ties a page element to its picture. The file name starts with a backslash, as do the
// names NSloadTopbar builds itself; a new row should keep that form.
struct BarImage {
  const wchar_t* element;
  const wchar_t* file;
  Folder folder;
};

// The images of every page, after the module icon and the home screen's
// bottom background.
constexpr BarImage kBarImages[] = {
    {L"iconExtSound", L"\\audio_Off.png", Folder::HeadUnit},
    {L"topBackGround", L"\\topbackground.png", Folder::Image},
    {L"background_Application", L"\\background_Application.png", Folder::Image},
    {L"iconExtActiveCall", L"\\activeCall.png", Folder::HeadUnit},
    {L"iconExtMissedCall", L"\\_missedCall.png", Folder::HeadUnit},
    {L"iconExtMail", L"\\sms.png", Folder::HeadUnit},
    {L"iconExtBlueTooth", L"\\bluetooth.png", Folder::HeadUnit},
    {L"iconExtSignalAntenna", L"\\signalStrength.png", Folder::HeadUnit},
    {L"iconExtSignal1Empty", L"\\signalStrength1NoFleg.png", Folder::HeadUnit},
    {L"iconExtSignal1Full", L"\\signalStrength1Fleg.png", Folder::HeadUnit},
    {L"iconExtSignal2Empty", L"\\signalStrength2NoFleg.png", Folder::HeadUnit},
    {L"iconExtSignal2Full", L"\\signalStrength2Fleg.png", Folder::HeadUnit},
    {L"iconExtSignal3Empty", L"\\signalStrength3NoFleg.png", Folder::HeadUnit},
    {L"iconExtSignal3Full", L"\\signalStrength3Fleg.png", Folder::HeadUnit},
    {L"iconExtAlarm", L"\\alarm.png", Folder::HeadUnit},
    {L"iconMessage", L"\\iconMessageNew.png", Folder::Image},
};

// The signal icons that are hidden together when no strength is shown. An element added to the
// strength display in NSupdateTopbar belongs here too, or it would stay visible when the others
// go.
constexpr const wchar_t* kSignalElements[] = {
    L"iconExtSignalAntenna", L"iconExtSignal1Full", L"iconExtSignal1Empty", L"iconExtSignal2Full",
    L"iconExtSignal2Empty",  L"iconExtSignal3Full", L"iconExtSignal3Empty",
};

}  // namespace

void ApplicationStatus::showTopBar(bool show, IXRVisualHost* host) { getInstanceAS()->NSshowTopBar(show, host); }
void ApplicationStatus::showBottomBar(bool show, IXRVisualHost* host) { getInstanceAS()->NSshowBottomBar(show, host); }
void ApplicationStatus::showBottomButtons(bool show, IXRVisualHost* host) {
  getInstanceAS()->NSshowBottomButtons(show, host);
}
LONG ApplicationStatus::loadTopbar(ModuleID module, IXRVisualHost* host, IXRApplication* application) {
  return getInstanceAS()->NSloadTopbar(module, host, application);
}
LONG ApplicationStatus::updateTopbar(ModuleID module, IXRVisualHost* host, IXRApplication* application) {
  return getInstanceAS()->NSupdateTopbar(module, host, application);
}

void ApplicationStatus::NSshowTopBar(bool show, IXRVisualHost* host) { UIHelper::setVisible(L"pnlTop", show, host); }

void ApplicationStatus::NSshowBottomBar(bool show, IXRVisualHost* host) {
  UIHelper::setVisible(L"pnlBottom", show, host);
}

// Switches the module icon and the global button one by one, so the bottom panel around them keeps
// its own visibility, which NSshowBottomBar sets.
void ApplicationStatus::NSshowBottomButtons(bool show, IXRVisualHost* host) {
  UIHelper::setVisible(L"pbApp", show, host);
  UIHelper::setVisible(L"btnGlobal", show, host);
}

// Loads the pictures first and then runs NSupdateTopbar, so a new page shows the stored status at
// once; the answer is that of the update. A null host or application gives E_FAIL before anything
// is loaded.
LONG ApplicationStatus::NSloadTopbar(ModuleID module, IXRVisualHost* host, IXRApplication* application) {
  if (!host || !application) return E_FAIL;
  Model* model = Model::getInstance();
  const std::wstring images = model->GetImageFolderPath();
  const std::wstring headUnitImages = model->GetOVImageFolderPath();
  // A missing element is the page's matter: the other images still load.
  if (module == LANDINGID) {
    UIHelper::loadHostImage(images, L"\\dlgCancel.png", L"pbApp", host, application);
    UIHelper::loadHostImage(images, L"\\bottombackground.png", L"bottomBackGround", host, application);
  } else {
    // The icon file follows from the module's name: a module named Fleet would load
    // "\iconFleet.png". Renaming a module therefore means renaming its picture.
    const std::wstring icon = std::wstring(L"\\icon") + model->GetModuleNameL(module) + L".png";
    UIHelper::loadHostImage(images, icon, L"pbApp", host, application);
  }
  for (const BarImage& image : kBarImages) {
    UIHelper::loadHostImage(image.folder == Folder::Image ? images : headUnitImages, image.file, image.element, host,
                            application);
  }
  return NSupdateTopbar(module, host, application);
}

// Shows what is already stored and does not ask the head unit, so NSupdateValues has to run before
// it for fresh values. It can be repeated on a loaded page, since it loads no pictures.
LONG ApplicationStatus::NSupdateTopbar(ModuleID module, IXRVisualHost* host, IXRApplication* application) {
  if (!host || !application) return E_FAIL;
  // Each text is copied once, so a label and its shadow get the same words even if NSupdateValues
  // runs in between.
  const std::wstring temperatureNow = temperatureText();
  const std::wstring dateTimeNow = dateTimeText();
  UIHelper::setText(L"lblTemperature", temperatureNow, host);
  UIHelper::setText(L"lblTemperatureShadow", temperatureNow, host);
  UIHelper::setText(L"lblDateTime", dateTimeNow, host);
  UIHelper::setText(L"lblDateTimeShadow", dateTimeNow, host);

  // Read once each: the two call icons can then never show together, and the Bluetooth icon agrees
  // with the choice made for the signal below.
  const int call = callStatus;
  const bool bluetooth = bluetoothActive;
  UIHelper::setVisible(L"iconExtSound", mute, host);
  // This icon follows the model's own unread messages and jobs, while iconExtMail further down
  // follows the message flag reported by the head unit.
  UIHelper::setVisible(L"iconMessage", Model::getInstance()->HasUnreadMessagesOrJobs(), host);
  UIHelper::setVisible(L"iconExtActiveCall", call == 1, host);
  UIHelper::setVisible(L"iconExtMissedCall", call == 2, host);
  UIHelper::setVisible(L"iconExtMail", messageWaiting, host);
  UIHelper::setVisible(L"iconExtBlueTooth", bluetooth, host);

  // Bluetooth takes the signal's place in every module but the home screen.
  const int strength = signalStrength;
  // -1 is the stored form of a reported 0. With Bluetooth active, a strength of 2 is shown on the
  // home screen but hidden in other modules.
  if (strength != -1 && !(bluetooth && module != LANDINGID)) {
    UIHelper::setVisible(L"iconExtSignalAntenna", true, host);
    // Full and empty icons of a bar have opposite conditions, so one of the two shows. Strength 2
    // gives bars 1 and 2 full and bar 3 empty; 3 or more fills all three.
    UIHelper::setVisible(L"iconExtSignal1Full", strength > 0, host);
    UIHelper::setVisible(L"iconExtSignal1Empty", strength < 1, host);
    UIHelper::setVisible(L"iconExtSignal2Full", strength > 1, host);
    UIHelper::setVisible(L"iconExtSignal2Empty", strength < 2, host);
    UIHelper::setVisible(L"iconExtSignal3Full", strength > 2, host);
    UIHelper::setVisible(L"iconExtSignal3Empty", strength <= 2, host);
  } else {
    // Hides the full and empty icons alike, so nothing remains from an earlier update that showed
    // a strength.
    for (const wchar_t* element : kSignalElements) UIHelper::setVisible(element, false, host);
  }
  UIHelper::setVisible(L"iconExtAlarm", alarm, host);
  return S_OK;
}

}  // namespace MMI

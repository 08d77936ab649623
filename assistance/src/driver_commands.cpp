// The driver's commands: the pending command of a button, run on the
// worker thread, and the keypad of the phone editor, on the UI thread.
#include <assistance/assistance_app.h>

#include <platform/format.h>
#include <platform/text.h>

#include <algorithm>
#include <cwchar>

namespace {

// Screen states the commands show.
enum : int {
  // These numbers are the cases of ShowState and OnTimeout, which use them as plain figures; a
  // change here must be made there too.
  kStateLeave = 0,
  kStateMainMenu = 1,
  kStateDriving = 2,
  kStateConfirmNumber = 3,
  kStateConfirmRequest = 4,
  kStateSending = 5,
  kStateWaiting = 6,
  kStateArrival = 12,
  kStateSettings = 14,
  kStateEditOwner = 15,
  kStateRequestNumber = 16,
  kStateOwnerEditor = 17,
  kStateDriverEditor = 18,
  kStateSaved = 19,
  kStateInsertCard = 20,
  kStateReadingCard = 21,
  kStateCardFailed = 22,
  kStateInformation = 23,
  kStateClosed = 24,
  kStateNoNumber = 25,
};

constexpr size_t kNumberChars = 19;
constexpr size_t kMinimumNumberChars = 3;
// A number leaves the program narrowed to at most this many bytes.
constexpr size_t kNarrowNumberBytes = 20;

std::string Narrowed(const WCHAR* number) {
  std::string narrow = hu::WideToAcp(number);
  // Cuts to 19 bytes, so that the number and its terminator fit in 20.
  if (narrow.size() >= kNarrowNumberBytes) narrow.resize(kNarrowNumberBytes - 1);
  return narrow;
}

// Copies a narrow number into the editor's wide buffer.
template <size_t N>
void SetNumber(WCHAR (&field)[N], const char* number) {
  const std::wstring wide = hu::AcpToWide(number);
  // N comes from the array itself; N - 1 keeps one place for the terminator, and a longer number
  // loses its end.
  const size_t n = std::min(wide.size(), N - 1);
  std::wmemcpy(field, wide.c_str(), n);
  field[n] = L'\0';
}

}  // namespace

void AssistanceApp::ShowDriving() {
  SetState(kStateDriving);
  StartPopupTimer(static_cast<DWORD>(g_AssistanceConfig.HMITimeout));
}

// The card prompts, returning to the driver's editor once the driver is known.
void AssistanceApp::AskForDriverCard() {
  // OnDriverKnown goes to this state once the card has been read.
  m_returnState = kStateDriverEditor;
  // With a card already in, the insert prompt is skipped. Both prompts share one time limit, after
  // which OnTimeout shows the card failure.
  SetState(m_busMonitor.CardPresent() ? kStateReadingCard : kStateInsertCard);
  StartPopupTimer(static_cast<DWORD>(g_AssistanceConfig.DriverIdReadingTimeout));
}

void AssistanceApp::RunCommand() {
  // Takes and clears the command in one step. Two quick presses leave only the later command but
  // wake the worker twice; the second wake-up finds kCmdNone and returns.
  const int command = m_pendingCommand.exchange(kCmdNone);
  if (command == kCmdNone) return;
  // While the vehicle moves, only Back and Navigation still work; any other command is dropped and
  // the driving popup shown.
  if (command != kCmdBack && command != kCmdNavigation && m_busMonitor.IsMoving()) return ShowDriving();
  const int state = CurrentState();
  switch (command) {
    case kCmdBack:
      if (state == kStateLeave || state == kStateMainMenu) {
        CancelPopupTimer();
        SetState(kStateLeave);
      } else if (state == kStateDriving || state == kStateSending || state == kStateWaiting) {
        // The driving popup leaves by its timer; a request runs on.
      } else if (state == kStateArrival || state == kStateClosed) {
        m_trucomm.ClientArbVideoReleaseToken(kAssistanceItem);
        SetState(kStateMainMenu);
      } else if (state == kStateEditOwner || state == kStateOwnerEditor || state == kStateDriverEditor ||
                 state == kStateInsertCard || state == kStateReadingCard || state == kStateCardFailed) {
        // The timer of a card prompt has to stop here, or it could later end a popup that was
        // opened in the meantime.
        CancelPopupTimer();
        SetState(kStateSettings);
      } else if (state <= kStateNoNumber - 1) {
        // Reached from states 3, 4, 7 to 11, 13, 14, 16, 19 and 23. State 25 fits no branch, so
        // Back leaves that question standing.
        CancelPopupTimer();
        SetState(kStateMainMenu);
      }
      break;
    case kCmdNavigation: m_trucomm.ClientArbVideoRequestToken(kNavigationItem); break;
    case kCmdAssistance: {
      // Forgets the choice of a typed number from an earlier request; SaveNumber sets it again
      // when one is entered.
      m_useTypedPhone = false;
      const std::string driver = m_busMonitor.DriverId();
      const DriverPhoneSlot* slot = driver.empty() ? nullptr : FindDriverPhone(m_driverPhones, driver.c_str());
      if (slot != nullptr && slot->phone[0] != '\0') {
        {
          // The keypad changes m_editNumber on the UI thread under the same lock.
          std::lock_guard<std::recursive_mutex> hold(m_screenLock);
          SetNumber(m_editNumber, slot->phone);
        }
        // ShowState puts m_editNumber into the question, so the number must be in place before
        // this call.
        SetState(kStateConfirmNumber);
      } else {
        SetState(kStateNoNumber);
      }
      break;
    }
    case kCmdInformation: SetState(kStateInformation); break;
    case kCmdPhoneSettings: SetState(kStateSettings); break;
    case kCmdOwnerPhone: SetState(kStateEditOwner); break;
    case kCmdDriverPhone:
      if (m_busMonitor.DriverKnown()) {
        SetState(kStateDriverEditor);
      } else {
        AskForDriverCard();
      }
      break;
    case kCmdYes:
      if (state == kStateConfirmNumber) {
        // Yes and No both lead to the confirmation of the request; this flag is what remains of
        // the answer.
        m_useConfirmedPhone = true;
        SetState(kStateConfirmRequest);
      } else if (state == kStateConfirmRequest) {
        m_exchange.StartAssistanceRequest();
      } else if (state == kStateEditOwner) {
        SetState(kStateOwnerEditor);
      } else if (state == kStateNoNumber) {
        SetState(kStateRequestNumber);
      }
      break;
    case kCmdNo:
      if (state == kStateConfirmNumber || state == kStateNoNumber) {
        m_useConfirmedPhone = false;
        SetState(kStateConfirmRequest);
      } else if (state == kStateConfirmRequest) {
        SetState(kStateMainMenu);
      } else if (state == kStateEditOwner) {
        SetState(kStateSettings);
      }
      break;
    case kCmdSave: SaveNumber(state); break;
    default: break;
  }
}

void AssistanceApp::SaveNumber(int state) {
  std::string number;
  {
    // Takes a copy, so the steps below use one fixed number even if a key is pressed meanwhile.
    std::lock_guard<std::recursive_mutex> hold(m_screenLock);
    number = Narrowed(m_editNumber);
  }
  // The owner's number may be shorter or even empty, which is how it is erased. The other editors
  // ignore Save below three characters.
  if (number.size() < kMinimumNumberChars && state != kStateOwnerEditor) return;
  if (state == kStateRequestNumber) {
    m_useTypedPhone = true;
    SetState(kStateConfirmRequest);
  } else if (state == kStateOwnerEditor) {
    {
      // ShowState takes this lock while SetState holds the screen lock. It is released before
      // SetState is called below, since taking the two in the opposite order could deadlock the
      // threads.
      std::lock_guard<std::mutex> hold(m_positionLock);
      hu::ms_snprintf(m_position.ownerNumber, sizeof m_position.ownerNumber, "%s", number.c_str());
    }
    SavePosition();
    SetState(kStateSaved);
    StartPopupTimer(static_cast<DWORD>(g_AssistanceConfig.HMITimeout));
  } else if (state == kStateDriverEditor) {
    // The card went while the editor was open: no number without its driver.
    if (!StoreDriverPhone(m_driverPhones, number.c_str(), m_busMonitor.DriverId().c_str())) return AskForDriverCard();
    // Reached only when the number was stored under a driver, so the file is not written for a
    // refused number.
    SaveDriverPhones(m_driverPhones);
    SetState(kStateSaved);
    StartPopupTimer(static_cast<DWORD>(g_AssistanceConfig.HMITimeout));
  }
}

void AssistanceApp::OnKeypad(const std::wstring& name) {
  if (m_busMonitor.IsMoving()) return ShowDriving();
  std::lock_guard<std::recursive_mutex> hold(m_screenLock);
  size_t length = std::wcslen(m_editNumber);
  if (name == L"btnNumCanc") {
    // Cancel removes the last character; on an empty number it does nothing.
    if (length > 0) m_editNumber[--length] = L'\0';
  } else if (length < kNumberChars) {
    // "btnNum0" .. "btnNum9", "btnNumPlus".
    const wchar_t key = name == L"btnNumPlus" ? L'+' : name.back();
    m_editNumber[length++] = key;
    m_editNumber[length] = L'\0';
  }
  SetText(L"NumberSetupText", m_editNumber);
  // The same rule as in SaveNumber: three characters, or any length for the owner's number.
  SetEnabled(L"btnNumSave", length >= kMinimumNumberChars || CurrentState() == kStateOwnerEditor);
}

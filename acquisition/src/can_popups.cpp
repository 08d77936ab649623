// The instrument-cluster popups: function 122 hands a popup to the
// manager, which gives its identifier one of the cluster's eight text
// slots, programs the slot's text when it does not hold it yet and hands
// the popup to the sender; the sender asks the cluster to show it and to
// restore its display 3000 ms later; the receiver reads the cluster's
// acknowledgement. Each outcome goes to the mission management through a
// "DAVE.Popup." event carrying the popup's token. Also function 123.
#include <acquisition/can_model.h>
#include <acquisition/ic_popup_frames.h>

#include "can_texts.h"

#include <tqv/framework.h>
#include <tqv/sort_functions.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

namespace {

// Messages of the cluster and how they are queued.
constexpr DWORD kProgramMessage = 149;         // PB_ICPT_ISC1
constexpr DWORD kClusterRequestMessage = 148;  // ICRW_ISC1
constexpr DWORD kClusterTxMailbox = 14;
constexpr DWORD kRestoreDisableDelayMs = 200;
constexpr WORD kMinimumQueuedBytes = 8;

constexpr DWORD kReportPolls = 15;
constexpr DWORD kReportPollMs = 200;
constexpr DWORD kShowTimeoutMs = 3000;
// A show after a text programming waits 50 ms for every started 7 bytes.
constexpr DWORD kShowDelayPerBlockMs = 50;
constexpr DWORD kShowDelayBlockBytes = 7;

constexpr DWORD kNoIndex = 4095;
constexpr DWORD kLastDisplayValue = 14;
constexpr DWORD kDisplayValueOutOfRange = 15;
constexpr DWORD kClusterRequestField1 = 1;
constexpr DWORD kClusterRequestField7 = 14;
constexpr DWORD kShowRequest = 2;
constexpr DWORD kRestoreRequest = 0;

constexpr size_t kTextChars = 51;
constexpr BYTE kNoBreakSpace = 0xA0;

// Acknowledgement states of the receiver.
constexpr DWORD kAckNone = 0;
constexpr DWORD kAckShown = 1;
constexpr DWORD kAckRefused = 2;

DWORD Word(const _tagICPopupInfoStruct& p, size_t word) { return p.popupRecord[word]; }
DWORD PopupId(const _tagICPopupInfoStruct& p) { return Word(p, IC_POPUP_WORD_POPUP_ID); }
DWORD Token(const _tagICPopupInfoStruct& p) { return Word(p, IC_POPUP_WORD_TOKEN); }
DWORD EventId(const _tagICPopupInfoStruct& p) { return Word(p, IC_POPUP_WORD_EVENT_ID); }

void Log(const wchar_t* line) { OutputDebugStringW(line); }
template <class... Args>
void Log(const wchar_t* format, Args... args) {
  OutputDebugStringW(hu::ms_wformat(format, args...).c_str());
}
int Int(DWORD v) { return static_cast<int>(v); }

void Signal(HANDLE event) {
  if (IsValidHandle(event)) SetEvent(event);
}

// Hands a token to one of the threads' events (or an outcome event).
void SignalWithToken(HANDLE event, DWORD token) {
  if (!IsValidHandle(event)) return;
  SetEventData(event, token);
  SetEvent(event);
}

// Copies of a thread's own events for its waits.
template <size_t N>
void CopyEvents(const std::atomic<HANDLE> (&from)[N], HANDLE (&to)[N]) {
  for (size_t i = 0; i < N; ++i) to[i] = from[i].load();
}

DWORD PopupIndexOfSlot(DWORD slot) { return slot < IC_POPUP_TEXT_SLOTS ? slot + 1 : kNoIndex; }

// The frame object a popup thread works with; without one the thread ends
// at once, with its line and its stopped flag.
template <class Frame, size_t N>
std::unique_ptr<Frame> NewThreadFrame(PopupThreadData<N>& data, const wchar_t* line) {
  std::unique_ptr<Frame> frame(new (std::nothrow) Frame);
  if (!frame) {
    Log(line);
    data.stopped = 1;
  }
  return frame;
}

}  // namespace

DWORD GetTransmissionReportForTextSlotProgramming(CANModel* model, DWORD requestId, DWORD* sendTime) {
  if (!model) {
    Log(can_texts::kPopupReportNoModel);
    return 0;
  }
  for (DWORD poll = 0; poll < kReportPolls; ++poll) {
    Sleep(kReportPollMs);
    DWORD time = 0;
    if (model->GetTransmissionReport(requestId, &time) == CAN_TX_SENT) {
      if (sendTime) *sendTime = time;
      return 1;
    }
  }
  return 0;
}

// ---- functions 122 and 123 -------------------------------------------------------------

DWORD CANModel::SendICPopupRequest(const _tagICPopupInfoStruct* request) {
  return m_icRequestLock.With([&]() -> DWORD {
    if (!request) return TM_ERR_MISSING_ARGUMENT;
    if (request->requestFlag == 0) return TM_ERR_GENERIC_ERROR;
    // A request the manager has not taken yet is replaced.
    m_icPending = *request;
    Signal(m_icManager.events[IC_MANAGER_REQUEST]);
    return TM_SUCCESS;
  });
}

DWORD CANModel::TerminateAtAsterisk(char* text, DWORD size) {
  if (!text) return 0;
  char* star = static_cast<char*>(std::memchr(text, '*', size));
  if (!star) return 0;
  *star = '\0';
  return static_cast<DWORD>(star - text);
}

DWORD CANModel::CheckMissArcConditions(MissArcConditions* record) {
  if (!record) return TM_ERR_MISSING_ARGUMENT;
  std::memset(record, 0, sizeof *record);
  // All three are read, whatever the first answers.
  const DWORD k15 = GetK15Status(&record->k15Status);
  const DWORD card = GetDriverCardStatus(&record->driverCardStatus);
  const DWORD id = GetDriverID(reinterpret_cast<BYTE*>(record->driverId), sizeof record->driverId);
  if (k15 != TM_SUCCESS || card != TM_SUCCESS || id != TM_SUCCESS) return TM_ERR_GENERIC_ERROR;
  record->driverIdLength = TerminateAtAsterisk(record->driverId, sizeof record->driverId);
  if (record->driverIdLength == 0) return TM_ERR_GENERIC_ERROR;
  record->valid = 1;
  return TM_SUCCESS;
}

// ---- text and slots --------------------------------------------------------------------

void CANModel::SanitizeICPopupText(char* text) {
  if (!text) return;
  size_t n = strnlen(text, IC_POPUP_TEXT_BYTES);
  if (n > kTextChars) {
    std::memset(text + kTextChars, 0, IC_POPUP_TEXT_BYTES - kTextChars);
    n = kTextChars;
  }
  if (n == 0) return;
  if (static_cast<BYTE>(text[0]) == kNoBreakSpace) text[0] = ' ';
  if (static_cast<BYTE>(text[n - 1]) == kNoBreakSpace) text[n - 1] = ' ';
}

DWORD CANModel::DetectICPopupScenario(bool mapped, const _tagICPopupInfoStruct& request, DWORD* activeEventId) const {
  if (!m_icCurrent.requestFlag) {
    if (!request.requestFlag) return ICPS_NONE;
    return mapped ? ICPS_MAPPED : ICPS_NOTMAPPED_NEWPOPUP;
  }
  if (activeEventId) *activeEventId = EventId(m_icCurrent);
  return mapped ? ICPS_MAPPED_OVERTAKING : ICPS_NOTMAPPED_NEWPOPUP_OVERTAKING;
}

bool CANModel::MapExistingTextSlot(_tagICPopupInfoStruct& request, DWORD* scenario) {
  auto it = m_textSlotMap.find(PopupId(request));
  if (it == m_textSlotMap.end()) return false;
  request.textSlot = it->second;
  for (_tagICPopupInfoStruct& entry : m_popupVector) {
    if (PopupId(entry) != PopupId(request)) continue;
    ++entry.repetitionCount;
    break;
  }
  *scenario = request.reprogramFlag ? ICPS_REPROGRAM : DetectICPopupScenario(true, request, nullptr);
  return true;
}

bool CANModel::FindFreeTextSlot(_tagICPopupInfoStruct& request, DWORD* scenario) {
  if (m_textSlotMap.size() >= IC_POPUP_TEXT_SLOTS) return false;
  // The lowest slot nobody holds: the number of mappings while the slots
  // are taken in order, and a slot given up by a failed reuse otherwise.
  DWORD slot = 0;
  auto taken = [&](DWORD s) {
    return std::any_of(m_textSlotMap.begin(), m_textSlotMap.end(), [&](const auto& m) { return m.second == s; });
  };
  while (taken(slot)) ++slot;
  request.textSlot = slot;
  Log(can_texts::kPopupFreeSlot);
  *scenario = DetectICPopupScenario(false, request, nullptr);
  return true;
}

bool CANModel::ReuseTextSlot(_tagICPopupInfoStruct& request, DWORD* scenario) {
  Log(can_texts::kPopupReuseSlot);
  DWORD activeEventId = 0;
  *scenario = DetectICPopupScenario(false, request, &activeEventId);
  Log(can_texts::kPopupScenarioIs, Int(*scenario));
  SortPopupVector(&m_popupVector, 2);
  size_t victim = IC_POPUP_TEXT_SLOTS - 1;  // the eighth entry
  if (*scenario == ICPS_NOTMAPPED_NEWPOPUP) {
    Log(can_texts::kPopupIntoNewPopup);
  } else if (*scenario == ICPS_NOTMAPPED_NEWPOPUP_OVERTAKING) {
    Log(can_texts::kPopupIntoOvertaking);
    if (victim < m_popupVector.size() && EventId(m_popupVector[victim]) != activeEventId) {
      Log(can_texts::kPopupNotCurrentShown);
    } else {
      // The popup on the cluster keeps its slot.
      Log(can_texts::kPopupElseBranch);
      --victim;
    }
  } else {
    return false;
  }
  if (victim >= m_popupVector.size()) return false;
  _tagICPopupInfoStruct& entry = m_popupVector[victim];
  const DWORD oldPopupId = PopupId(entry);
  request.textSlot = entry.textSlot;
  request.requestFlag = 1;
  request.repetitionCount = 1;
  entry = request;
  m_textSlotMap.erase(oldPopupId);
  m_textSlotMap[PopupId(request)] = request.textSlot;
  Log(can_texts::kPopupMappingCreatedTo, Int(request.textSlot));
  return true;
}

// ---- manager --------------------------------------------------------------------------

DWORD WINAPI CANModel::ICPopupManagerThread(LPVOID model) {
  if (model) static_cast<CANModel*>(model)->RunPopupManager();
  return 0;
}

void CANModel::RunPopupManager() {
  const std::unique_ptr<CPB_ICPT_ISC1_CANFrame> frame =
      NewThreadFrame<CPB_ICPT_ISC1_CANFrame>(m_icManager, can_texts::kPopupManagerNoFrame);
  if (!frame) return;
  frame->SetTextAttribute(0);
  HANDLE events[IC_MANAGER_EVENTS];
  CopyEvents(m_icManager.events, events);
  for (bool running = true; running;) {
    const DWORD which = WaitForMultipleObjects(IC_MANAGER_EVENTS, events, FALSE, INFINITE);
    switch (which) {
      case WAIT_OBJECT_0 + IC_MANAGER_REQUEST: HandlePopupRequest(*frame); break;
      case WAIT_OBJECT_0 + IC_MANAGER_SHOW_FAILED:
      case WAIT_OBJECT_0 + IC_MANAGER_NOT_SHOWN:
        ReportPopupOutcome(IC_OUTCOME_FAILED, GetEventData(events[which - WAIT_OBJECT_0]));
        ClearPopupContexts();
        break;
      case WAIT_OBJECT_0 + IC_MANAGER_SHOWN:
        ReportPopupOutcome(IC_OUTCOME_SHOWN, m_icRequestLock.With([&] { return Token(m_icCurrent); }));
        break;
      case WAIT_OBJECT_0 + IC_MANAGER_DISPLAY_ENDED:
        ReportPopupOutcome(IC_OUTCOME_HIDDEN, GetEventData(events[IC_MANAGER_DISPLAY_ENDED]));
        ClearPopupContexts();
        Log(can_texts::kPopupContextCleanup);
        break;
      case WAIT_OBJECT_0 + IC_MANAGER_K15_OFF: ForgetK15OffContext(); break;
      default: running = false;  // the stop event, a failed wait, anything else
    }
  }
  m_icManager.stopped = 1;
}

// The whole request runs under the popup request lock, text programming and
// its report wait included: function 122 waits meanwhile.
void CANModel::HandlePopupRequest(CPB_ICPT_ISC1_CANFrame& frame) {
  m_icRequestLock.With([&] {
    _tagICPopupInfoStruct& request = m_icPending;
    SanitizeICPopupText(request.text);
    DWORD scenario = ICPS_NONE;
    bool freshSlot = false, reusedSlot = false;
    bool accepted = MapExistingTextSlot(request, &scenario);
    if (!accepted) accepted = freshSlot = FindFreeTextSlot(request, &scenario);
    if (!accepted) accepted = reusedSlot = ReuseTextSlot(request, &scenario);
    Log(can_texts::kPopupDetectedScenario, Int(PopupId(request)), Int(Token(request)), Int(scenario));
    if (!accepted || scenario == ICPS_NONE) {
      Log(can_texts::kPopupRejected);
      ReportPopupOutcome(IC_OUTCOME_FAILED, Token(request));
      m_icPending = _tagICPopupInfoStruct{};
      return;
    }
    request.scenario = scenario;
    DWORD programmed = 0, programmedLength = 0;
    bool mayShow = scenario == ICPS_MAPPED || scenario == ICPS_MAPPED_OVERTAKING;
    if (!mayShow) {
      DWORD sendTime = 0;
      mayShow = ProgramTextSlot(frame, request, &programmedLength, &sendTime);
      if (mayShow) {
        programmed = 1;
        if (freshSlot) {
          m_textSlotMap[PopupId(request)] = request.textSlot;
          _tagICPopupInfoStruct entry = request;
          entry.repetitionCount = 1;
          entry.programmingTime = sendTime;
          m_popupVector.push_back(entry);
          Log(can_texts::kPopupMappingCreated, Int(PopupId(request)), Int(request.textSlot));
        } else {
          Log(can_texts::kPopupMappingPresent, Int(PopupId(request)), Int(request.textSlot));
        }
      } else if (reusedSlot) {
        // The slot was taken from another popup for this one but never got
        // its text: it is freed, so the cluster never shows the evicted
        // popup's text under this identifier and the next request programs
        // it again.
        m_textSlotMap.erase(PopupId(request));
        m_popupVector.erase(std::remove_if(m_popupVector.begin(), m_popupVector.end(),
                                           [&](const auto& e) { return PopupId(e) == PopupId(request); }),
                            m_popupVector.end());
      }
    }
    if (mayShow) {
      HandOverPopup(programmed, programmedLength);
      return;
    }
    Log(can_texts::kPopupCannotProcess);
    ReportPopupOutcome(IC_OUTCOME_FAILED, Token(request));
    m_icPending = _tagICPopupInfoStruct{};
  });
}

bool CANModel::ProgramTextSlot(CPB_ICPT_ISC1_CANFrame& frame, const _tagICPopupInfoStruct& request, DWORD* length,
                               DWORD* sendTime) {
  Log(can_texts::kPopupNotMapped);
  frame.SetPopupIndex(request.textSlot + 1);
  // An empty text programs an empty slot, never the previous popup's text.
  if (request.text[0] == '\0') {
    frame.SetEmptyText();
  } else {
    frame.SetText(request.text);
  }
  Log(can_texts::kPopupProgramming, Int(request.textSlot), request.text);
  BYTE payload[CPB_ICPT_ISC1_CANFrame::kPayloadBytes];
  if (!frame.BuildPayload(payload, sizeof payload)) {
    Log(can_texts::kPopupProgramPayloadFailed);
    return false;
  }
  const DWORD size = std::max<DWORD>(frame.GetFrameLength(), kMinimumQueuedBytes);
  DWORD requestId = 0;
  const DWORD queued =
      QueueTransmitRequest(kProgramMessage, payload, size, 0, &requestId, CAN_HS1_SEND, CAN_NO_MAILBOX, 0);
  if (queued != CAN_QUEUE_QUEUED) {
    Log(can_texts::kPopupNotEnqueued, Int(queued));
    return false;
  }
  *length = size;
  if (!GetTransmissionReportForTextSlotProgramming(this, requestId, sendTime)) {
    Log(can_texts::kPopupProgramSendFailed);
    return false;
  }
  return true;
}

// The pending request becomes the current popup, and the sender's and the
// receiver's copies; then the sender shows it. Under the request lock.
void CANModel::HandOverPopup(DWORD programmed, DWORD programmedLength) {
  m_icCurrent = m_icPending;
  m_icPending = _tagICPopupInfoStruct{};
  m_icSenderLock.With([&] {
    m_icSenderCopy = m_icCurrent;
    m_icProgrammed = programmed;
    m_icProgrammedLength = programmedLength;
  });
  m_icAcknowledge.lock.With([&] { m_icReceiverCopy = m_icCurrent; });
  Signal(m_icSender.events[IC_SENDER_SHOW]);
}

void CANModel::ReportPopupOutcome(size_t outcome, DWORD token) {
  SignalWithToken(m_icManager.outcomes[outcome], token);
}

void CANModel::ClearPopupContexts() {
  m_icRequestLock.With([&] { m_icCurrent = _tagICPopupInfoStruct{}; });
  m_icSenderLock.With([&] { m_icSenderCopy = _tagICPopupInfoStruct{}; });
  m_icAcknowledge.lock.With([&] { m_icReceiverCopy = _tagICPopupInfoStruct{}; });
}

// Ignition off: every text slot is forgotten (the cluster loses them) and
// so are the transmission reports. The popup on the cluster stays current.
void CANModel::ForgetK15OffContext() {
  m_icRequestLock.With([&] {
    m_popupVector.clear();
    m_textSlotMap.clear();
  });
  m_reportLock.With([&] { m_txReports.clear(); });
  Log(can_texts::kPopupK15Off);
}

// ---- sender ---------------------------------------------------------------------------

DWORD WINAPI CANModel::ICPopupSenderThread(LPVOID model) {
  if (model) static_cast<CANModel*>(model)->RunPopupSender();
  return 0;
}

DWORD CANModel::QueueClusterRequest(const BYTE* payload, DWORD sendDelay, DWORD disableDelay, DWORD* requestId) {
  return QueueTransmitRequest(kClusterRequestMessage, payload, CICRW_ISC1_CANFrame::kPayloadBytes, sendDelay, requestId,
                              CAN_HS1_WRITE, kClusterTxMailbox, disableDelay);
}

// The sender's frame set for a popup: the show payload, then the restore
// payload (the same request with fields 0 and 2 cleared).
bool CANModel::BuildClusterPayloads(CICRW_ISC1_CANFrame& frame, const _tagICPopupInfoStruct& popup, BYTE* show,
                                    BYTE* restore) const {
  DWORD indicator = kNoIndex;
  FindPopupIndicator(PopupId(popup), &indicator);
  const DWORD displayValue = Word(popup, IC_POPUP_WORD_DISPLAY_VALUE);
  frame.SetRequestField(CICRW_ISC1_CANFrame::kDisplayRequest, kShowRequest);
  frame.SetRequestField(CICRW_ISC1_CANFrame::kField1, kClusterRequestField1);
  frame.SetRequestField(CICRW_ISC1_CANFrame::kField2, 1);
  frame.SetRequestField(CICRW_ISC1_CANFrame::kField7, kClusterRequestField7);
  frame.SetRequestField(CICRW_ISC1_CANFrame::kPopupIndex, popup.textSlot + 1);
  frame.SetRequestField(CICRW_ISC1_CANFrame::kIndicatorIndex, indicator);
  frame.SetRequestField(CICRW_ISC1_CANFrame::kDisplayValue,
                        displayValue <= kLastDisplayValue ? displayValue : kDisplayValueOutOfRange);
  if (!frame.BuildPayload(show, CICRW_ISC1_CANFrame::kPayloadBytes)) return false;
  frame.SetRequestField(CICRW_ISC1_CANFrame::kDisplayRequest, kRestoreRequest);
  frame.SetRequestField(CICRW_ISC1_CANFrame::kField2, 0);
  return frame.BuildPayload(restore, CICRW_ISC1_CANFrame::kPayloadBytes);
}

void CANModel::RunPopupSender() {
  const std::unique_ptr<CICRW_ISC1_CANFrame> frame =
      NewThreadFrame<CICRW_ISC1_CANFrame>(m_icSender, can_texts::kPopupSenderNoFrame);
  if (!frame) return;
  HANDLE events[IC_SENDER_EVENTS];
  CopyEvents(m_icSender.events, events);
  _tagICPopupInfoStruct current{}, previous{};
  BYTE showPayload[CICRW_ISC1_CANFrame::kPayloadBytes] = {};
  BYTE restorePayload[CICRW_ISC1_CANFrame::kPayloadBytes] = {};
  bool showPending = false;  // the 3000 ms display time runs
  // Each show is numbered; the receiver's restore signal carries the number
  // of the show it concerns. A restore the receiver signals at the end of a
  // wait, or late after a refusal, may still be set (or still be on its
  // way) when the next popup's show is taken: it must not end that show.
  DWORD show = 0;

  // Queues the restore payload held now and awaits its report.
  struct Restore {
    DWORD queued;
    bool sent;
  };
  auto restore = [&] {
    Restore r{0, false};
    DWORD requestId = 0;
    r.queued = QueueClusterRequest(restorePayload, 0, kRestoreDisableDelayMs, &requestId);
    r.sent = r.queued == CAN_QUEUE_QUEUED && GetTransmissionReportForTextSlotProgramming(this, requestId, nullptr);
    return r;
  };

  for (bool running = true; running;) {
    const DWORD which =
        WaitForMultipleObjects(IC_SENDER_EVENTS, events, FALSE, showPending ? kShowTimeoutMs : INFINITE);
    switch (which) {
      case WAIT_OBJECT_0 + IC_SENDER_SHOW: {
        DWORD programmed = 0, programmedLength = 0;
        m_icSenderLock.With([&] {
          previous = current;
          current = m_icSenderCopy;
          programmed = m_icProgrammed;
          programmedLength = m_icProgrammedLength;
        });
        // Overtaking: the popup still on the cluster is restored first.
        if (previous.requestFlag &&
            (current.scenario == ICPS_MAPPED_OVERTAKING || current.scenario == ICPS_NOTMAPPED_NEWPOPUP_OVERTAKING)) {
          const Restore r = restore();
          if (r.queued != CAN_QUEUE_QUEUED) {
            Log(can_texts::kOvertakingNotEnqueued, Int(r.queued));
          } else {
            Log(r.sent ? can_texts::kOvertakingHandled : can_texts::kOvertakingNotHandled);
          }
        }
        if (!BuildClusterPayloads(*frame, current, showPayload, restorePayload)) {
          Log(can_texts::kShowPayloadFailed);
          break;
        }
        // Freshly programmed text needs its time in the cluster.
        const DWORD delay =
            programmed ? kShowDelayPerBlockMs * ((programmedLength + kShowDelayBlockBytes - 1) / kShowDelayBlockBytes)
                       : 0;
        SignalWithToken(m_icReceiver.events[IC_RECEIVER_WAIT_ACK], ++show);
        DWORD requestId = 0;
        const DWORD queued = QueueClusterRequest(showPayload, delay, 0, &requestId);
        if (queued != CAN_QUEUE_QUEUED) {
          Log(can_texts::kPopupNotEnqueued, Int(queued));
          SignalWithToken(m_icManager.events[IC_MANAGER_SHOW_FAILED], Token(current));
        } else {
          showPending = true;
        }
        break;
      }
      case WAIT_OBJECT_0 + IC_SENDER_RESTORE:
        // The cluster refused the popup, or never answered; a restore of an
        // earlier show changes nothing.
        if (GetEventData(events[IC_SENDER_RESTORE]) != show) break;
        if (showPending) {
          const Restore r = restore();
          if (r.queued != CAN_QUEUE_QUEUED) {
            Log(can_texts::kPopupNotEnqueued, Int(r.queued));
          } else {
            Log(r.sent ? can_texts::kRestoreOnRequestSent : can_texts::kRestoreOnRequestFailed);
          }
        }
        showPending = false;
        break;
      case WAIT_TIMEOUT: {
        // The display time is over.
        const DWORD token = Token(current);
        const Restore r = restore();
        if (r.queued != CAN_QUEUE_QUEUED) {
          Log(can_texts::kPopupNotEnqueued, Int(r.queued));
        } else if (r.sent) {
          Log(can_texts::kRestoreSent);
          current = _tagICPopupInfoStruct{};
        } else {
          Log(can_texts::kRestoreFailed);
        }
        showPending = false;
        Signal(m_icReceiver.events[IC_RECEIVER_END_OF_WAIT]);
        SignalWithToken(m_icManager.events[IC_MANAGER_DISPLAY_ENDED], token);
        break;
      }
      default: running = false;  // the stop event, a failed wait
    }
  }
  m_icSender.stopped = 1;
}

// ---- receiver -------------------------------------------------------------------------

DWORD WINAPI CANModel::ICPopupReceiverThread(LPVOID model) {
  if (model) static_cast<CANModel*>(model)->RunPopupReceiver();
  return 0;
}

void CANModel::RunPopupReceiver() {
  const std::unique_ptr<CPB_ICS_CANFrame> frame =
      NewThreadFrame<CPB_ICS_CANFrame>(m_icReceiver, can_texts::kPopupReceiverNoFrame);
  if (!frame) return;
  HANDLE events[IC_RECEIVER_EVENTS];
  CopyEvents(m_icReceiver.events, events);
  DWORD expectedIndicator = kNoIndex, expectedPopupIndex = kNoIndex, lastState = kAckNone;
  bool waiting = false, shown = false;
  // The token of the popup waited for, noted with the expected indexes: the
  // manager may clear the receiver's copy as soon as the display time ends.
  DWORD token = 0;
  // The sender's number of the show waited for, given back with its restore.
  DWORD show = 0;

  auto examine = [&](const BYTE* bytes, WORD length) {
    if (!frame->Parse(bytes, length)) {
      Log(can_texts::kPbIcParseFailed);
      return;
    }
    const DWORD indicator = frame->GetIndIndex(), popupIndex = frame->GetPopupIndex();
    Log(can_texts::kPbIcValues, Int(indicator), Int(frame->GetIndActvStat()), Int(popupIndex),
        Int(frame->GetPopupActvStat()), Int(frame->GetPopupAckStat()));
    if (indicator != expectedIndicator || popupIndex != expectedPopupIndex) {
      Log(can_texts::kAckForOtherIndexes, Int(indicator), Int(expectedIndicator), Int(popupIndex),
          Int(expectedPopupIndex));
      return;
    }
    const DWORD state = frame->GetPopupAckStat() == 1 ? kAckShown : kAckRefused;
    if (state == lastState) return;
    lastState = state;
    if (state == kAckShown) {
      shown = true;
      Signal(m_icManager.events[IC_MANAGER_SHOWN]);
      Log(can_texts::kPopupShownOnCluster, Int(indicator), Int(expectedIndicator), Int(popupIndex),
          Int(expectedPopupIndex));
    } else {
      SignalWithToken(m_icSender.events[IC_SENDER_RESTORE], show);
      SignalWithToken(m_icManager.events[IC_MANAGER_NOT_SHOWN], token);
      Log(can_texts::kPopupRefusedByCluster, Int(indicator), Int(expectedIndicator), Int(popupIndex),
          Int(expectedPopupIndex));
    }
  };

  auto beginWait = [&](DWORD nextShow) {
    m_icAcknowledge.lock.With([&] {
      waiting = true;
      shown = false;
      expectedIndicator = kNoIndex;
      FindPopupIndicator(PopupId(m_icReceiverCopy), &expectedIndicator);
      expectedPopupIndex = PopupIndexOfSlot(m_icReceiverCopy.textSlot);
      token = Token(m_icReceiverCopy);
      show = nextShow;
      Log(can_texts::kWaitingForAck, Int(expectedIndicator), Int(expectedPopupIndex));
    });
  };
  auto endWait = [&] {
    m_icAcknowledge.lock.With([&] {
      if (waiting && !shown) {
        SignalWithToken(m_icManager.events[IC_MANAGER_NOT_SHOWN], token);
        SignalWithToken(m_icSender.events[IC_SENDER_RESTORE], show);
        Log(can_texts::kCommunicationMissing);
      }
      waiting = shown = false;
      expectedIndicator = expectedPopupIndex = kNoIndex;
      lastState = kAckNone;
    });
  };

  for (bool running = true; running;) {
    switch (WaitForMultipleObjects(IC_RECEIVER_EVENTS, events, FALSE, INFINITE)) {
      case WAIT_OBJECT_0 + IC_RECEIVER_WAIT_ACK: {
        const DWORD nextShow = GetEventData(events[IC_RECEIVER_WAIT_ACK]);
        // The wait answers the lower event first, not the earlier one: the
        // end of the previous show's wait, signalled before this show, may
        // be pending as well and is handled first. The end of this very show
        // (the receiver held up for its whole display time) follows it.
        bool endsThisShow = false;
        if (WaitForSingleObject(events[IC_RECEIVER_END_OF_WAIT], 0) == WAIT_OBJECT_0) {
          endsThisShow = GetEventData(events[IC_RECEIVER_END_OF_WAIT]) == nextShow;
          if (!endsThisShow) endWait();
        }
        beginWait(nextShow);
        if (endsThisShow) endWait();
        break;
      }
      case WAIT_OBJECT_0 + IC_RECEIVER_PB_IC:
        m_icAcknowledge.lock.With([&] {
          BYTE bytes[CPB_ICS_CANFrame::kPayloadBytes] = {};
          const WORD length = std::min<WORD>(m_icAcknowledge.messageLength, CPB_ICS_CANFrame::kPayloadBytes);
          if (m_icAcknowledge.buffer) std::memcpy(bytes, m_icAcknowledge.buffer.get(), length);
          // While a popup is known shown, the cluster's reports are not examined.
          if (waiting && !shown) examine(bytes, length);
        });
        break;
      case WAIT_OBJECT_0 + IC_RECEIVER_END_OF_WAIT: endWait(); break;
      default: running = false;  // the stop event, a failed wait
    }
  }
  m_icReceiver.stopped = 1;
}

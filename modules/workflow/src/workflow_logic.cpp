// The workflow logic: hooks, texts, popups, the timer with its waits and
// the messages of channel 6.
#include "workflow.h"

#include <modules/module_text.h>

#include <panelcore/language_resources.h>
#include <panelcore/model.h>
#include <platform/format.h>

namespace workflow {

namespace {

// Keeps the job list in step with the unit through a small state machine that the timer and the
// channel 6 messages both drive. A tick asks for the list once the store is complete, the list
// answer fills pendingIds, and the jobs in it are then fetched one at a time until syncState
// reaches SYNC_DONE. Changes such as read marks and deletions borrow the same state and the same
// waitCounter while they await their answer. Jobs and statuses pushed by the unit are taken in any
// state and answered with a result code.
constexpr auto kChannel = TAVRIS::CMUX_CH_WORKFLOW;
// The codes hold their two characters low byte first: 0x413F is 0x3F '?' followed by 0x41 'A'.
constexpr unsigned short kRequestList = 0x413F;    // "?A"
constexpr unsigned short kRequestJob = 0x433F;     // "?C"
constexpr unsigned short kMarkRead = 0x453F;       // "?E"
constexpr unsigned short kRequestDelete = 0x473F;  // "?G"
constexpr unsigned short kResult = 0x4021;         // "!@", both ways
constexpr unsigned short kJobList = 0x4121;        // "!A"
constexpr unsigned short kJob = 0x4321;            // "!C"
constexpr unsigned short kPushedJob = 0x4424;      // "$D"
constexpr unsigned short kStatus = 0x4521;         // "!E"
constexpr unsigned short kPushedStatus = 0x4524;   // "$E"
// The waits count calls of onTimerExpired, while kExpirySeconds is an interval for
// RunEverySeconds.
constexpr int kListWait = 10;
constexpr int kChangeWait = 3;
constexpr int kDeleteWait = 10;
constexpr int kRetryWait = 60;
constexpr int kExpirySeconds = 60;
constexpr DWORD kNotDone = 0x80004005;
constexpr wchar_t kCategory[] = L"Workflow";

}  // namespace

WorkflowLogic::WorkflowLogic(MMI::IMMIAppNotification* host)
    : ChannelLogic(host, kChannel), store(MMI::MacroDefinitionStore::getInstance()) {
  // The page gets this object twice, as its notification sink and as the IWorkflowLogic its
  // buttons call.
  page = new WorkflowView(this, this);
  LoadForm(page, 1000);
}

WorkflowLogic::~WorkflowLogic() {
  // The view goes first because its list rows carry plain pointers to the job records freed below.
  delete page;
  currentJob = nullptr;
  jobs.clear();
}

// ---- hooks ----

void WorkflowLogic::onInitialize() {
  startChannel(false);
  store->openChannel();
}

void WorkflowLogic::onNewState(MMI::STATE bits) {
  if (!HasFlag(bits, MMI::STATE_STOP_GUI)) return;
  model->AddLog(kCategory, L"Closing down workflow");
  stopChannel(false);
  store->closeChannel();
  model->AddLog(kCategory, L"Closed workflow");
}

// A running wait blocks all other timer work except the store's tick. A wait of 10 falls to 0 on
// the tenth tick; an unanswered list or job request then goes back to SYNC_IDLE with a wait of 60,
// so the list is asked for again on the 61st tick after that at the earliest.
void WorkflowLogic::onTimerExpired() {
  store->tick();
  if (waitCounter >= 1) {
    if (waitCounter-- != 1) return;
    // The counter is 0 by now, so the message appears once per unanswered change.
    if (syncState == SYNC_CHANGE_ASKED) {
      // Stays waiting for the answer (or the next restart).
      popup(model->getGlobalText(MMI::Model::GLOBAL_TEXT_NO_RESPONSE), 5, 1);
    } else if (syncState != SYNC_IDLE) {
      syncState = SYNC_IDLE;
      waitCounter = kRetryWait;
    }
    return;
  }
  if (!model->CheckCMuxStatus(kChannel)) return;
  if (syncState == SYNC_IDLE) {
    // Job messages are decoded with the store's forms, and a job whose form is missing is dropped,
    // so the list waits for a complete store.
    if (store->isComplete()) requestJobList();
  } else if (syncState == SYNC_DONE && model->getJobDelete() > 0) {
    RunEverySeconds(this, kExpirySeconds, &WorkflowLogic::checkExpiry);
  }
}

LONG WorkflowLogic::translateView(const MMI::LanguageResourceLoader& resources) {
  msgNew = resources.getText(L"msgNew", L"New assignment received!");
  msgDelete = resources.getText(L"msgDelete", L"Delete assignment ?");
  msgRequired = resources.getText(L"msgRequired", L"Field required, please enter data");
  msgFieldsLost = resources.getText(L"msgFieldsLost", L"All fields will be lost, continue?");
  msgNoReplies = resources.getText(L"msgNoReplies", L"No replies for macro:");
  msgNavError = resources.getText(L"msgNavError", L"Unable to navigate to destination");
  msgNotSent = resources.getText(L"msgNotSent", L"Unable to send reply");
  msgExpired = resources.getText(L"msgExpired", L"Job is expired");
  // Slot 0 stays empty. A code without a translation gets its key, such as "Response2", as its
  // text.
  for (int code = 1; code <= 3; ++code) {
    const std::wstring key = L"Response" + std::to_wstring(code);
    responseTexts[static_cast<size_t>(code)] = resources.getText(key, key);
  }
  return 0;
}

// A question passes its answer number in value; WorkflowView::handleMessage compares it with
// wParam to tell which question was answered.
void WorkflowLogic::popup(const std::wstring& text, int countdown, int category, int buttons, DWORD value) {
  ShowPopup(text, countdown, static_cast<MMI::WarningMsgCategory>(category), static_cast<MMI::warningPriority>(0),
            static_cast<MMI::PostbagButtons>(buttons), value, 0, 0, static_cast<MMI::PostbagUrgent>(0));
}

// For example, 90000 seconds become 1 day and 3600 seconds. Even the largest 32-bit time gives
// only 49710 days and 23295 seconds, so both casts to int hold.
uint64_t WorkflowLogic::ticksOf(uint32_t seconds) {
  // Days and seconds apart, so a time past 2070 does not overflow the
  // seconds argument.
  return model->addTicks(MMI::MacroDefinitionStore::kBaseTicks, static_cast<int>(seconds % 86400u), 0, 0,
                         static_cast<int>(seconds / 86400u));
}

// ---- moves of the page ----

LONG WorkflowLogic::requestMove(bool confirm, int32_t step, bool toList) {
  // The step is stored because the popup's answer brings back only a number; move() reads it then.
  // A newer request replaces one still waiting for its answer.
  moveStep = step;
  moveToList = toList;
  if (!confirm) return move();
  popup(msgFieldsLost, 0, 0, 3, WorkflowView::kMoveAnswer);
  return 0;
}

// Step 0 with toList shows the list, step 0 without it reopens the selected job, and any other
// step opens a neighbour, whatever toList says.
LONG WorkflowLogic::move() {
  if (moveStep == 0 && moveToList) return showList();
  page->selectStep(moveStep);
  return 0;
}

// One button serves two purposes: a finished job leads to the delete question, any other status to
// the choice of a reply.
LONG WorkflowLogic::answerJob() {
  if (currentJob == nullptr) return static_cast<LONG>(kNotDone);
  if (page->getPageState() != PAGE_JOB) return 0;
  if (currentJob->status != JOB_FINISHED) return chooseReply();
  return ShowPopup(msgDelete, 0, static_cast<MMI::WarningMsgCategory>(3), static_cast<MMI::warningPriority>(0),
                   static_cast<MMI::PostbagButtons>(3), WorkflowView::kDeleteAnswer, 0, 0,
                   static_cast<MMI::PostbagUrgent>(0));
}

// Runs when the question is answered, some time after it was asked, so currentJob is checked
// again. This only sends the request; the record is not removed here.
LONG WorkflowLogic::deleteJob() {
  if (currentJob == nullptr) return static_cast<LONG>(kNotDone);
  requestDelete(*currentJob);
  return 0;
}

// ---- channel 6 ----

void WorkflowLogic::requestJobList() {
  model->AddDebugLog(GetAppName(), L"send request for all jobs");
  // Sending comes before any change: after a failure the held jobs stay and the state is still
  // SYNC_IDLE, so the next tick tries again.
  if (SendCMuxCommand(kChannel, kRequestList) < 0) return;
  clearJobs();
  waitCounter = kListWait;
  syncState = SYNC_LIST_ASKED;
}

// The id asked for stays at the front of pendingIds until its answer or a result code arrives; the
// receiver removes it and calls this again.
void WorkflowLogic::requestNextJob() {
  if (pendingIds.empty()) {
    syncState = SYNC_DONE;
    waitCounter = 0;
    showList();
    return;
  }
  if (SendCMuxInt(kChannel, kRequestJob, static_cast<int>(pendingIds.front())) < 0) return;
  waitCounter = kListWait;
  syncState = SYNC_JOB_ASKED;
}

// Turns the job's ticks back into seconds from the base that ticksOf uses. The header carries
// JOB_READ in place of the job's own status, and the record itself is left as it is.
void WorkflowLogic::sendReadRequest(const WorkflowJob& job) {
  const auto seconds =
      static_cast<uint32_t>(model->getTimeSpan(job.time, MMI::MacroDefinitionStore::kBaseTicks));
  const std::vector<uint8_t> header = BuildJobHeader(job.id, JOB_READ, seconds, WideToNarrow(job.title));
  if (SendCMuxBuffer(kChannel, kMarkRead, header) < 0) return;
  waitCounter = kChangeWait;
  syncState = SYNC_CHANGE_ASKED;
}

void WorkflowLogic::requestDelete(const WorkflowJob& job) {
  // The wait starts only after a successful send; a closed channel or a failed send is reported to
  // the user at once.
  if (model->CheckCMuxStatus(kChannel) && SendCMuxInt(kChannel, kRequestDelete, static_cast<int>(job.id)) >= 0) {
    waitCounter = kDeleteWait;
    syncState = SYNC_CHANGE_ASKED;
    return;
  }
  popup(model->getGlobalText(MMI::Model::GLOBAL_TEXT_NO_CONNECTION), 5, 1);
}

void WorkflowLogic::onChannelOpened() {
  syncState = SYNC_IDLE;
  // The next tick uses up this 1, so the list is requested on the tick after it at the earliest.
  waitCounter = 1;
  showList();
}

void WorkflowLogic::onChannelMessage(const TAVRIS::CMuxInfo& info) {
  const uint8_t* data = info.pData;
  const int length = info.length;
  switch (info.cmd) {
    case kJobList:
      onJobList(data, length);
      break;
    case kJob:
      processJobMessage(data, length);
      // The id is dropped even when the job was rejected, otherwise the same job would be
      // requested over and over.
      if (!pendingIds.empty()) pendingIds.erase(pendingIds.begin());
      requestNextJob();
      break;
    case kPushedJob: {
      const bool accepted = processJobMessage(data, length);
      // The unit is told 0 for a job taken in and 2 for one refused; a pushed status below is
      // answered with 0 or 1.
      SendCMuxByte(kChannel, kResult, static_cast<char>(accepted ? 0 : 2));
      if (accepted) popup(msgNew, 5, 6);
      break;
    }
    case kStatus:
      applyStatusMessage(data, length);
      waitCounter = 0;
      syncState = SYNC_DONE;
      break;
    case kPushedStatus:
      SendCMuxByte(kChannel, kResult, static_cast<char>(applyStatusMessage(data, length) ? 0 : 1));
      break;
    case kResult:
      // A single byte is a result code. Any other length is read as the list itself if the list
      // was asked for.
      if (length == 1) {
        onResult(data[0]);
      } else if (syncState == SYNC_LIST_ASKED) {
        onJobList(data, length);
      } else {
        syncState = SYNC_DONE;
      }
      break;
    default:
      break;
  }
}

void WorkflowLogic::onJobList(const uint8_t* data, int length) {
  pendingIds.clear();
  for (const JobListRecord& record : ParseJobList(data, length)) {
    // Only the low four bits are the status: 0x12 gives 2, JOB_READ. Skipping JOB_DELETED and
    // above also keeps the value inside the arrays indexed by status.
    const int status = record.status & 0x0F;
    if (status >= JOB_DELETED) continue;
    if (WorkflowJob* held = findJob(record.id)) {
      held->status = static_cast<JobStatus>(status);
    } else {
      pendingIds.push_back(record.id);
    }
  }
  // Jobs held before the list (pushed meanwhile) keep their records: the
  // counters are taken from the list itself so they always agree with it.
  recountStatuses();
  syncUnread();
  requestNextJob();
}

void WorkflowLogic::onResult(uint8_t code) {
  waitCounter = 0;
  if (code != 0) model->AddLog(GetAppName(), L"State:%d, Response:%d", static_cast<int>(syncState), code);
  switch (syncState) {
    case SYNC_LIST_ASKED:
      // A bare result code in place of the list counts as a list without records, which ends the
      // synchronisation.
      onJobList(nullptr, 0);
      break;
    case SYNC_JOB_ASKED:
      // The unit answered with a code instead of the job, so this id is given up and the next one
      // requested.
      if (!pendingIds.empty()) pendingIds.erase(pendingIds.begin());
      requestNextJob();
      break;
    case SYNC_CHANGE_ASKED: {
      // The range check keeps the index inside the four texts; code 7, for example, is shown as
      // "Response: 7".
      std::wstring text = code >= 1 && code <= 3 ? responseTexts[code] : std::wstring();
      if (text.empty()) text = hu::ms_wformat(L"Response: %d", code);
      popup(text, 5, code < 3 ? 1 : 3);
      syncState = SYNC_DONE;
      break;
    }
    default:
      break;
  }
}

bool WorkflowLogic::processJobMessage(const uint8_t* data, int length) {
  JobMessage message;
  switch (ParseJobMessage(data, length, message)) {
    case JobMessageResult::kTooSmall:
      model->AddLog(GetAppName(), L"Assignment packet too small, length=%d", length);
      return false;
    case JobMessageResult::kNoTerminator:
      model->AddLog(GetAppName(), L"Invalid assignment reply, length=%d", length);
      return false;
    case JobMessageResult::kBadStatus:
      model->AddLog(GetAppName(), L"Invalid assignment status=%d", message.status);
      return false;
    case JobMessageResult::kAccepted:
      break;
  }
  MMI::MacroLookup form;
  // Numbers up to 0x7F are looked up as forms, those from 0x80 on as replies.
  const bool found = message.macroNumber < 0x80 ? store->findFormMacro(message.macroNumber, message.macroVersion, form)
                                                : store->findReplyMacro(message.macroNumber, message.macroVersion, form);
  if (!found || form.definition == nullptr || form.texts == nullptr) {
    model->AddEvent(static_cast<MMI::EventType>(1), GetAppName(), L"Fwd macro %d.%d not found", message.macroNumber,
                    message.macroVersion);
    return false;
  }
  // The record joins the list only after its values are decoded; on a failure it is freed here and
  // the list is untouched.
  auto job = std::make_unique<WorkflowJob>();
  job->id = message.id;
  job->status = static_cast<JobStatus>(message.status);
  job->statusFlags = message.flags;
  job->macroNumber = message.macroNumber;
  job->macroVersion = message.macroVersion;
  job->time = ticksOf(message.time);
  job->title = NarrowToWide(message.title);
  if (!store->decodeFieldValues(form.definition.get(), form.texts.get(), data, length, message.valuesStart,
                                &job->values))
    return false;
  addJob(*form.definition, *form.texts, std::move(job));
  // Only a visible list is redrawn, so an arriving job does not pull the user away from an open
  // job or reply.
  if (page->getPageState() == PAGE_LIST) showList();
  return true;
}

bool WorkflowLogic::applyStatusMessage(const uint8_t* data, int length) {
  StatusMessage message;
  // Too short for its id, status and time: no job changes.
  if (!ParseStatusMessage(data, length, message)) return false;
  return updateJobStatus(message);
}

}  // namespace workflow

// Replies: the replies a job offers, the reply form, its checks and the
// "?F" message that sends it.
#include "workflow.h"

#include <modules/module_text.h>

#include <panelcore/model.h>
#include <platform/format.h>

namespace workflow {

namespace {

constexpr auto kChannel = TAVRIS::CMUX_CH_WORKFLOW;
constexpr unsigned short kSendReply = 0x463F;  // "?F"
constexpr int kReplyWait = 3;
constexpr LONG kNotDone = static_cast<LONG>(0x80004005);
// Tells sendReply that the user has already been shown what is missing, so it does not add the
// "not sent" popup.
constexpr LONG kRequiredEmpty = static_cast<LONG>(0x80004004);
constexpr uint8_t kWorkflowModule = MMI::WORKFLOW3ID;
constexpr uint8_t kFinishesJob = 0x40;

}  // namespace

// The number of prefills for the job's macro decides: none gives a popup, one opens its reply at
// once, more lead to the choice page. A deleted job offers nothing and returns 0.
LONG WorkflowLogic::chooseReply() {
  if (currentJob == nullptr) return kNotDone;
  if (currentJob->status == JOB_DELETED) return 0;
  std::vector<std::shared_ptr<const MMI::MacroPrefill>> prefills;
  store->findPrefills(currentJob->macroNumber, currentJob->macroVersion, prefills);
  if (prefills.empty()) {
    MMI::MacroLookup form;
    store->findFormMacro(currentJob->macroNumber, currentJob->macroVersion, form);
    // The form's name only completes the message; without texts the popup appears with no name.
    const std::wstring name = form.texts != nullptr ? form.texts->name : std::wstring();
    return ShowPopup(msgNoReplies + L" " + name, 5, static_cast<MMI::WarningMsgCategory>(0),
                     static_cast<MMI::warningPriority>(0), static_cast<MMI::PostbagButtons>(0), 0, 0, 0,
                     static_cast<MMI::PostbagUrgent>(0));
  }
  if (prefills.size() == 1) {
    const auto& prefill = prefills.front();
    MMI::MacroLookup found;
    if (!store->findReplyMacro(prefill->replyNumber, prefill->replyVersion, found)) {
      model->AddEvent(static_cast<MMI::EventType>(1), GetAppName(), L"No definition for reply macro %d.%d",
                      prefill->replyNumber & 0x7F, prefill->replyVersion);
      return kNotDone;
    }
    // The values are left null here and in the choice list; openReply creates them.
    return openReply({prefill, found.definition, found.texts, nullptr, L""});
  }
  replyChoices.clear();
  for (const auto& prefill : prefills) {
    MMI::MacroLookup found;
    if (!store->findReplyMacro(prefill->replyNumber, prefill->replyVersion, found)) {
      model->AddEvent(static_cast<MMI::EventType>(1), GetAppName(), L"Reply macro %d.%d not found",
                      prefill->replyNumber & 0x7F, prefill->replyVersion);
      // A reply without a definition is dropped from the list, while a single one, handled above,
      // fails the whole call.
      continue;
    }
    std::wstring image;
    // Entry 1 of the applications picks the button picture, for example 3 gives btnSelect3.png.
    // Other macros keep an empty image name.
    if (found.definition->attributes == kWorkflowModule && found.definition->applications.size() >= 2)
      image = hu::ms_wformat(L"btnSelect%d.png", found.definition->applications[1]);
    replyChoices.push_back({prefill, found.definition, found.texts, nullptr, image});
  }
  page->showChoices(replyChoices);
  page->setPage(PAGE_CHOICE);
  return 0;
}

// Gives the choice a new set of values, filled from the job and the defaults, and makes it the
// current reply. If the filling fails, the former reply and its values stay in place.
LONG WorkflowLogic::openReply(ReplyChoice choice) {
  if (currentJob == nullptr) return kNotDone;
  choice.values = std::make_shared<MMI::MacroFieldValues>();
  if (!store->buildInitialValues(choice.definition.get(), choice.texts.get(), choice.prefill.get(),
                                 &currentJob->values, choice.values.get()))
    return kNotDone;
  // The page must get the choice before the move below empties it.
  page->showReply(choice);
  // The values set before belong to the reply replaced here and go with it.
  reply = std::move(choice);
  return 0;
}

// The editor works on the current reply's values. The page changes only after the field was
// accepted, so a failure leaves the user where they were.
LONG WorkflowLogic::editReplyField(MMI::MacroFieldValue value) {
  const LONG shown = page->editField(reply.texts, std::move(value), reply.values);
  if (shown < 0) return shown;
  page->setPage(PAGE_EDITOR);
  return 0;
}

LONG WorkflowLogic::sendReply() {
  if (currentJob == nullptr) return kNotDone;
  // Sending is possible only from the reply page; elsewhere the call does nothing and returns 0.
  if (page->getPageState() != PAGE_REPLY) return 0;
  const LONG sent = transmitReply(*currentJob);
  if (sent == kRequiredEmpty) return kNotDone;
  if (sent < 0) {
    popup(msgNotSent, 5, 3);
    return sent;
  }
  // A finished job tries selectStep(1) and falls back to the list only if that fails. Otherwise
  // openJob shows whatever currentJob is by then.
  if (currentJob->status == JOB_FINISHED && page->selectStep(1) < 0) {
    showList();
    return sent;
  }
  if (currentJob != nullptr) openJob(currentJob);
  return sent;
}

// Checks come first and in this order: connection, complete reply, required fields. The job is
// changed only after all of them have passed, so a refused reply leaves its time and title alone.
LONG WorkflowLogic::transmitReply(WorkflowJob& job) {
  if (!model->CheckCMuxStatus(kChannel)) {
    popup(model->getGlobalText(MMI::Model::GLOBAL_TEXT_NO_CONNECTION), 5, 1);
    return kNotDone;
  }
  if (reply.definition == nullptr || reply.texts == nullptr || reply.values == nullptr) return kNotDone;
  MMI::MacroFieldDefinition field;
  for (int n = 0; reply.definition->getFieldAt(n, field); ++n) {
    if (!field.required) continue;
    MMI::MacroFieldValue value;
    if (!reply.values->get(field.id, value)) {
      model->AddEvent(static_cast<MMI::EventType>(1), GetAppName(), L"Required field %d in macro %d.%d not found",
                      field.id, reply.definition->number, reply.definition->version);
      // A required field missing from the values is logged and does not stop the reply, since
      // there is no value to open in the editor.
      continue;
    }
    // Stops at the first empty required field and opens it for editing; a second one comes up at
    // the next attempt to send.
    if (value.text.empty()) {
      popup(msgRequired, 5, 0);
      editReplyField(value);
      return kRequiredEmpty;
    }
  }
  // Time and title must be set before buildReply, which reads both from the job for the header.
  job.time = model->getUtcNow();
  job.title = reply.texts->name;
  const std::vector<uint8_t> message = buildReply(job);
  // This second check only informs the user; the message is still passed on and the wait begins.
  if (!model->CheckCMuxStatus(kChannel)) popup(model->getGlobalText(MMI::Model::GLOBAL_TEXT_NO_CONNECTION), 5, 1);
  SendCMuxBuffer(kChannel, kSendReply, message);
  waitCounter = kReplyWait;
  syncState = SYNC_CHANGE_ASKED;
  return 0;
}

// Puts together the job header, four bytes (0, code, macro number, macro version) and the encoded
// field values. reply.definition, texts and values must be set, which transmitReply has checked.
std::vector<uint8_t> WorkflowLogic::buildReply(const WorkflowJob& job) {
  const MMI::MacroDefinition& definition = *reply.definition;
  uint8_t status = 3;
  uint8_t code = 0;
  const auto& applications = definition.applications;
  if (definition.attributes == kWorkflowModule && !applications.empty()) {
    // With applications {1, 3, 0x40, 7, 12} the status becomes 4 instead of 3, the code starts as
    // 7, and a value for field 12 replaces it. Each entry is read only if the list is long enough.
    if (applications.size() > 2 && (applications[2] & kFinishesJob) != 0) status = 4;
    if (applications.size() > 3) code = applications[3];
    MMI::MacroFieldValue source;
    // A named field without a value leaves the code as entry 3 gave it.
    if (applications.size() > 4 && applications[4] != 0 && reply.values->get(applications[4], source))
      code = static_cast<uint8_t>(source.number);
  }
  const auto seconds =
      static_cast<uint32_t>(model->getTimeSpan(job.time, MMI::MacroDefinitionStore::kBaseTicks));
  std::vector<uint8_t> message = BuildJobHeader(job.id, status, seconds, WideToNarrow(job.title));
  message.insert(message.end(), {0, code, definition.number, definition.version});
  // The length is counted first so the message grows once. Without any filled field it ends after
  // the four bytes.
  const int values = store->encodedFieldValuesLength(&definition, reply.texts.get(), reply.values.get());
  if (values > 0) {
    const size_t at = message.size();
    message.resize(at + static_cast<size_t>(values));
    // data() is taken after the resize, which may have moved the bytes; at is where the value
    // block begins.
    store->encodeFieldValues(&definition, reply.texts.get(), reply.values.get(), message.data(), static_cast<int>(at));
  }
  return message;
}

}  // namespace workflow

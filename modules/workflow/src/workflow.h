// The workflow module Workflow (module 12): mirrors the jobs (assignments)
// that the telematics unit holds on channel 6, shows them in a list with
// status filters and counters, opens one job with its form, marks it read,
// asks for deletions and expiries, and hands a job's destination to the
// head unit's navigation. The forms come from the macro definition store
// (channel 14), which the logic drives from its timer.
//
// Threads: everything here runs on the module's UI thread: the hooks,
// the channel-6 messages (delivered through the view), the page's button
// handlers and the popup answers. The store's own reader runs on the
// channel-14 thread and is reached only through its locked operations.
#pragma once

#include <modules/channel_logic.h>
#include <modules/plugin_module.h>
#include <workflow/job_messages.h>
#include <workflow/macro_store.h>

#include <panelcore/button_list.h>
#include <panelcore/message_list.h>

#include "macro_field.h"
#include "macro_view.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace workflow {

enum JobStatus : int32_t {
  JOB_UNKNOWN = 0,
  JOB_UNREAD = 1,
  JOB_READ = 2,
  JOB_UPDATED = 3,
  JOB_FINISHED = 4,
  JOB_DELETED = 5,
};
constexpr int kJobStatusCount = 6;

enum JobSyncState : int32_t {
  SYNC_IDLE = 0,         // the list is to be asked for
  SYNC_LIST_ASKED = 1,   // "?A"
  SYNC_JOB_ASKED = 2,    // "?C"
  SYNC_DONE = 3,         // synchronised
  SYNC_CHANGE_ASKED = 4,  // "?E", "?F" or "?G" awaits its answer
};

enum WorkflowPageState : int32_t {
  PAGE_WAITING = 0,
  PAGE_LIST = 1,
  PAGE_JOB = 2,
  PAGE_CHOICE = 3,
  PAGE_REPLY = 4,
  PAGE_EDITOR = 5,
};

// One job of the unit, owned by the logic's list.
struct WorkflowJob {
  uint32_t id = 0;
  uint8_t macroNumber = 0;
  uint8_t macroVersion = 0;
  int32_t destinationX = 0;  // latitude, millionths of a degree
  int32_t destinationY = 0;  // longitude
  std::wstring destinationName;
  std::wstring line1;
  std::wstring line2;
  uint64_t listTime = 0;  // ticks; shown, sorted by and aged by
  JobStatus status = JOB_UNKNOWN;
  uint32_t statusFlags = 0;
  uint64_t time = 0;  // ticks, as the unit last sent it
  std::wstring title;
  MMI::MacroFieldValues values;
};

// One reply that can be given to the current job. The definitions are the
// store's shared records, so a new download never frees what a choice
// still shows; the values exist once the reply form is opened.
struct ReplyChoice {
  std::shared_ptr<const MMI::MacroPrefill> prefill;
  std::shared_ptr<const MMI::MacroDefinition> definition;
  std::shared_ptr<const MMI::MacroTextDefinition> texts;
  std::shared_ptr<MMI::MacroFieldValues> values;
  std::wstring image;  // the button picture in the customer folder, or empty
};

// The list images and detail icons by status.
extern const wchar_t* const kItemImages[kJobStatusCount];
extern const wchar_t* const kDetailIcons[kJobStatusCount];

// What the page asks of the logic.
class IWorkflowLogic {
 public:
  virtual LONG showList() = 0;
  virtual LONG openJob(WorkflowJob* job) = 0;
  virtual LONG requestMove(bool confirm, int32_t step, bool toList) = 0;
  virtual LONG move() = 0;
  virtual LONG navigateToJob() = 0;
  virtual LONG answerJob() = 0;
  virtual LONG sendReply() = 0;
  virtual LONG deleteJob() = 0;
  virtual LONG editReplyField(MMI::MacroFieldValue value) = 0;
  virtual LONG openReply(ReplyChoice choice) = 0;

 protected:
  ~IWorkflowLogic() = default;
};

class WorkflowView : public MMI::BaseView {
 public:
  // The question answers that come back as window message 1025.
  static constexpr DWORD kMoveAnswer = 2025;
  static constexpr DWORD kDeleteAnswer = 2026;

  WorkflowView(MMI::IBaseNotification* notification, IWorkflowLogic* logic);
  ~WorkflowView() override;

  LONG init() override;
  LONG loadBitmaps() override { return 0; }
  LONG attachDelegates() override;
  LONG translateView(const MMI::LanguageResourceLoader& resources) override;
  int handleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

  // ---- what the logic calls ----
  LONG setPage(WorkflowPageState state);
  WorkflowPageState getPageState() const { return pageState; }
  LONG clearList();
  LONG addRow(WorkflowJob* job);
  LONG removeRow(WorkflowJob* job);
  LONG setCount(const std::wstring& element, int n);
  LONG updateButtons();
  LONG setFilter(int32_t f);
  LONG selectStep(int32_t n);
  LONG openSelected();
  LONG showJob(const MMI::MacroTextDefinition& texts, const WorkflowJob& job);
  LONG showChoices(std::vector<ReplyChoice> choices);
  LONG showReply(ReplyChoice choice);
  // Opens the field editor on a field of the reply form.
  LONG editField(std::shared_ptr<const MMI::MacroTextDefinition> texts, MMI::MacroFieldValue value,
                 std::shared_ptr<MMI::MacroFieldValues> values);

 private:
  using Handler = HRESULT (WorkflowView::*)(IXRDependencyObject*, XRMouseButtonEventArgs*);

  HRESULT onButton1(IXRDependencyObject*, XRMouseButtonEventArgs*);
  HRESULT onButton2(IXRDependencyObject*, XRMouseButtonEventArgs*);
  HRESULT onButton3(IXRDependencyObject*, XRMouseButtonEventArgs*);
  HRESULT onButton4(IXRDependencyObject*, XRMouseButtonEventArgs*);
  HRESULT onButton5(IXRDependencyObject*, XRMouseButtonEventArgs*);
  LONG requestMove(int32_t step, bool toList);
  static HRESULT onChoiceClicked(void* context, MMI::ButtonListItem item);
  static LONG onReplyFieldTapped(void* context, MMI::MacroFieldValue value);
  static LONG onFieldEdited(void* context, int32_t accepted, MMI::MacroFieldValue value);
  LONG filterButton(int32_t f);
  MMI::MessageListItem rowOf(WorkflowJob* job) const;
  template <class Control>
  LONG host(const wchar_t* panel, const IID& id, Control** control, IXRUIElement** element = nullptr);
  std::wstring filterPicture(int32_t f, bool selected) const;

  IWorkflowLogic* logic;
  MMI::IMessageList* messageList = nullptr;
  MMI::IMacroView* jobView = nullptr;
  MMI::IMacroView* replyView = nullptr;
  MMI::IMacroField* fieldEditor = nullptr;
  MMI::IButtonList* replySelect = nullptr;
  WorkflowPageState pageState = PAGE_WAITING;
  std::array<std::wstring, 6> panelNames;
  int32_t statusLow = 1;
  int32_t statusHigh = 4;
  int32_t filter = 0;
  std::array<std::wstring, kJobStatusCount> itemImages;
  std::array<std::wstring, kJobStatusCount> detailIcons;
  bool replyChanged = false;
  // The copies the choice buttons carry as their data.
  std::vector<std::unique_ptr<ReplyChoice>> choiceTags;
  std::vector<XRPtr<IXRDelegate<XRMouseButtonEventArgs>>> handlers;
};

class WorkflowLogic : public ChannelLogic, public IWorkflowLogic {
 public:
  explicit WorkflowLogic(MMI::IMMIAppNotification* host);
  // Deletes the view and every job record.
  ~WorkflowLogic() override;

  // ---- ChannelLogic ----
  void onInitialize() override;
  void onTimerExpired() override;
  void onNewState(MMI::STATE bits) override;
  LONG translateView(const MMI::LanguageResourceLoader& resources) override;
  void onChannelOpened() override;
  void onChannelMessage(const TAVRIS::CMuxInfo& info) override;

  // ---- IWorkflowLogic ----
  LONG showList() override;
  LONG openJob(WorkflowJob* job) override;
  LONG requestMove(bool confirm, int32_t step, bool toList) override;
  LONG move() override;
  LONG navigateToJob() override;
  LONG answerJob() override;
  LONG sendReply() override;
  LONG deleteJob() override;
  LONG editReplyField(MMI::MacroFieldValue value) override;
  LONG openReply(ReplyChoice choice) override;

  // ---- the job list ----
  void addJob(const MMI::MacroDefinition& form, const MMI::MacroTextDefinition& texts,
              std::unique_ptr<WorkflowJob> job);
  // False when the job is not listed or the status does not apply.
  bool updateJobStatus(const StatusMessage& message);
  void removeJob(uint32_t id);
  void clearJobs();
  // Every minute while synchronised: asks the unit to delete old jobs.
  void checkExpiry();

 private:
  // ---- channel 6 ----
  void requestJobList();
  void onJobList(const uint8_t* data, int length);
  void requestNextJob();
  bool processJobMessage(const uint8_t* data, int length);
  bool applyStatusMessage(const uint8_t* data, int length);
  void onResult(uint8_t code);
  void sendReadRequest(const WorkflowJob& job);
  void requestDelete(const WorkflowJob& job);

  // ---- replies ----
  LONG chooseReply();
  LONG transmitReply(WorkflowJob& job);
  std::vector<uint8_t> buildReply(const WorkflowJob& job);

  void readListFields(const MMI::MacroDefinition& form, const MMI::MacroTextDefinition& texts, WorkflowJob& job,
                      int32_t& latitude, int32_t& longitude);
  bool fieldText(const MMI::MacroDefinition& form, const MMI::MacroTextDefinition& texts, const WorkflowJob& job,
                 uint8_t id, MMI::MacroFieldValue& value);
  WorkflowJob* findJob(uint32_t id);
  void recountStatuses();
  void syncUnread();
  void broadcastState();
  void popup(const std::wstring& text, int countdown, int category, int buttons = 0, DWORD value = 0);
  uint64_t ticksOf(uint32_t seconds);

  MMI::MacroDefinitionStore* store;
  int32_t waitCounter = 0;
  JobSyncState syncState = SYNC_IDLE;
  std::vector<uint32_t> pendingIds;
  std::array<int32_t, kJobStatusCount> statusCounts{};
  std::vector<std::unique_ptr<WorkflowJob>> jobs;
  WorkflowJob* currentJob = nullptr;  // points into jobs
  std::wstring msgNew = L"New assignment received!";
  std::wstring msgDelete = L"Delete assignment ?";
  std::wstring msgRequired = L"Field required, please enter data";
  std::wstring msgFieldsLost = L"All fields will be lost, continue?";
  std::wstring msgNoReplies = L"No replies for macro:";
  std::wstring msgNavError = L"Unable to navigate to destination";
  std::wstring msgNotSent = L"Unable to send reply";
  std::wstring msgExpired = L"Job is expired";
  std::array<std::wstring, 4> responseTexts;
  ReplyChoice reply;
  std::vector<ReplyChoice> replyChoices;
  int32_t moveStep = 0;
  bool moveToList = false;
  WorkflowView* page;
};

class WorkflowApp : public PluginModule<WorkflowApp> {
 public:
  MMI::BaseLogic* LoadForm(MMI::IMMIAppNotification* host) override;
};

}  // namespace workflow

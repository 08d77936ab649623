// The workflow page: the page states with their panels and buttons, the
// job list with its filters and counters, and one job.
#include "workflow.h"

#include <modules/module_text.h>

#include <panelcore/language_resources.h>
#include <panelcore/model.h>
#include <panelcore/postbag_data.h>
#include <platform/format.h>

namespace workflow {

namespace {

// Shows one of six panels at a time and gives five shared buttons their pictures, visibility and
// meaning from the current page state. A press goes from its handler to the logic, which does the
// work and calls back here to fill a panel and switch the page. Popup answers take the same way
// through handleMessage. List rows carry plain pointers to the logic's job records, and choice
// buttons carry pointers to copies kept in choiceTags, so both must outlive the controls' use of
// them. The controls exist only after init.
constexpr LONG kNotDone = static_cast<LONG>(0x80004005);
// The first four buttons double as the filter buttons, so an index here is also an index into
// kFilters.
constexpr const wchar_t* kButtons[] = {L"pbButton1", L"pbButton2", L"pbButton3", L"pbButton4", L"pbButton5"};
constexpr const wchar_t* kCounters[] = {L"txtAll", L"txtUnread", L"txtRead", L"txtUpdated"};

// Both bounds belong to the range. Status 4, finished, lies only in the first row's range, so
// finished jobs are listed under the first filter alone.
struct FilterRow {
  int32_t low, high;
  const wchar_t* stem;
};
constexpr FilterRow kFilters[] = {
    {1, 4, L"\\btnJobsAll"}, {1, 1, L"\\btnJobsUnread"}, {2, 2, L"\\btnJobsRead"}, {3, 3, L"\\btnJobsUpdated"}};

}  // namespace

// panelNames follows the order of WorkflowPageState, because setPage uses the state as the index;
// a new state needs its panel at the same place.
WorkflowView::WorkflowView(MMI::IBaseNotification* notification, IWorkflowLogic* logic)
    : BaseView(MMI::WORKFLOW3ID, 101, L"Workflow", notification),
      logic(logic),
      panelNames{L"lblNoSync", L"pnlList", L"pnlView", L"pnlSelect", L"pnlReply", L"pnlEdit"} {
  for (int i = 0; i < kJobStatusCount; ++i) {
    itemImages[static_cast<size_t>(i)] = kItemImages[i];
    detailIcons[static_cast<size_t>(i)] = kDetailIcons[i];
  }
  // Both control classes are registered before init asks AddCustomObject to create instances of
  // them.
  MMI::MacroView::registerControl(getInstance());
  MMI::MacroField::registerControl(getInstance());
}

// A pointer is still null if init stopped before reaching that control.
WorkflowView::~WorkflowView() {
  for (IUnknown* control : std::initializer_list<IUnknown*>{messageList, jobView, replyView, fieldEditor, replySelect})
    if (control != nullptr) control->Release();
}

// The control of that interface appended to the panel; the element too
// when asked for (the caller releases it).
template <class Control>
LONG WorkflowView::host(const wchar_t* panel, const IID& id, Control** control, IXRUIElement** out) {
  IXRUIElement* element = nullptr;
  const LONG added = AddCustomObject(panel, id, &element);
  if (FAILED(added)) return added;
  // The interface pointer holds its own reference, so releasing the element below leaves the
  // control usable through it.
  const HRESULT hr = element->QueryInterface(id, reinterpret_cast<void**>(control));
  if (SUCCEEDED(hr) && out != nullptr) {
    *out = element;
  } else {
    element->Release();
  }
  return hr;
}

// Stops at the first control that cannot be created and returns its error; the later controls then
// stay null, which is why many methods here test for that.
LONG WorkflowView::init() {
  LONG hr = host(L"pnlList", MMI::IID_IMessageList, &messageList);
  if (FAILED(hr)) return hr;
  IXRUIElement* form = nullptr;
  hr = host(L"pnlView", MMI::IID_IMacroView, &jobView, &form);
  if (FAILED(hr)) return hr;
  // Below the job's time, title and icon.
  form->SetAttachedProperty(L"Grid.Row", 1);
  form->Release();
  hr = host(L"pnlReply", MMI::IID_IMacroView, &replyView);
  if (FAILED(hr)) return hr;
  hr = host(L"pnlEdit", MMI::IID_IMacroField, &fieldEditor);
  if (FAILED(hr)) return hr;
  hr = host(L"pnlSelect", MMI::IID_IButtonList, &replySelect);
  if (FAILED(hr)) return hr;
  replySelect->setClickHandler(this, &WorkflowView::onChoiceClicked);
  // setPage hides just the panel of the previous state, so all of them have to start hidden.
  for (const std::wstring& panel : panelNames) setVisibility(panel, false);
  setPage(PAGE_WAITING);
  return 0;
}

// Handlers and button names are paired by index. The handlers member keeps a reference to each
// delegate for the life of the view.
LONG WorkflowView::attachDelegates() {
  static constexpr Handler kHandlers[] = {&WorkflowView::onButton1, &WorkflowView::onButton2,
                                          &WorkflowView::onButton3, &WorkflowView::onButton4,
                                          &WorkflowView::onButton5};
  for (size_t i = 0; i < std::size(kButtons); ++i) {
    handlers.push_back(BindClick(this, kHandlers[i]));
    AddOnClickHandler(kButtons[i], handlers.back());
  }
  return 0;
}

LONG WorkflowView::translateView(const MMI::LanguageResourceLoader& resources) {
  const std::wstring title = resources.getText(L"Name", L"Workflow");
  setTextBlockText(L"lblApp", title);
  setTextBlockText(L"lblAppShadow", title);
  return 0;
}

// wParam holds the number given when the question was shown. A message that is not one of the two
// answers returns 0 with result untouched.
int WorkflowView::handleMessage(HWND, UINT message, WPARAM wParam, LPARAM, LRESULT* result) {
  if (message != MMI::MSG_POPUPRESULT) return 0;
  if (wParam == kMoveAnswer) {
    logic->move();
  } else if (wParam == kDeleteAnswer) {
    logic->deleteJob();
  } else {
    return 0;
  }
  *result = 1;
  return 1;
}

// ---- page states ----

LONG WorkflowView::setPage(WorkflowPageState state) {
  // The old panel must be hidden while pageState still names it; updateButtons at the end in turn
  // needs the new state.
  setVisibility(panelNames[static_cast<size_t>(pageState)], false);
  pageState = state;
  setVisibility(panelNames[static_cast<size_t>(pageState)], true);
  setVisibility(L"pnlBottom", state != PAGE_EDITOR);
  return updateButtons();
}

// Filter 1 gives "\btnJobsUnread1.png" when selected and "\btnJobsUnread0.png" otherwise. The
// caller must keep f within 0 to 3.
std::wstring WorkflowView::filterPicture(int32_t f, bool selected) const {
  return std::wstring(kFilters[f].stem) + (selected ? L"1" : L"0") + L".png";
}

LONG WorkflowView::updateButtons() {
  const int index = messageList != nullptr ? messageList->getSelectedIndex() : -1;
  const int count = messageList != nullptr ? messageList->getCount() : 0;
  switch (pageState) {
    case PAGE_LIST:
      // All four filter buttons are first drawn unselected; setFilter then highlights the current
      // one.
      for (int32_t f = 0; f < 4; ++f) {
        setInvisible(kButtons[f], false);
        setBitmap(filterPicture(f, false), kButtons[f], L"");
      }
      setInvisible(L"pbButton5", false);
      setBitmap(L"\\btnJobDetails.png", L"pbButton5", L"");
      setFilter(filter);
      break;
    case PAGE_JOB:
      setInvisible(L"pbButton1", false);
      setBitmap(filterPicture(filter, true), L"pbButton1", L"");
      setInvisible(L"pbButton2", false);
      setBitmap(L"\\btnJobNavigate.png", L"pbButton2", L"");
      // Its picture depends on the job's status, so showJob sets it after the page switch.
      setInvisible(L"pbButton3", false);
      // With five rows, index 0 hides the button for the previous job and index 4 the one for the
      // next.
      setInvisible(L"pbButton4", index == 0);
      setBitmap(L"\\btnPrevJob.png", L"pbButton4", L"");
      setInvisible(L"pbButton5", index == count - 1);
      setBitmap(L"\\btnNextJob.png", L"pbButton5", L"");
      break;
    case PAGE_CHOICE:
      setInvisible(L"pbButton1", false);
      // Only the way back to the list and the way back to the job remain here; the choices are
      // made on the panel itself.
      for (const wchar_t* button : {L"pbButton2", L"pbButton3", L"pbButton4"}) setInvisible(button, true);
      setInvisible(L"pbButton5", false);
      setBitmap(L"\\btnJobDetails.png", L"pbButton5", L"");
      break;
    case PAGE_REPLY:
      setInvisible(L"pbButton1", false);
      setBitmap(filterPicture(filter, true), L"pbButton1", L"");
      setInvisible(L"pbButton2", true);
      setInvisible(L"pbButton3", false);
      setBitmap(L"\\btnJobSend.png", L"pbButton3", L"");
      setInvisible(L"pbButton4", true);
      setInvisible(L"pbButton5", false);
      setBitmap(L"\\btnJobDetails.png", L"pbButton5", L"");
      break;
    default:
      break;
  }
  // Relies on the order of the enum: the waiting page and the editor lie outside this range and
  // show no buttons.
  setVisibility(L"pnlButtons", pageState >= PAGE_LIST && pageState <= PAGE_REPLY);
  for (const wchar_t* counter : kCounters) setVisibility(counter, pageState == PAGE_LIST);
  return 0;
}

// Changes the range and the highlight only; rows already listed stay until the list is filled
// again. Choosing the current filter again works because the selected picture is set last.
LONG WorkflowView::setFilter(int32_t f) {
  if (f < 0 || f > 3) return kNotDone;
  if (filter >= 0) setBitmap(filterPicture(filter, false), kButtons[filter], L"");
  filter = f;
  statusLow = kFilters[f].low;
  statusHigh = kFilters[f].high;
  setBitmap(filterPicture(f, true), kButtons[f], L"");
  return 0;
}

// ---- the list ----

MMI::MessageListItem WorkflowView::rowOf(WorkflowJob* job) const {
  MMI::MessageListItem item;
  item.icon = itemImages[static_cast<size_t>(job->status)];
  item.text = job->line1 + L"\r\n" + job->line2;
  item.time = job->listTime;
  // The row does not own the job, so it has to leave the list before the record is freed.
  item.tag = reinterpret_cast<uintptr_t>(job);
  return item;
}

LONG WorkflowView::clearList() {
  if (messageList != nullptr) messageList->clear();
  return 0;
}

// A job outside the current filter is passed over and still returns 0. With the range 2 to 2, for
// instance, a job of status 3 gets no row.
LONG WorkflowView::addRow(WorkflowJob* job) {
  if (messageList != nullptr && job != nullptr && job->status >= statusLow && job->status <= statusHigh)
    messageList->addItem(rowOf(job), false);
  return 0;
}

LONG WorkflowView::removeRow(WorkflowJob* job) {
  if (job == nullptr || messageList == nullptr) return kNotDone;
  return messageList->removeItem(rowOf(job));
}

LONG WorkflowView::setCount(const std::wstring& element, int n) {
  // Pads to two digits: 7 becomes "07", while 120 stays "120".
  return setTextBoxText(element, hu::ms_wformat(L"%02d", n));
}

// A step of -1 becomes selectPrevious(1). Step 0 leaves the selection alone and just opens it
// again, which is how the reply form returns to its job.
LONG WorkflowView::selectStep(int32_t n) {
  if (messageList == nullptr) return kNotDone;
  HRESULT moved = 0;
  if (n > 0) moved = messageList->selectNext(n);
  if (n < 0) moved = messageList->selectPrevious(-n);
  if (moved < 0) return moved;
  return openSelected();
}

LONG WorkflowView::openSelected() {
  if (messageList == nullptr) return kNotDone;
  MMI::MessageListItem item;
  const HRESULT got = messageList->getSelectedItem(item);
  if (got < 0) return got;
  // The list answers 1 when it has no row to give.
  if (got != 0 || item.tag == 0) return kNotDone;
  // The tag is the pointer that rowOf stored, so this is valid only while the job is still in the
  // logic's list.
  return logic->openJob(reinterpret_cast<WorkflowJob*>(item.tag));
}

LONG WorkflowView::showJob(const MMI::MacroTextDefinition& texts, const WorkflowJob& job) {
  const std::wstring format = model->getDateFormat(false) + model->getTimeFormat(true);
  // The heading uses the time the unit sent, whereas the list rows show listTime.
  setTextBlockText(L"lblView", model->getLocalTimeString(job.time, format) + L" " + job.title);
  setBitmap(detailIcons[static_cast<size_t>(job.status)], L"pbIcon", L"");
  // The job's form as read: taps on it do nothing.
  if (jobView != nullptr) jobView->showMacro(&texts, &job.values, nullptr, nullptr);
  // The page switch has to come before the lines below: updateButtons makes button 2 visible and
  // would undo the hiding done here.
  setPage(PAGE_JOB);
  if (job.status == JOB_FINISHED) {
    setBitmap(L"\\btnDelete.png", L"pbButton3", L"");
    setInvisible(L"pbButton2", true);
  } else {
    setBitmap(L"\\btnJobReply.png", L"pbButton3", L"");
    // One missing coordinate is enough to take the navigation button away.
    setInvisible(L"pbButton2", job.destinationX == kNoPosition || job.destinationY == kNoPosition);
  }
  return 0;
}

// ---- replies ----

LONG WorkflowView::showChoices(std::vector<ReplyChoice> choices) {
  if (replySelect == nullptr) return kNotDone;
  const std::wstring folder = model->GetCustomerFilePath();
  std::vector<MMI::ButtonListItem> items;
  std::vector<std::unique_ptr<ReplyChoice>> tags;
  for (ReplyChoice& choice : choices) {
    MMI::ButtonListItem item;
    item.iconFolder = folder;
    item.userText = L"\\btnSelectBlank.png";
    // The picture is used only if its file is in the customer folder; otherwise the macro's name
    // becomes the caption. This must be settled before the choice is moved away below.
    if (!choice.image.empty() && FileExists(folder + choice.image)) {
      item.icon = choice.image;
    } else if (choice.texts != nullptr) {
      item.caption = choice.texts->name;
    }
    // Each copy has its own allocation, so the address given to the button stays the same while
    // tags grows and when it is moved into choiceTags.
    tags.push_back(std::make_unique<ReplyChoice>(std::move(choice)));
    item.userData = reinterpret_cast<uintptr_t>(tags.back().get());
    items.push_back(std::move(item));
  }
  const HRESULT hr = replySelect->setButtons(std::move(items), 3, 2);
  // The buttons of the previous choices are gone now, and with them the
  // last users of their copies.
  if (SUCCEEDED(hr)) choiceTags = std::move(tags);
  return hr;
}

// The context is the view registered in init. openReply takes its choice by value, so the logic
// works on its own copy and does not depend on choiceTags staying as it is.
HRESULT WorkflowView::onChoiceClicked(void* context, MMI::ButtonListItem item) {
  auto* page = static_cast<WorkflowView*>(context);
  if (page == nullptr || item.userData == 0) return kNotDone;
  return page->logic->openReply(*reinterpret_cast<const ReplyChoice*>(item.userData));
}

LONG WorkflowView::showReply(ReplyChoice choice) {
  if (replyView != nullptr)
    replyView->showMacro(choice.texts.get(), choice.values.get(), this, &WorkflowView::onReplyFieldTapped);
  // A freshly opened form has nothing to lose yet, so leaving it needs no question.
  replyChanged = false;
  setPage(PAGE_REPLY);
  return 0;
}

// The view makes no decision about the tapped field; the logic does, and can open the editor
// through editField.
LONG WorkflowView::onReplyFieldTapped(void* context, MMI::MacroFieldValue value) {
  auto* page = static_cast<WorkflowView*>(context);
  if (page == nullptr) return kNotDone;
  return page->logic->editReplyField(std::move(value));
}

// Passes shared ownership of the texts and values on to the editor. The page is not switched here.
LONG WorkflowView::editField(std::shared_ptr<const MMI::MacroTextDefinition> texts, MMI::MacroFieldValue value,
                             std::shared_ptr<MMI::MacroFieldValues> values) {
  if (fieldEditor == nullptr) return kNotDone;
  return fieldEditor->editField(std::move(texts), std::move(value), std::move(values), this,
                                &WorkflowView::onFieldEdited);
}

LONG WorkflowView::onFieldEdited(void* context, int32_t accepted, MMI::MacroFieldValue value) {
  auto* page = static_cast<WorkflowView*>(context);
  if (page == nullptr) return kNotDone;
  // The form's field is refreshed whether or not the edit was accepted.
  if (page->replyView != nullptr) page->replyView->updateField(value);
  page->setPage(PAGE_REPLY);
  // Set by an accepted edit and not cleared by a later cancelled one, since the earlier change
  // would still be lost on leaving.
  if (accepted != 0) page->replyChanged = true;
  return 0;
}

// ---- buttons ----

LONG WorkflowView::requestMove(int32_t step, bool toList) {
  // replyChanged keeps its value after the form is left, until showReply resets it, so the page
  // state is checked too; otherwise stepping between jobs could ask about a reply no longer open.
  return logic->requestMove(pageState >= PAGE_REPLY && replyChanged, step, toList);
}

LONG WorkflowView::filterButton(int32_t f) {
  // The filter must be set first, because addRow tests each job against it while the list is
  // refilled.
  setFilter(f);
  return logic->showList();
}

HRESULT WorkflowView::onButton1(IXRDependencyObject*, XRMouseButtonEventArgs*) {
  if (isInvisible(L"pbButton1")) return 0;
  if (pageState == PAGE_LIST) return filterButton(0);
  // Step 0 with toList leads back to the list; an edited reply brings up the question first.
  if (pageState >= PAGE_JOB && pageState <= PAGE_REPLY) return requestMove(0, true);
  return kNotDone;
}

HRESULT WorkflowView::onButton2(IXRDependencyObject*, XRMouseButtonEventArgs*) {
  if (isInvisible(L"pbButton2")) return 0;
  if (pageState == PAGE_LIST) return filterButton(1);
  if (pageState == PAGE_JOB) return logic->navigateToJob();
  return kNotDone;
}

HRESULT WorkflowView::onButton3(IXRDependencyObject*, XRMouseButtonEventArgs*) {
  if (isInvisible(L"pbButton3")) return 0;
  if (pageState == PAGE_LIST) return filterButton(2);
  // answerJob decides between reply and deletion by the job's status, matching the picture showJob
  // gave this button.
  if (pageState == PAGE_JOB) return logic->answerJob();
  if (pageState == PAGE_REPLY) return logic->sendReply();
  return kNotDone;
}

HRESULT WorkflowView::onButton4(IXRDependencyObject*, XRMouseButtonEventArgs*) {
  if (isInvisible(L"pbButton4")) return 0;
  if (pageState == PAGE_LIST) return filterButton(3);
  // toList has no effect with a step other than 0: move() opens the previous job.
  if (pageState == PAGE_JOB) return requestMove(-1, true);
  return kNotDone;
}

HRESULT WorkflowView::onButton5(IXRDependencyObject*, XRMouseButtonEventArgs*) {
  if (isInvisible(L"pbButton5")) return 0;
  // From the list this opens the selected job; from the choices it goes back to that job, as the
  // list still holds the selection.
  if (pageState == PAGE_LIST || pageState == PAGE_CHOICE) return openSelected();
  if (pageState == PAGE_JOB) return requestMove(1, true);
  // Step 0 without toList closes the form and returns to the job it belongs to.
  if (pageState == PAGE_REPLY) return requestMove(0, false);
  return kNotDone;
}

}  // namespace workflow

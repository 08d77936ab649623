// The job list: entering, changing and removing jobs, their counters and
// the unread counter of the model, the list on the page, opening a job,
// its navigation and the expiry of old jobs.
#include "workflow.h"

#include <modules/module_text.h>

#include <panelcore/application_status.h>
#include <panelcore/model.h>

#include <algorithm>

namespace workflow {

// Keeps the workflow's jobs in memory, counts them per status and shows them as a list or one at a
// time. addJob takes over a job record and derives its two lines, list time and destination from
// the fields of its form; updateJobStatus and removeJob later change or drop it. The page's rows
// and currentJob point straight at records owned by jobs, so both must let go of a record before
// it is erased. statusCounts is adjusted alongside jobs, and syncUnread must run after such a
// change to carry the unread count to the model.
const wchar_t* const kItemImages[kJobStatusCount] = {
    L"\\itemJobUnknown.png", L"\\itemJobUnread.png",   L"\\itemJobRead.png",
    L"\\itemJobUpdated.png", L"\\itemJobFinished.png", L"\\itemJobDeleted.png"};
// Same order as kItemImages. If kJobStatusCount grew without a new string here, the last pointer
// would silently be null.
const wchar_t* const kDetailIcons[kJobStatusCount] = {
    L"\\iconJobUnknown.png", L"\\iconJobUnread.png",   L"\\iconJobRead.png",
    L"\\iconJobUpdated.png", L"\\iconJobFinished.png", L"\\iconJobDeleted.png"};

namespace {

// Compared with a form's attributes in addJob: with any other value the application list is not
// read and the job keeps its default lines and time.
constexpr uint8_t kWorkflowModule = MMI::WORKFLOW3ID;
// 86,400 seconds of 10,000,000 ticks each, 864,000,000,000 in all, which needs 64-bit arithmetic.
constexpr uint64_t kTicksPerDay = 86400ULL * 10000000ULL;
constexpr LONG kNotDone = static_cast<LONG>(0x80004005);

// Application entry n of the form (1-based), 0 when beyond its end.
uint8_t Application(const MMI::MacroDefinition& form, size_t n) {
  // Index 0 is skipped by the callers here, which ask for 1 to 5. A short list therefore reads as
  // "no field assigned" instead of running past the vector.
  return n < form.applications.size() ? form.applications[n] : 0;
}

}  // namespace

// ---- counters ----

void WorkflowLogic::recountStatuses() {
  // A full count from the records; addJob and updateJobStatus adjust the same counters step by
  // step instead.
  statusCounts.fill(0);
  for (const auto& job : jobs) ++statusCounts[static_cast<size_t>(job->status)];
}

void WorkflowLogic::broadcastState() {
  if (host != nullptr) host->notifyNewState(MMI::STATE_REFRESH_TOPBAR);
}

void WorkflowLogic::syncUnread() {
  // An unchanged count ends here, so the top bar is not refreshed for nothing.
  if (statusCounts[JOB_UNREAD] == model->getUnreadJob()) return;
  model->setUnreadJob(statusCounts[JOB_UNREAD]);
  broadcastState();
}

// The pointer stays valid until that job is erased: sorting or growing the vector moves the owning
// pointers, not the records.
WorkflowJob* WorkflowLogic::findJob(uint32_t id) {
  auto it = std::find_if(jobs.begin(), jobs.end(), [id](const auto& job) { return job->id == id; });
  return it == jobs.end() ? nullptr : it->get();
}

// ---- entering a job ----

bool WorkflowLogic::fieldText(const MMI::MacroDefinition& form, const MMI::MacroTextDefinition& texts,
                              const WorkflowJob& job, uint8_t id, MMI::MacroFieldValue& value) {
  MMI::MacroFieldDefinition field;
  // Id 0 means that no field is assigned. The field must be in both the form and the job's values,
  // as either may lack it.
  if (id == 0 || !form.getField(id, field) || !job.values.get(id, value)) return false;
  return store->formatFieldValue(&texts, value);
}

void WorkflowLogic::readListFields(const MMI::MacroDefinition& form, const MMI::MacroTextDefinition& texts,
                                   WorkflowJob& job, int32_t& latitude, int32_t& longitude) {
  MMI::MacroFieldDefinition field;
  MMI::MacroFieldValue value;
  const uint8_t timeField = Application(form, 1);
  if (timeField != 0 && form.getField(timeField, field) && job.values.get(timeField, value)) {
    if (field.type == MMI::MACRO_FIELD_DATETIME) {
      job.listTime = ticksOf(static_cast<uint32_t>(value.number));
    } else if (field.type == MMI::MACRO_FIELD_TIME) {
      // The integer division cuts the job's time back to midnight, and the field's number is added
      // to that. A job of 2002-01-01 13:00 thus starts from 631454400000000000, the midnight of
      // that day.
      job.listTime = model->addTicks(job.listTime / kTicksPerDay * kTicksPerDay, value.number, 0, 0, 0);
    }
  }
  const uint8_t line1Field = Application(form, 2);
  // Without an assigned field the form's name is the first line. If a field is assigned but can't
  // be read, line1 stays empty and addJob fills in the name.
  if (line1Field == 0) {
    job.line1 = texts.name;
  } else if (fieldText(form, texts, job, line1Field, value)) {
    job.line1 = value.text;
  }
  if (fieldText(form, texts, job, Application(form, 3), value)) job.line2 = value.text;
  const uint8_t positionField = Application(form, 4);
  // ParsePosition fails on a text of the wrong length, which passes without an event. The event is
  // for a text of the right length whose hemisphere letter was not recognised.
  if (positionField != 0 && form.getField(positionField, field) && job.values.get(positionField, value) &&
      ParsePosition(value.text, latitude, longitude) && (latitude == kNoPosition || longitude == kNoPosition)) {
    model->AddEvent(static_cast<MMI::EventType>(1), GetAppName(), L"Invalid position macro %d.%d field%d:%s",
                    form.number, form.version, positionField, value.text.c_str());
  }
  if (fieldText(form, texts, job, Application(form, 5), value)) job.destinationName = value.text;
}

void WorkflowLogic::addJob(const MMI::MacroDefinition& form, const MMI::MacroTextDefinition& texts,
                           std::unique_ptr<WorkflowJob> job) {
  // The defaults come first because readListFields overwrites only what the form supplies, and a
  // time-only field needs the date already in listTime.
  job->listTime = job->time;
  job->line1.clear();
  job->line2.clear();
  job->destinationName.clear();
  int32_t latitude = kNoPosition;
  int32_t longitude = kNoPosition;
  if (form.attributes == kWorkflowModule && !form.applications.empty())
    readListFields(form, texts, *job, latitude, longitude);
  if (job->line1.empty()) job->line1 = texts.name;
  // Both halves must be known; otherwise both coordinates are set to kNoPosition, so no half
  // position remains.
  if (latitude != kNoPosition && longitude != kNoPosition) {
    job->destinationX = ToMicroDegrees(latitude);
    job->destinationY = ToMicroDegrees(longitude);
    model->AddLog(GetAppName(), L"Destination lon=%d,lat=%d x=%d,y=%d", longitude, latitude, job->destinationX,
                  job->destinationY);
    if (job->destinationName.empty()) job->destinationName = job->line1;
  } else {
    job->destinationX = kNoPosition;
    job->destinationY = kNoPosition;
  }
  auto held = std::find_if(jobs.begin(), jobs.end(), [&](const auto& other) { return other->id == job->id; });
  if (held != jobs.end()) {
    // The new record replaces the held one, which goes at once: its row
    // and the page's current job must not point at it any more.
    --statusCounts[static_cast<size_t>((*held)->status)];
    page->removeRow(held->get());
    if (currentJob == held->get()) currentJob = nullptr;
    jobs.erase(held);
  }
  // Counted before the move, after which job is null.
  ++statusCounts[static_cast<size_t>(job->status)];
  jobs.push_back(std::move(job));
  syncUnread();
  broadcastState();
}

// ---- status changes and removal ----

bool WorkflowLogic::updateJobStatus(const StatusMessage& message) {
  WorkflowJob* job = findJob(message.id);
  if (job == nullptr) return false;
  if (message.status >= kJobStatusCount) {
    // No such status: nothing changes, the unit hears "not applied".
    model->AddLog(GetAppName(), L"Invalid assignment status=%d", message.status);
    return false;
  }
  // The old status leaves the count before the branch: removeJob doesn't touch statusCounts, and
  // the showList it may call displays these numbers.
  --statusCounts[static_cast<size_t>(job->status)];
  // Taken now because a deletion destroys the record and clears currentJob.
  const bool shown = job == currentJob;
  if (message.status == JOB_DELETED) {
    removeJob(message.id);
  } else {
    job->status = static_cast<JobStatus>(message.status);
    job->statusFlags = message.flags;
    ++statusCounts[static_cast<size_t>(job->status)];
    job->time = ticksOf(message.time);
    job->title = NarrowToWide(message.title);
  }
  syncUnread();
  const WorkflowPageState state = page->getPageState();
  if (state == PAGE_LIST) {
    // Rebuilds the rows and counts. An open editor is replaced by the job's page only if the
    // change concerned the job being edited; otherwise the reply in progress stays.
    showList();
  } else if ((state == PAGE_JOB || (state == PAGE_EDITOR && shown)) && currentJob != nullptr) {
    openJob(currentJob);
  }
  return true;
}

void WorkflowLogic::removeJob(uint32_t id) {
  auto it = std::find_if(jobs.begin(), jobs.end(), [id](const auto& job) { return job->id == id; });
  if (it == jobs.end()) return;
  WorkflowJob* job = it->get();
  const bool wasCurrent = currentJob == job;
  page->removeRow(job);  // before the record its tag points to goes
  if (wasCurrent) currentJob = nullptr;
  jobs.erase(it);
  // Relies on the order of the page states: from PAGE_JOB upwards a single job is in view. If that
  // job went, the list returns; if another one did, only the buttons are updated.
  if (page->getPageState() >= PAGE_JOB) {
    if (currentJob == nullptr) {
      showList();
    } else {
      page->updateButtons();
    }
  }
}

void WorkflowLogic::clearJobs() {
  // The rows point at the records: they go first.
  page->clearList();
  currentJob = nullptr;
  jobs.clear();
  statusCounts.fill(0);
  if (model->getUnreadJob() != 0) {
    model->setUnreadJob(0);
    broadcastState();
  }
}

// ---- the page's list ----

LONG WorkflowLogic::showList() {
  if (syncState < SYNC_DONE) {
    page->setPage(PAGE_WAITING);
    return 0;
  }
  page->setPage(PAGE_LIST);
  page->clearList();
  // Oldest listTime first, and jobs with equal times keep their order. This reorders jobs itself,
  // so no caller may be iterating over it.
  std::stable_sort(jobs.begin(), jobs.end(), [](const auto& a, const auto& b) { return a->listTime < b->listTime; });
  for (const auto& job : jobs) page->addRow(job.get());
  page->setCount(L"txtAll", static_cast<int>(jobs.size()));
  page->setCount(L"txtUnread", statusCounts[JOB_UNREAD]);
  page->setCount(L"txtRead", statusCounts[JOB_READ]);
  page->setCount(L"txtUpdated", statusCounts[JOB_UPDATED]);
  currentJob = nullptr;
  return 0;
}

LONG WorkflowLogic::openJob(WorkflowJob* job) {
  if (job == nullptr) return kNotDone;
  MMI::MacroLookup form;
  // Checked before anything changes, so a missing definition or text leaves the page and
  // currentJob as they were. The lookup shares ownership and keeps the texts alive during showJob.
  if (!store->findFormMacro(job->macroNumber, job->macroVersion, form) || form.texts == nullptr) {
    model->AddEvent(static_cast<MMI::EventType>(1), GetAppName(), L"Fwd macro %d.%d definition not found",
                    job->macroNumber, job->macroVersion);
    return kNotDone;
  }
  if (job->status == JOB_UNREAD) sendReadRequest(*job);
  page->showJob(*form.texts, *job);
  currentJob = job;
  return 0;
}

LONG WorkflowLogic::navigateToJob() {
  if (currentJob == nullptr) return kNotDone;
  // A job without a destination skips this block and still starts navigation.
  if (currentJob->destinationX != kNoPosition && currentJob->destinationY != kNoPosition) {
    const std::wstring name = currentJob->destinationName.empty() ? currentJob->line1 : currentJob->destinationName;
    const LONG entry = MMI::ApplicationStatus::navigateTo(currentJob->destinationX, currentJob->destinationY, name);
    if (entry < 0) {
      model->AddEvent(static_cast<MMI::EventType>(1), GetAppName(), L"Can't set destination");
      popup(msgNavError, 5, 0);
      return entry;
    }
  }
  MMI::ApplicationStatus::startNavigation();
  return 0;
}

void WorkflowLogic::checkExpiry() {
  const uint64_t cutoff = model->addTicks(model->getUtcNow(), 0, 0, -model->getJobDelete(), 0);
  // A snapshot: the list is re-sorted when the shown job expires.
  std::vector<WorkflowJob*> expired;
  // The comparison is strict, so a job exactly at the cutoff stays.
  for (const auto& job : jobs)
    if (job->listTime < cutoff) expired.push_back(job.get());
  for (WorkflowJob* job : expired) {
    requestDelete(*job);
    if (job == currentJob) {
      popup(msgExpired, 5, 0);
      showList();
    }
  }
}

}  // namespace workflow

// The Workflow plug-in on the harness: the synchronisation of the job list
// over channel 6, job and status messages, the list fields, the unread
// counter, expiry, deletion, the close-down and the page states of the
// list and of one job.
#include "workflow_fixture.h"

#include <modhost/page_picture.h>

#include <panelcore/module_state.h>

namespace workflowtest {
namespace {

using Lines = std::vector<std::string>;

TEST_F(WorkflowTest, NoListIsAskedForUntilTheStoreIsComplete) {
  Load();
  EXPECT_EQ(Get("lblNoSync", "Visibility"), "Visible");
  Tick(5);
  EXPECT_TRUE(Sends6().empty());
  Download();
  Tick(1);
  EXPECT_EQ(Sends6(), Lines{Sent6(0x413F)});
  // Unanswered: silent through the 10-tick and the 60-tick waits.
  Tick(70);
  EXPECT_TRUE(Sends6().empty());
  Tick(1);
  EXPECT_EQ(Sends6(), Lines{Sent6(0x413F)});
}


// Form 1 values: list time, two lines, position and name.
Bytes FullValues(uint32_t listTime, const std::string& position, const std::string& name = "Depot") {
  Bytes values = Cat({{1}, Le(listTime, 4), {0}, TextValue(2, "Main St 1"), TextValue(3, "Berlin"),
                      TextValue(4, position)});
  if (!name.empty()) values = Cat({values, TextValue(5, name)});
  return values;
}

// The head unit stand-in's journal: the calls of that name with their
// arguments and result ("ClientArbVideoRequestToken 80 -> 0").
Lines HeadUnitCalls(const std::filesystem::path& root, const std::string& name) {
  std::ifstream in(root / ".sim/trucomm3p/calls.log");
  Lines calls;
  for (std::string line; std::getline(in, line);) {
    const size_t at = line.find(" " + name + " ");
    if (at != std::string::npos) calls.push_back(line.substr(at + 1));
  }
  return calls;
}

std::string Row(int n, const std::string& element = "txtMessage") {
  return "pnlList/@MessageItem[" + std::to_string(n) + "]/" + element;
}

TEST_F(WorkflowTest, ChannelStateAndWaits) {
  Load();
  Download();
  // Channel 6 not usable: no request.
  Run("status 4000\n");
  Tick(3);
  EXPECT_TRUE(Sends6().empty());
  Run("status 4040\n");
  Tick(1);
  EXPECT_EQ(Sends6(), Lines{Sent6(0x413F)});
  // The channel opens again: state 0, the list on the second tick.
  Inject6(0xFF01, {});
  Tick(1);
  EXPECT_TRUE(Sends6().empty());
  Tick(1);
  EXPECT_EQ(Sends6(), Lines{Sent6(0x413F)});
  // Closed by the link: asked open again at once.
  Inject6(0xFF00, {});
  const Lines lines = Take();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "control ch=6 on=1"), lines.end());
}

TEST_F(WorkflowTest, ListDownloadAsksForEachJob) {
  Load();
  Download();
  Tick(1);
  Take();
  EXPECT_TRUE(Shown("lblNoSync"));
  EXPECT_FALSE(Shown("pnlButtons"));
  for (const char* counter : {"txtAll", "txtUnread", "txtRead", "txtUpdated"}) EXPECT_FALSE(Shown(counter));
  // Two records and two stray bytes.
  Inject6(0x4121, Cat({Le(0x11, 4), {1}, Le(0x12, 4), {2}, {9, 9}}));
  EXPECT_EQ(Sends6(), Lines{Sent6(0x433F, Le(0x11, 4))});
  Inject6(0x4321, Job(0x11, 1, kPlain, 1, kNoon, "A"));
  EXPECT_EQ(Sends6(), Lines{Sent6(0x433F, Le(0x12, 4))});
  EXPECT_TRUE(Shown("lblNoSync"));
  Inject6(0x4321, Job(0x12, 2, kPlain, 1, kNoon + 60, "B"));
  EXPECT_TRUE(Sends6().empty());
  EXPECT_FALSE(Shown("lblNoSync"));
  EXPECT_TRUE(Shown("pnlList"));
  EXPECT_EQ(Get("txtAll", "Text"), "02");
  EXPECT_EQ(Get("txtUnread", "Text"), "01");
  EXPECT_EQ(Get("txtRead", "Text"), "01");
  EXPECT_EQ(Get(Row(0), "Text"), "Pickup\\r\\n");
  EXPECT_EQ(model_->getUnreadJob(), 1);
}

struct ListCase {
  const char* what;
  uint16_t cmd;
  Bytes list;
  Lines asked;
};

void PrintTo(const ListCase& c, std::ostream* out) { *out << c.what; }

class ListVariantTest : public WorkflowTest, public ::testing::WithParamInterface<ListCase> {};

TEST_P(ListVariantTest, AnswersToTheListRequest) {
  const ListCase& c = GetParam();
  Load();
  Download();
  Tick(1);
  Take();
  Inject6(c.cmd, c.list);
  EXPECT_EQ(Sends6(), c.asked);
  EXPECT_EQ(Shown("lblNoSync"), !c.asked.empty());
  if (c.asked.empty()) {
    EXPECT_EQ(Get("txtAll", "Text"), "00");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Lists, ListVariantTest,
    ::testing::Values(ListCase{"OnlyDeletedRecords", 0x4121, Cat({Le(1, 4), {5}, Le(2, 4), {0x25}}), {}},
                      ListCase{"ListCarriedByAResult", 0x4021, Cat({Le(1, 4), {1}, Le(2, 4), {3}}),
                               {Sent6(0x433F, Le(1, 4))}},
                      ListCase{"EmptyAnswer", 0x4021, {0}, {}}),
    [](const ::testing::TestParamInfo<ListCase>& info) { return std::string(info.param.what); });

TEST_F(WorkflowTest, ResultInTheJobStateSkipsThatJob) {
  Load();
  Download();
  Tick(1);
  Inject6(0x4121, Cat({Le(1, 4), {1}, Le(2, 4), {1}}));
  Take();
  Inject6(0x4021, {4});
  EXPECT_EQ(Sends6(), Lines{Sent6(0x433F, Le(2, 4))});
  EXPECT_TRUE(Logged("Workflow: State:2, Response:4"));
  Inject6(0x4321, Job(2, 1, kPlain, 1, kNoon, "B"));
  EXPECT_TRUE(Shown("pnlList"));
  EXPECT_EQ(Get("txtAll", "Text"), "01");
}

TEST_F(WorkflowTest, RefusedJobAnswerStillMovesToTheNextId) {
  Load();
  Download();
  Tick(1);
  Inject6(0x4121, Cat({Le(1, 4), {1}, Le(2, 4), {1}}));
  Take();
  // A form that is not held: refused, and the next id is asked for all the same.
  Inject6(0x4321, Job(1, 1, 9, 1, kNoon, "X"));
  EXPECT_EQ(Sends6(), Lines{Sent6(0x433F, Le(2, 4))});
  EXPECT_TRUE(Logged("Workflow: Fwd macro 9.1 not found"));
  // Unanswered: after the 10-tick wait and the 60-tick pause, "?A" again.
  Tick(70);
  EXPECT_TRUE(Sends6().empty());
  Tick(1);
  EXPECT_EQ(Sends6(), Lines{Sent6(0x413F)});
}

TEST_F(WorkflowTest, PushedJobMessages) {
  Synchronise();
  const struct {
    const char* what;
    Bytes message;
    uint8_t answer;
    const char* logged;
    int total;  // jobs held afterwards
  } cases[] = {
      {"accepted", Job(0x21, 1, kPlain, 1, kNoon, "A"), 0, nullptr, 1},
      {"status 6", Job(0x22, 0x36, kPlain, 1, kNoon, "A"), 2, "Workflow: Invalid assignment status=6", 1},
      {"status 5, flags 3", Job(0x23, 0x35, kPlain, 1, kNoon, "A"), 0, nullptr, 2},
      {"no zero byte", Cat({Le(0x24, 4), {1, 0, kPlain, 1}, Le(kNoon, 4), Text("AB")}), 2,
       "Workflow: Invalid assignment reply, length=14", 2},
      {"twelve bytes", Cat({Le(0x25, 4), {1, 0, kPlain, 1}, Le(kNoon, 4)}), 2,
       "Workflow: Assignment packet too small, length=12", 2},
      {"form not held", Job(0x26, 1, 9, 1, kNoon, "A"), 2, "Workflow: Fwd macro 9.1 not found", 2},
      {"reply number not held among the replies", Job(0x27, 1, 0x85, 1, kNoon, "A"), 2,
       "Workflow: Fwd macro 133.1 not found", 2},
      {"reply number held", Job(0x28, 1, 0x81, 1, kNoon, "A"), 0, nullptr, 3},
      {"same id again, now read", Job(0x21, 2, kPlain, 1, kNoon, "A2"), 0, nullptr, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Inject6(0x4424, c.message);
    // Popups reach the host at once, sends through the channel thread:
    // each kind is in order, not the two together.
    Lines sends, popups;
    for (const std::string& line : Take()) {
      if (line.rfind("send ", 0) == 0) sends.push_back(line);
      if (line.rfind("popup ", 0) == 0) popups.push_back(line);
    }
    EXPECT_EQ(sends, Lines{Sent6(0x4021, {c.answer})});
    EXPECT_EQ(popups, c.answer == 0 ? Lines{Popup(6, "New assignment received!")} : Lines{});
    if (c.logged) {
      EXPECT_TRUE(Logged(c.logged));
    }
    EXPECT_EQ(Get("txtAll", "Text"), hu::ms_format("%02d", c.total));
  }
  // The replaced job counts as read now; the rows follow listTime order,
  // the replaced one at the end of equal times.
  EXPECT_EQ(Get("txtUnread", "Text"), "01");
  EXPECT_EQ(Get("txtRead", "Text"), "01");
  EXPECT_EQ(model_->getUnreadJob(), 1);
}

TEST_F(WorkflowTest, OpeningAnUnreadJobMarksItReadAndAnswersShowPopups) {
  Synchronise({{0x102, Job(0x102, 1, kPlain, 1, kNoon, "AB")}});
  Click("pbButton5");
  EXPECT_EQ(Sends6(), Lines{Sent6(0x453F, Cat({Le(0x102, 4), {2}, {0x40, 0xAD, 0x61, 0x29}, Text("AB"), {0}}))});
  EXPECT_TRUE(Shown("pnlView"));
  EXPECT_NE(Get("pnlView/pbIcon", "Source").find("iconJobUnread.png"), std::string::npos);
  EXPECT_NE(Get("lblView", "Text").find(" AB"), std::string::npos);
  // The unit applies the status: the page shows the job again.
  Inject6(0x4521, Status(0x102, 2, kNoon + 5, "AB"));
  EXPECT_TRUE(Sends6().empty());
  EXPECT_NE(Get("pnlView/pbIcon", "Source").find("iconJobRead.png"), std::string::npos);
  EXPECT_EQ(model_->getUnreadJob(), 0);

  const struct {
    uint8_t code;
    std::string popup;
  } answers[] = {
      {7, Popup(3, "Response: 7")},
      {2, Popup(1, "Request refused by the unit")},
      {3, Popup(3, "Request failed in the unit")},
  };
  for (const auto& a : answers) {
    SCOPED_TRACE(a.code);
    Run("post 12 1025 7EA\n");  // the delete question's answer: "?G", state 4
    EXPECT_EQ(Sends6(), Lines{Sent6(0x473F, Le(0x102, 4))});
    Inject6(0x4021, {a.code});
    EXPECT_EQ(Popups(), Lines{a.popup});
  }
  // Back in state 3: a later answer shows nothing.
  Inject6(0x4021, {7});
  EXPECT_TRUE(Popups().empty());
}

TEST_F(WorkflowTest, ListFieldsOfTheForm) {
  const uint32_t listTime = kNoon - 3600;
  Synchronise({{1, Job(1, 2, kFull, 1, kNoon, "Full", FullValues(listTime, "0453012345N0073005000E"))},
               {2, Job(2, 2, kFull, 1, kNoon, "NoName", FullValues(listTime + 1, "0453012345N0073005000E", ""))},
               {3, Job(3, 2, kFull, 1, kNoon, "BadPos", FullValues(listTime + 2, "0453012345X0073005000E"))},
               {4, Job(4, 2, kPlain, 1, kNoon - 7200, "Plain", TextValue(2, "ignored"))},
               {5, Job(5, 2, kTimeOfDay, 1, kNoon, "TimeOfDay", Cat({{1}, Le(3600, 3)}))}});
  EXPECT_TRUE(Logged("Workflow: Destination lon=27005000,lat=163812345 x=45503336,y=7501389"));
  EXPECT_TRUE(Logged("Workflow: Invalid position macro 1.1 field4:0453012345X0073005000E"));
  // Sorted by list time: 01:00 (time of day), 10:00 (plain), then 11:00,
  // 11:00:01 and 11:00:02 of the form's own time field.
  EXPECT_EQ(Get(Row(0), "Text"), "Service\\r\\n");
  EXPECT_EQ(Get(Row(1), "Text"), "Pickup\\r\\n");
  EXPECT_EQ(Get(Row(2), "Text"), "Main St 1\\r\\nBerlin");
  EXPECT_EQ(Get(Row(3), "Text"), "Main St 1\\r\\nBerlin");
  EXPECT_EQ(Get(Row(4), "Text"), "Main St 1\\r\\nBerlin");

  // The time-of-day job: no destination, the navigation button is inert,
  // the navigation is only brought to the front through the logic.
  Click("pbButton5");
  EXPECT_NE(Get("lblView", "Text").find("TimeOfDay"), std::string::npos);
  EXPECT_TRUE(Transparent("pbButton2"));
  EXPECT_TRUE(Transparent("pbButton4"));  // the first row
  Click("pbButton2");
  EXPECT_EQ(HeadUnitCalls(host_->Root(), "ClientArbVideoRequestToken"), Lines{});
  // Two rows down: the first job of form 1, with a destination.
  Click("pbButton5");
  Click("pbButton5");
  EXPECT_NE(Get("lblView", "Text").find("Full"), std::string::npos);
  EXPECT_FALSE(Transparent("pbButton2"));
  EXPECT_NE(Get("pbButton2", "Source").find("btnJobNavigate.png"), std::string::npos);
  Click("pbButton2");
  EXPECT_EQ(HeadUnitCalls(host_->Root(), "ClientArbVideoRequestToken"), Lines{"ClientArbVideoRequestToken 80 -> 0"});
  // The bad position: no button.
  Click("pbButton5");
  Click("pbButton5");
  EXPECT_NE(Get("lblView", "Text").find("BadPos"), std::string::npos);
  EXPECT_TRUE(Transparent("pbButton2"));
  EXPECT_TRUE(Transparent("pbButton5"));  // the last row
  Click("pbButton5");
  EXPECT_NE(Get("lblView", "Text").find("BadPos"), std::string::npos);
}

TEST_F(WorkflowTest, UnreadCounterFollowsEveryChange) {
  Synchronise({{1, Job(1, 1, kPlain, 1, kNoon, "A")}, {2, Job(2, 1, kPlain, 1, kNoon, "B")}});
  EXPECT_EQ(model_->getUnreadJob(), 2);
  const struct {
    const char* what;
    uint16_t cmd;
    Bytes message;
    Lines sent;
    int unread;
    bool broadcast;
  } steps[] = {
      {"read", 0x4524, Status(1, 2, kNoon), {Sent6(0x4021, {0})}, 1, true},
      {"unknown job", 0x4524, Status(9, 2, kNoon), {Sent6(0x4021, {1})}, 1, false},
      {"short status message", 0x4524, Cat({Le(2, 4), {2}, {0, 0, 0}}), {Sent6(0x4021, {1})}, 1, false},
      {"status nibble 6", 0x4524, Status(2, 6, kNoon), {Sent6(0x4021, {1})}, 1, false},
      {"pushed unread", 0x4424, Job(3, 1, kPlain, 1, kNoon, "C"), {Sent6(0x4021, {0})}, 2, true},
      {"deleted", 0x4524, Status(2, 5, kNoon), {Sent6(0x4021, {0})}, 1, true},
      {"a list naming held jobs", 0x4121, Cat({Le(1, 4), {1}, Le(3, 4), {1}}), {}, 2, true},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.what);
    Inject6(s.cmd, s.message);
    const Lines lines = Take();
    Lines sent;
    bool broadcast = false;
    for (const std::string& line : lines) {
      if (line.rfind("send ch=6", 0) == 0) sent.push_back(line);
      if (line == "broadcast bits=0x80000") broadcast = true;
    }
    EXPECT_EQ(sent, s.sent);
    EXPECT_EQ(model_->getUnreadJob(), s.unread);
    EXPECT_EQ(broadcast, s.broadcast);
  }
  EXPECT_TRUE(Logged("Workflow: Invalid assignment status=6"));
  // The list named jobs 1 and 3 unread: the counters follow it.
  EXPECT_EQ(Get("txtAll", "Text"), "02");
  EXPECT_EQ(Get("txtUnread", "Text"), "02");
  EXPECT_EQ(Get("txtRead", "Text"), "00");
}

TEST_F(WorkflowTest, DeletedShownJobReturnsToTheList) {
  Synchronise({{1, Job(1, 2, kPlain, 1, kNoon, "A")}, {2, Job(2, 2, kPlain, 1, kNoon + 1, "B")}});
  Click("pbButton5");
  EXPECT_TRUE(Shown("pnlView"));
  Inject6(0x4524, Status(1, 5, kNoon));
  EXPECT_EQ(Sends6(), Lines{Sent6(0x4021, {0})});
  EXPECT_TRUE(Shown("pnlList"));
  EXPECT_EQ(Get("txtAll", "Text"), "01");
  Click("pbButton5");
  EXPECT_NE(Get("lblView", "Text").find(" B"), std::string::npos);
}

TEST_F(WorkflowTest, ExpiredJobsAreAskedForDeletionEveryMinute) {
  model_->setJobDelete(24);
  // List times: 25 hours old and one hour old.
  Synchronise({{1, Job(1, 2, kPlain, 1, kNoon - 25 * 3600, "Old")}, {2, Job(2, 2, kPlain, 1, kNoon - 3600, "New")}});
  Click("pbButton5");  // the old job is shown
  Lines sends, popups;
  for (int i = 0; i < 61 && sends.empty(); ++i) {
    Tick(1);
    for (const std::string& line : Take()) {
      if (line.rfind("send ch=6", 0) == 0) sends.push_back(line);
      if (line.rfind("popup ", 0) == 0) popups.push_back(line);
    }
  }
  // Only the old job; it was on the page, which returns to the list.
  EXPECT_EQ(sends, Lines{Sent6(0x473F, Le(1, 4))});
  EXPECT_EQ(popups, Lines{Popup(0, "Job is expired")});
  EXPECT_TRUE(Shown("pnlList"));
  Inject6(0x4021, {0});
  // Asked again at the next check.
  Tick(59);
  EXPECT_TRUE(Sends6().empty());
  Tick(1);
  EXPECT_EQ(Sends6(), Lines{Sent6(0x473F, Le(1, 4))});
  Inject6(0x4524, Status(1, 5, kNoon));
  Inject6(0x4021, {0});
  Take();
  Tick(60);
  EXPECT_TRUE(Sends6().empty());
  EXPECT_EQ(Get("txtAll", "Text"), "01");

  // Job-delete 0: no check.
  model_->setJobDelete(0);
  Run("clock 2024-03-01 12:00:00\n");
  Tick(120);
  EXPECT_TRUE(Sends6().empty());
}

TEST_F(WorkflowTest, FinishedJobIsDeletedAfterTheQuestion) {
  Synchronise({{1, Job(1, 4, kFull, 1, kNoon, "Done", FullValues(kNoon, "0453012345N0073005000E"))}});
  Click("pbButton5");
  EXPECT_NE(Get("pbButton3", "Source").find("btnDelete.png"), std::string::npos);
  EXPECT_TRUE(Transparent("pbButton2"));
  Click("pbButton3");
  EXPECT_EQ(Popups(), Lines{Popup(3, "Delete assignment ?", 0, 3, 0x7EA)});
  // The other button: nothing.
  Run("post 12 1025 0\n");
  EXPECT_TRUE(Sends6().empty());
  Run("post 12 1025 7EA\n");
  EXPECT_EQ(Sends6(), Lines{Sent6(0x473F, Le(1, 4))});
  // Unanswered in state 4: global text 1 once, after the 10-tick wait.
  Tick(9);
  EXPECT_TRUE(Popups().empty());
  Tick(1);
  const Lines popups = Popups();
  ASSERT_EQ(popups.size(), 1u);
  EXPECT_NE(popups[0].find("category=1 "), std::string::npos);
  Tick(80);
  EXPECT_TRUE(Popups().empty());
  EXPECT_TRUE(Sends6().empty());
  // A later answer returns to state 3; without channel 6 the delete shows
  // global text 0 instead.
  Inject6(0x4021, {0});
  Run("status 4000\n");
  Take();
  Run("post 12 1025 7EA\n");
  const Lines refused = Take();
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused[0].rfind("popup module=12 category=1 ", 0), 0u);
  EXPECT_NE(refused[0].find("countdown=5"), std::string::npos);
}

TEST_F(WorkflowTest, StopClosesChannelSixBeforeFourteen) {
  Synchronise();
  Run("state 12 200000\n");
  Lines controls;
  for (const std::string& line : Take())
    if (line.rfind("control ", 0) == 0) controls.push_back(line);
  EXPECT_EQ(controls, (Lines{"control ch=6 on=0", "control ch=14 on=0"}));
  EXPECT_TRUE(Logged("Workflow: Closing down workflow"));
  EXPECT_TRUE(Logged("Workflow: Closed workflow"));
}

TEST_F(WorkflowTest, FiltersAndTheirPictures) {
  Synchronise({{1, Job(1, 1, kPlain, 1, kNoon, "A")},
               {2, Job(2, 2, kPlain, 1, kNoon + 1, "B")},
               {3, Job(3, 3, kPlain, 1, kNoon + 2, "C")}});
  EXPECT_NE(Get("pbButton1", "Source").find("btnJobsAll1.png"), std::string::npos);
  Click("pbButton2");
  const char* expected[] = {"btnJobsAll0.png", "btnJobsUnread1.png", "btnJobsRead0.png", "btnJobsUpdated0.png"};
  for (int i = 0; i < 4; ++i)
    EXPECT_NE(Get("pbButton" + std::to_string(i + 1), "Source").find(expected[i]), std::string::npos) << i;
  EXPECT_EQ(Get("txtAll", "Text"), "03");
  EXPECT_EQ(Get(Row(0, "pbIcon"), "Source").find("itemJobUnread.png") != std::string::npos, true);
  EXPECT_EQ(Xaml("find " + Row(1)).rfind("OK", 0), std::string::npos);
  // Opening from the filtered list: the job page keeps the filter's picture.
  Click("pbButton5");
  EXPECT_NE(Get("pbButton1", "Source").find("btnJobsUnread1.png"), std::string::npos);
  EXPECT_TRUE(Transparent("pbButton4"));
  EXPECT_TRUE(Transparent("pbButton5"));
  Click("pbButton1");
  EXPECT_TRUE(Shown("pnlList"));
  Click("pbButton4");
  EXPECT_NE(Get(Row(0, "pbIcon"), "Source").find("itemJobUpdated.png"), std::string::npos);
}

TEST_F(WorkflowTest, JobPageShowsTheFormOfTheJob) {
  Synchronise({{1, Job(1, 2, kFull, 1, kNoon, "Full", FullValues(kNoon, "0453012345N0073005000E"))},
               {2, Job(2, 2, kPlain, 1, kNoon + 60, "Plain", TextValue(2, "x"))}});
  Click("pbButton5");
  const std::string form = "pnlView/@MacroView[0]/";
  EXPECT_EQ(Get("pnlView/@MacroView[0]", "Grid.Row"), "1");
  EXPECT_EQ(Get(form + "TextBlock0", "Text"), "Line");
  EXPECT_EQ(Get(form + "TextBlock1", "Text"), "value");
  EXPECT_EQ(Get(form + "pnlView/#0", "Height"), "45");
  // Field 1 (date and time) is the only one with a position.
  EXPECT_EQ(Get(form + "Field1", "Margin"), "75,0,0,0");  // column 5
  EXPECT_FALSE(Get(form + "Field1", "Text").empty());
  EXPECT_TRUE(Logged("MacroView: No position definition for macro:1 field:2"));
  // Taps on the job's form change nothing.
  const std::string before = Get(form + "Field1", "Text");
  Click(form + "Field1");
  EXPECT_EQ(Get(form + "Field1", "Text"), before);
  // The next job's form replaces the first one's elements.
  Click("pbButton5");
  EXPECT_NE(Get("lblView", "Text").find("Plain"), std::string::npos);
  EXPECT_EQ(Get(form + "TextBlock0", "Text"), "Line");
  EXPECT_NE(Xaml("find " + form + "Field1").rfind("OK", 0), 0u);
  EXPECT_EQ(Xaml("find " + form + "TextBlock2").rfind("OK", 0), std::string::npos);
}

TEST_F(WorkflowTest, RepliesOfferedByTheJobsForm) {
  // Form 1 has one reply, form 2 none, form 3 two held of three. The
  // first job's list time is its field 1 (1250 s after 2002): it comes first.
  Synchronise({{1, Job(1, 2, kPlain, 1, kNoon, "Plain", TextValue(2, "x"))},
               {2, Job(2, 2, kFull, 1, kNoon + 1, "Full", FullValues(1250, "0453012345N0073005000E"))},
               {3, Job(3, 2, kTimeOfDay, 1, kNoon, "Timed", Cat({{1}, Le(13 * 3600, 3)}))}});
  Click("pbButton5");
  EXPECT_NE(Get("lblView", "Text").find("Full"), std::string::npos);
  Click("pbButton3");
  EXPECT_TRUE(Shown("pnlReply"));
  EXPECT_FALSE(Shown("pnlView"));
  // The reply's field 1 starts from the job's field 1 (1250, two decimals).
  EXPECT_EQ(Get("pnlReply/@MacroView[0]/Field1", "Text"), "12.50");
  EXPECT_NE(Get("pbButton3", "Source").find("btnJobSend.png"), std::string::npos);
  EXPECT_TRUE(Transparent("pbButton2"));
  EXPECT_TRUE(Transparent("pbButton4"));
  // Back to the job without a changed field: at once, no question.
  Click("pbButton5");
  EXPECT_TRUE(Shown("pnlView"));
  EXPECT_TRUE(Popups().empty());

  Click("pbButton5");
  EXPECT_NE(Get("lblView", "Text").find("Plain"), std::string::npos);
  Click("pbButton3");
  EXPECT_EQ(Popups(), Lines{Popup(0, "No replies for macro: Pickup")});
  EXPECT_TRUE(Shown("pnlView"));

  Click("pbButton5");
  EXPECT_NE(Get("lblView", "Text").find("Timed"), std::string::npos);
  Click("pbButton3");
  EXPECT_TRUE(Shown("pnlSelect"));
  EXPECT_TRUE(Logged("Workflow: Reply macro 4.1 not found"));
  // Without the pictures in the customer folder: the replies' names.
  EXPECT_EQ(Get("pnlSelect/@ButtonList[0]/@TextBlock[0]", "Text"), "Arrived");
  EXPECT_EQ(Get("pnlSelect/@ButtonList[0]/@TextBlock[1]", "Text"), "Left");
  Click("pnlSelect/@ButtonList[0]/@TextBlock[1]");
  EXPECT_TRUE(Shown("pnlReply"));
  Click("pbButton1");
  EXPECT_TRUE(Shown("pnlList"));
}

TEST_F(WorkflowTest, ChoicePicturesFromTheCustomerFolder) {
  Synchronise({{3, Job(3, 2, kTimeOfDay, 1, kNoon, "Timed", Cat({{1}, Le(13 * 3600, 3)}))}});
  const std::filesystem::path folder = host_->Root() / "user/DUNVEL/Customer";
  std::filesystem::create_directories(folder);
  std::filesystem::copy_file(std::filesystem::path(WORKFLOW_GOLDEN) / "../../resources/images/btnJobSend.png",
                             folder / "btnSelect7.png");
  Click("pbButton5");
  Click("pbButton3");
  EXPECT_TRUE(Shown("pnlSelect"));
  EXPECT_NE(Get("pnlSelect/@ButtonList[0]/@Image[0]", "Source").find("btnSelect7.png"), std::string::npos);
  EXPECT_NE(Xaml("find pnlSelect/@ButtonList[0]/@TextBlock[0]").rfind("OK", 0), 0u);
}

TEST_F(WorkflowTest, SendingAReply) {
  Synchronise({{0x102, Job(0x102, 2, kFull, 1, kNoon - 600, "AB", FullValues(1250, "0453012345N0073005000E"))}});
  Click("pbButton5");
  Click("pbButton3");
  ASSERT_TRUE(Shown("pnlReply"));
  // Channel 6 not usable: refused before anything is checked.
  Run("status 4000\n");
  Take();
  Click("pbButton3");
  Lines lines = Take();
  ASSERT_EQ(lines.size(), 2u);  // global text 0, then "reply not sent"
  EXPECT_EQ(lines[0].rfind("popup module=12 category=1 ", 0), 0u);
  EXPECT_NE(lines[1].find("text=\"Unable to send reply\""), std::string::npos);
  EXPECT_TRUE(Shown("pnlReply"));

  Run("status 4040\nclock 2024-01-01 12:00:00\n");
  Take();
  Click("pbButton3");
  EXPECT_EQ(Sends6(),
            Lines{"send ch=6 cmd=463F len=21 data=02 01 00 00 03 40 ad 61 29 4f 4b 00 00 00 81 01 01 e2 04 00 00"});
  // The job page again, with the reply's name and the time of sending.
  EXPECT_TRUE(Shown("pnlView"));
  EXPECT_NE(Get("lblView", "Text").find("12:00 OK"), std::string::npos) << Get("lblView", "Text");
  // The unit's answer is awaited (3 ticks).
  Tick(3);
  EXPECT_EQ(Popups().size(), 1u);
}

TEST_F(WorkflowTest, EditingAReplyFieldOnTheKeyboard) {
  Synchronise({{0x102, Job(0x102, 2, kFull, 1, kNoon - 600, "AB", FullValues(1250, "0453012345N0073005000E"))}});
  Click("pbButton5");
  Click("pbButton3");
  ASSERT_TRUE(Shown("pnlReply"));
  const std::string editor = "pnlEdit/@MacroField[0]/";
  const std::string keys = editor + "pnlKeyboard/";
  Click("pnlReply/@MacroView[0]/Field1");
  EXPECT_TRUE(Shown("pnlEdit"));
  EXPECT_FALSE(Shown("pnlBottom"));
  EXPECT_EQ(Get(editor + "txtEdit", "Text"), "12.50");
  EXPECT_EQ(Get(editor + "lblEdit", "Text"), "Line");
  EXPECT_TRUE(Shown(editor + "pnlKeyboard"));
  EXPECT_FALSE(Shown(editor + "pnlSelect"));
  // The sign key, twice (digits1: sign at row 4, column 3; Cancel 2, 4; OK 3, 4).
  Xaml("set " + editor + "txtEdit Text 12");
  Click(keys + "kbButton_3_2");
  EXPECT_EQ(Get(editor + "txtEdit", "Text"), "-12");
  Click(keys + "kbButton_3_2");
  EXPECT_EQ(Get(editor + "txtEdit", "Text"), "12");
  // Above the maximum (999.99): refused, the editor stays; Cancel then
  // reports the clamped value, which the form shows.
  Xaml("set " + editor + "txtEdit Text 1000.5");
  Click(keys + "kbButton_2_3");
  EXPECT_TRUE(Shown("pnlEdit"));
  Click(keys + "kbButton_1_3");
  EXPECT_TRUE(Shown("pnlReply"));
  EXPECT_TRUE(Shown("pnlBottom"));
  EXPECT_EQ(Get("pnlReply/@MacroView[0]/Field1", "Text"), "999.99");
  // Nothing accepted yet: back to the job at once.
  Click("pbButton5");
  EXPECT_TRUE(Shown("pnlView"));
  EXPECT_TRUE(Popups().empty());

  Click("pbButton3");
  Click("pnlReply/@MacroView[0]/Field1");
  Xaml("set " + editor + "txtEdit Text 12.34");
  Click(keys + "kbButton_2_3");
  EXPECT_TRUE(Shown("pnlReply"));
  // An accepted edit: leaving asks first; the other button keeps the form.
  Click("pbButton1");
  EXPECT_EQ(Popups(), Lines{Popup(0, "All fields will be lost, continue?", 0, 3, 2025)});
  Run("post 12 1025 0\n");
  EXPECT_TRUE(Shown("pnlReply"));
  Run("clock 2024-01-01 12:00:00\n");
  Take();
  Click("pbButton3");
  EXPECT_EQ(Sends6(),
            Lines{"send ch=6 cmd=463F len=21 data=02 01 00 00 03 40 ad 61 29 4f 4b 00 00 00 81 01 01 d2 04 00 00"});
  EXPECT_TRUE(Shown("pnlView"));
}

// The reply "Left" of form 3 opened from its choice.
class ReplyFormTest : public WorkflowTest {
 protected:
  void OpenLeft() {
    Synchronise({{3, Job(3, 2, kTimeOfDay, 1, kNoon, "Timed", Cat({{1}, Le(13 * 3600, 3)}))}});
    Click("pbButton5");
    Click("pbButton3");
    Click("pnlSelect/@ButtonList[0]/@TextBlock[1]");
    ASSERT_TRUE(Shown("pnlReply"));
    Take();
  }
  const std::string form = "pnlReply/@MacroView[0]/";
  const std::string editor = "pnlEdit/@MacroField[0]/";
  void OpenArrived() {
    Synchronise({{3, Job(3, 2, kTimeOfDay, 1, kNoon, "Timed", Cat({{1}, Le(13 * 3600, 3)}))}});
    Click("pbButton5");
    Click("pbButton3");
    Click("pnlSelect/@ButtonList[0]/@TextBlock[0]");
    ASSERT_TRUE(Shown("pnlReply"));
    Take();
  }
  std::string Entry(int n) { return editor + "lbSelection/#" + std::to_string(n); }
};

TEST_F(ReplyFormTest, ChoiceCheckAndTextFields) {
  OpenLeft();
  EXPECT_EQ(Get(form + "TextBlock2", "Text"), "Reason:");
  // The choice: the empty entry, then the third and fourth texts.
  Click(form + "Field2");
  EXPECT_TRUE(Shown(editor + "pnlSelect"));
  EXPECT_FALSE(Shown(editor + "pnlKeyboard"));
  EXPECT_NE(Xaml("find " + Entry(3)).rfind("OK", 0), 0u);
  EXPECT_EQ(Get(Entry(1), "Text"), "C");
  EXPECT_EQ(Get(Entry(2), "Text"), "D");
  EXPECT_EQ(Get(Entry(2), "Tag"), "13");
  EXPECT_EQ(Get(Entry(2), "Margin"), "67,2,0,2");  // the field's x (135) less 68
  EXPECT_EQ(Get(Entry(0), "Background"), "#AF1E1E75");  // no entry has the number 0: the empty one
  // Directly through the driver: the script language takes "#" for a comment.
  Xaml("click " + Entry(2));
  Xaml("click " + Entry(1));
  EXPECT_EQ(Get(Entry(0), "Background"), "#50C85050");
  EXPECT_EQ(Get(Entry(1), "Background"), "#AF1E1E75");
  EXPECT_EQ(Get(Entry(2), "Background"), "#50C85050");
  EXPECT_EQ(Get(editor + "txtEdit", "Text"), "C");
  Click(editor + "pbOK");
  EXPECT_TRUE(Shown("pnlReply"));
  EXPECT_EQ(Get(form + "Field2", "Text"), "C");
  // The choice list opens again on the chosen entry.
  Click(form + "Field2");
  EXPECT_EQ(Get(editor + "txtEdit", "Text"), "C");
  Click(editor + "pbCancel");

  // The check field: each tap toggles its picture, no editor shows.
  Click(form + "Field3");
  EXPECT_NE(Get(form + "Field3", "Source").find("iconCheck0.png"), std::string::npos);
  EXPECT_TRUE(Shown("pnlReply"));
  Click(form + "Field3");
  EXPECT_NE(Get(form + "Field3", "Source").find("iconCheck.png"), std::string::npos);
  Click(form + "Field3");

  // The text field: the driver's keyboard and at most 20 characters.
  Click(form + "Field4");
  EXPECT_TRUE(Shown(editor + "pnlKeyboard"));
  EXPECT_EQ(Get(editor + "txtEdit", "MaxLength"), "20");
  EXPECT_EQ(Xaml("find " + editor + "pnlKeyboard/kbButton_3_10").rfind("OK", 0), 0u);
  Xaml("set " + editor + "txtEdit Text Gate");
  Click(editor + "pnlKeyboard/kbButton_3_10");
  EXPECT_EQ(Get(form + "Field4", "Text"), "Gate");

  const std::filesystem::path actual = host_->Root() / "workflow_reply.png";
  ASSERT_EQ(modhost::RenderPage("Workflow", actual), "");
  const auto comparison =
      modhost::ComparePage("Workflow", actual, std::filesystem::path(WORKFLOW_GOLDEN) / "workflow_reply.png");
  EXPECT_TRUE(comparison.same || comparison.regenerated)
      << comparison.problem << " " << comparison.differingPixels << " pixels differ; see " << actual;

  // The reply sent: choice 12, check on, the text; the number not set.
  Click("pbButton3");
  const Lines sends = Sends6();
  ASSERT_EQ(sends.size(), 1u);
  EXPECT_NE(sends[0].find(" 4c 65 66 74 00 00 00 83 01 02 0c 03 01 04 47 61 74 65 00"), std::string::npos) << sends[0];
}

// The unit reopens channel 14 and the store downloads every definition
// again while the editor and the reply form show the old ones: they keep
// them (the sanitizers watch the rest).
TEST_F(ReplyFormTest, DefinitionsDownloadedAgainDuringAnEdit) {
  OpenLeft();
  Click(form + "Field2");
  ASSERT_TRUE(Shown("pnlEdit"));
  Inject14(0xFF01, {});
  Tick(2);
  Lines asked;
  for (const std::string& line : Take())
    if (line.rfind("send ch=14 cmd=413F", 0) == 0) asked.push_back(line);
  EXPECT_EQ(asked.size(), 1u);
  Download();
  Xaml("click " + Entry(2));
  Click(editor + "pbOK");
  EXPECT_EQ(Get(form + "Field2", "Text"), "D");
  Click(form + "Field1");
  Xaml("set " + editor + "txtEdit Text 5");
  Click(editor + "pnlKeyboard/kbButton_1_3");  // Cancel
  Click(form + "Field1");
  Xaml("set " + editor + "txtEdit Text 5");
  Click(editor + "pnlKeyboard/kbButton_2_3");  // OK
  EXPECT_EQ(Get(form + "Field1", "Text"), "5.00");
  Click("pbButton3");
  const Lines sends = Sends6();
  ASSERT_EQ(sends.size(), 1u);
  EXPECT_NE(sends[0].find(" 83 01 01 f4 01 00 00 02 0d"), std::string::npos) << sends[0];
}

TEST_F(ReplyFormTest, EditorByFieldType) {
  OpenArrived();
  // Field 1 has no position: logged once, not drawn; 9 is never shown.
  EXPECT_NE(Xaml("find " + form + "Field1").rfind("OK", 0), 0u);
  EXPECT_NE(Xaml("find " + form + "Field9").rfind("OK", 0), 0u);
  EXPECT_TRUE(Logged("MacroView: No position definition for macro:130 field:1"));
  // Masks by format: the box takes as many characters as the mask.
  const struct {
    const char* field;
    const char* caption;
    const char* maxLength;
  } masked[] = {{"Field2", "Date:", "5"}, {"Field3", "Time:", "8"}, {"Field4", "When:", "11"}};
  for (const auto& m : masked) {
    SCOPED_TRACE(m.field);
    Click(form + m.field);
    EXPECT_TRUE(Shown("pnlEdit"));
    EXPECT_EQ(Get(editor + "lblEdit", "Text"), m.caption);
    EXPECT_EQ(Get(editor + "txtEdit", "MaxLength"), m.maxLength);
    Click(editor + "pnlKeyboard/kbButton_1_3");  // Cancel
    EXPECT_TRUE(Shown("pnlReply"));
  }
  // A choice with minimum 0 and maximum 50 over ten texts: both limits
  // corrected and logged, all ten listed after the empty entry.
  Click(form + "Field5");
  EXPECT_TRUE(Logged("MacroField: Invalid minimum 0 in field 5 macro 130.1"));
  EXPECT_TRUE(Logged("MacroField: Invalid maximum 50 in field 5 macro 130.1"));
  EXPECT_EQ(Xaml("find " + Entry(10)).rfind("OK", 0), 0u);
  EXPECT_NE(Xaml("find " + Entry(11)).rfind("OK", 0), 0u);
  EXPECT_EQ(Get(Entry(1), "Text"), "A");
  Click(editor + "pbCancel");
  // Digits are not edited here; a field only shown does not react.
  Click(form + "Field7");
  EXPECT_TRUE(Shown("pnlReply"));
  Click(form + "Field8");
  EXPECT_TRUE(Shown("pnlReply"));
  // The required text is empty: no "?F", the editor opens on it.
  Take();
  Click("pbButton3");
  const Lines lines = Take();
  EXPECT_EQ(Lines(lines.begin(), std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
                    return l.rfind("send ", 0) == 0;
                  })),
            lines);
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("popup ", 0) == 0; }),
            1);
  EXPECT_NE(lines.front().find("text=\"Field required, please enter data\""), std::string::npos) << lines.front();
  EXPECT_TRUE(Shown("pnlEdit"));
  EXPECT_FALSE(Shown("pnlBottom"));
  EXPECT_EQ(Get(editor + "lblEdit", "Text"), "Note:");
  EXPECT_EQ(Get(editor + "txtEdit", "MaxLength"), "20");
}

TEST_F(WorkflowTest, JobListPicture) {
  Run("clock 2024-01-01 14:00:00\n");
  Synchronise({{1, Job(1, 1, kFull, 1, kNoon, "Full", FullValues(kNoon, "0453012345N0073005000E"))},
               {2, Job(2, 2, kPlain, 1, kNoon + 600, "B")},
               {3, Job(3, 3, kTimeOfDay, 1, kNoon, "C", Cat({{1}, Le(13 * 3600, 3)}))}});
  const std::filesystem::path actual = host_->Root() / "workflow_list.png";
  ASSERT_EQ(modhost::RenderPage("Workflow", actual), "");
  const auto comparison =
      modhost::ComparePage("Workflow", actual, std::filesystem::path(WORKFLOW_GOLDEN) / "workflow_list.png");
  EXPECT_TRUE(comparison.same || comparison.regenerated)
      << comparison.problem << " " << comparison.differingPixels << " pixels differ; see " << actual;
}

}  // namespace
}  // namespace workflowtest

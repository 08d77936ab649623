// Subactivity lists from the customer folder or the working-hours texts.
#include "panelcore_fixture.h"

#include <panelcore/model.h>
#include <panelcore/subactivity_data.h>

#include <map>

namespace panelcoretest {
namespace {

using MMI::DriverInfo;
using MMI::SubactivityData;
using Names = std::map<int, std::wstring>;

// Checks how lines such as 4=Break become an indexed list of names, and how the mask before the
// name decides which main activities offer it. A test seeds the language, writes its files to this
// folder and calls loadSubactivities. That call prefers the file of the language, then the one
// named ---, and without either takes the Hours.lvSubActivities text. getSubactivitiesFor then
// filters the loaded list by activity, keeping each name's index.
constexpr char kCustomer[] = "user/DUNVEL/Customer/";

class Subactivities : public PanelcoreTest {
 protected:
  // The settings are read when the model is made: seed the language first.
  void Start(const std::wstring& language = L"en") {
    SeedSetting(L"language", language);
    MMI::Model::getInstance()->SetCodeBase(kCodeBase);
  }

  void WriteList(const std::string& language, const std::string& bytes) {
    WriteBytes(std::string(kCustomer) + "subactivities." + language + ".txt", bytes);
  }

  // The names from index 0 up to the first empty one.
  static std::vector<std::wstring> AllNames(const SubactivityData& data) {
    std::vector<std::wstring> names;
    // An index past the end answers an empty name, which ends the loop; an empty entry inside the
    // list would end it early too.
    for (int index = 0; !data.getSubactivityName(index).empty(); ++index) names.push_back(data.getSubactivityName(index));
    return names;
  }
};

TEST_F(Subactivities, MasksSelectTheMainActivities) {
  Start();
  // Mask 4 selects rest and 3 = 2 + 1 selects available and work, while a line without a mask
  // suits all three. Indexes count within the whole list, so Waiting keeps 2 where Break is left
  // out. The byte order mark must not become part of the first name.
  WriteList("en", "\xEF\xBB\xBFLoading\n4=Break\n3=Waiting\n");
  SubactivityData data;
  data.loadSubactivities();
  EXPECT_EQ(data.getSubactivitiesFor(DriverInfo::AMAIN_REST), (Names{{0, L"Loading"}, {1, L"Break"}}));
  EXPECT_EQ(data.getSubactivitiesFor(DriverInfo::AMAIN_AVAILABLE), (Names{{0, L"Loading"}, {2, L"Waiting"}}));
  EXPECT_EQ(data.getSubactivitiesFor(DriverInfo::AMAIN_WORK), (Names{{0, L"Loading"}, {2, L"Waiting"}}));
  EXPECT_TRUE(data.getSubactivitiesFor(DriverInfo::AMAIN_NONE).empty());
  EXPECT_EQ(data.getSubactivityName(-1), L"");
  EXPECT_EQ(data.getSubactivityName(3), L"");
}

TEST_F(Subactivities, LinesAreReadOneByOne) {
  Start();
  const std::string longLine(600, 'x');
  const std::string longestLine(511, 'y');
  // Empty lines, invalid UTF-8 and the line of 600 characters are dropped without using up an
  // index. A line of 511 characters still fits, a carriage return is cut off, and the last line
  // needs no line end.
  WriteList("en",
            "\n"
            "x=y=Name\n"  // mask before the first "=", name after the last
            "6=Six\r\n"
            "\n"
            "Bad\xFF\xFEUtf8\n" +
                longLine + "\n" + longestLine + "\n" + "Last");
  SubactivityData data;
  data.loadSubactivities();
  EXPECT_EQ(AllNames(data), (std::vector<std::wstring>{L"Name", L"Six", std::wstring(511, L'y'), L"Last"}));
  // The mask x is no number, so Name is in neither list although it holds index 0. Six has 6 = 4 +
  // 2, which lacks the work bit 1.
  EXPECT_EQ(data.getSubactivitiesFor(DriverInfo::AMAIN_REST), (Names{{1, L"Six"}, {2, std::wstring(511, L'y')}, {3, L"Last"}}));
  EXPECT_EQ(data.getSubactivitiesFor(DriverInfo::AMAIN_WORK), (Names{{2, std::wstring(511, L'y')}, {3, L"Last"}}));
}

TEST_F(Subactivities, TheFallbackFileServesAnyLanguage) {
  Start(L"de");
  WriteList("---", "Laden\n");
  // The English file is not a fallback: German must get the --- file even with this one present.
  WriteList("en", "Loading\n");
  SubactivityData data;
  data.loadSubactivities();
  EXPECT_EQ(AllNames(data), std::vector<std::wstring>{L"Laden"});

  WriteList("de", "Pause\n");
  data.loadSubactivities();  // each load replaces the list
  EXPECT_EQ(AllNames(data), std::vector<std::wstring>{L"Pause"});
}

TEST_F(Subactivities, WithoutFilesTheWorkingHoursTextsServe) {
  Start(L"de");
  // Semicolons separate the entries here. Unlike an empty line in a file, an empty entry keeps its
  // place: index 2 has no name and Warten gets 3.
  WriteBytes("user/DUNVEL/Apps/MMI/Resources/Shiftclock.de.resx",
             "<root><data name=\"Hours.lvSubActivities\"><value>Laden;4=Pause;;3=Warten</value></data></root>");
  SubactivityData data;
  data.loadSubactivities();
  EXPECT_EQ(data.getSubactivitiesFor(DriverInfo::AMAIN_REST),
            (Names{{0, L"Laden"}, {1, L"Pause"}, {2, L""}}));
  EXPECT_EQ(data.getSubactivityName(3), L"Warten");
}

// The key of a missing text is no name: it would be offered and sent to
// the unit as the driver's subactivity.
TEST_F(Subactivities, WithoutFilesOrTextsTheListIsEmpty) {
  Start(L"de");
  WriteBytes("user/DUNVEL/Apps/MMI/Resources/Shiftclock.de.resx",
             "<root><data name=\"Hours.Name\"><value>Lenkzeiten</value></data></root>");
  SubactivityData data;
  data.loadSubactivities();
  for (DriverInfo::AMain activity : {DriverInfo::AMAIN_REST, DriverInfo::AMAIN_AVAILABLE, DriverInfo::AMAIN_WORK}) {
    EXPECT_EQ(data.getSubactivitiesFor(activity), Names{});
  }
  EXPECT_EQ(data.getSubactivityName(0), L"");
}

TEST_F(Subactivities, CopiesShareTheListAndCallsShareTheMap) {
  Start();
  WriteList("en", "Loading\n4=Break\n");
  SubactivityData first;
  SubactivityData second;
  // Assigned before the load, so second can know Break only through a list it shares with first.
  second = first;
  first.loadSubactivities();
  EXPECT_EQ(second.getSubactivityName(1), L"Break");

  // Both references name one map, even across two objects, so a caller must copy the result before
  // asking for another activity.
  const Names& rest = first.getSubactivitiesFor(DriverInfo::AMAIN_REST);
  const Names& work = second.getSubactivitiesFor(DriverInfo::AMAIN_WORK);
  EXPECT_EQ(&rest, &work);
  EXPECT_EQ(rest, (Names{{0, L"Loading"}}));  // refilled by the last call
}

}  // namespace
}  // namespace panelcoretest

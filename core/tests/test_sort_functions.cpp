// The shared sort: directions by mode, what it leaves alone, the exact
// order it gives records with equal keys, and ordered results for every
// kind of container.
#include <tqv/sort_functions.h>

#include <tqv/config_records.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <random>
#include <vector>

namespace {

// Sorts records with these keys through one of the three functions and
// answers the keys in their new order; `tags` (when given) receives each
// record's original position, which travels with the record.
class Sorter {
 public:
  virtual ~Sorter() = default;
  virtual std::vector<DWORD> Run(const std::vector<DWORD>& keys, DWORD mode, std::vector<size_t>* tags) = 0;
  virtual const char* Name() const = 0;
};

class ArraySorter : public Sorter {
 public:
  std::vector<DWORD> Run(const std::vector<DWORD>& keys, DWORD mode, std::vector<size_t>* tags) override {
    std::deque<InfoParameterItem> items(keys.size());
    std::vector<EventTableEntry> entries;
    for (size_t i = 0; i < keys.size(); ++i) {
      items[i] = InfoParameterItem{};
      items[i].id = static_cast<LONG>(keys[i]);
      items[i].popupId = static_cast<LONG>(i);  // the tag
      entries.push_back({&items[i]});
    }
    SortEventArray(entries.data(), static_cast<DWORD>(entries.size()), mode);
    std::vector<DWORD> out;
    if (tags) tags->clear();
    for (const EventTableEntry& e : entries) {
      out.push_back(static_cast<DWORD>(e.item->id));
      if (tags) tags->push_back(static_cast<size_t>(e.item->popupId));
    }
    return out;
  }
  const char* Name() const override { return "SortEventArray"; }
};

class EventVectorSorter : public Sorter {
 public:
  std::vector<DWORD> Run(const std::vector<DWORD>& keys, DWORD mode, std::vector<size_t>* tags) override {
    std::vector<_tagRealTimeEventInfo> events;
    for (size_t i = 0; i < keys.size(); ++i) events.push_back({keys[i], static_cast<DWORD>(i), 0, 0, 0, 0, 0});
    SortEventVector(&events, mode);
    std::vector<DWORD> out;
    if (tags) tags->clear();
    for (const auto& e : events) {
      out.push_back(e.eventId);
      if (tags) tags->push_back(e.popupId);
    }
    return out;
  }
  const char* Name() const override { return "SortEventVector"; }
};

class PopupVectorSorter : public Sorter {
 public:
  std::vector<DWORD> Run(const std::vector<DWORD>& keys, DWORD mode, std::vector<size_t>* tags) override {
    std::vector<_tagICPopupInfoStruct> popups;
    for (size_t i = 0; i < keys.size(); ++i) {
      _tagICPopupInfoStruct p{};
      p.repetitionCount = keys[i];
      p.textSlot = static_cast<DWORD>(i);
      popups.push_back(p);
    }
    SortPopupVector(&popups, mode);
    std::vector<DWORD> out;
    if (tags) tags->clear();
    for (const auto& p : popups) {
      out.push_back(p.repetitionCount);
      if (tags) tags->push_back(p.textSlot);
    }
    return out;
  }
  const char* Name() const override { return "SortPopupVector"; }
};

std::vector<Sorter*> AllSorters() {
  static ArraySorter array;
  static EventVectorSorter events;
  static PopupVectorSorter popups;
  return {&array, &events, &popups};
}

TEST(SortFunctions, ModeChoosesTheDirection) {
  const struct {
    DWORD mode;
    std::vector<DWORD> expected;
  } rows[] = {
      {2, {3, 2, 1}},          {0, {1, 2, 3}}, {1, {1, 2, 3}}, {3, {1, 3, 2}},  // sorts nothing
      {0xFFFFFFFF, {1, 3, 2}},
  };
  for (Sorter* s : AllSorters()) {
    for (const auto& row : rows)
      EXPECT_EQ(s->Run({1, 3, 2}, row.mode, nullptr), row.expected) << s->Name() << " mode " << row.mode;
  }
}

TEST(SortFunctions, FewerThanTwoRecordsOrNoContainerAreLeftAlone) {
  for (Sorter* s : AllSorters()) {
    std::vector<size_t> tags;
    EXPECT_TRUE(s->Run({}, 2, &tags).empty()) << s->Name();
    EXPECT_EQ(s->Run({7}, 2, &tags), std::vector<DWORD>{7}) << s->Name();
  }
  SortEventArray(nullptr, 5, 2);
  SortEventVector(nullptr, 2);
  SortPopupVector(nullptr, 2);
  // A count below the array's size sorts only the first records.
  InfoParameterItem items[3] = {};
  items[0].id = 1;
  items[1].id = 2;
  items[2].id = 3;
  EventTableEntry entries[3] = {{&items[0]}, {&items[1]}, {&items[2]}};
  SortEventArray(entries, 2, 2);
  EXPECT_EQ(entries[0].item->id, 2);
  EXPECT_EQ(entries[1].item->id, 1);
  EXPECT_EQ(entries[2].item->id, 3);
}

TEST(SortFunctions, EqualKeysEndInTheOrderOfTheSteps) {
  for (Sorter* s : AllSorters()) {
    std::vector<size_t> tags;
    // Two equal records: the partition moves the last in front of the pivot.
    s->Run({5, 5}, 2, &tags);
    EXPECT_EQ(tags, (std::vector<size_t>{1, 0})) << s->Name();
    // Eight equal records (A..H), worked through the pivot and partition
    // steps by hand: B A H C D E F G. The eighth place holds the seventh
    // record, not the last.
    s->Run(std::vector<DWORD>(8, 1), 2, &tags);
    EXPECT_EQ(tags, (std::vector<size_t>{1, 0, 7, 2, 3, 4, 5, 6})) << s->Name();
  }
}

TEST(SortFunctions, RandomRecordsAreOrderedInBothDirections) {
  std::mt19937 random(20240517);
  for (Sorter* s : AllSorters()) {
    for (int round = 0; round < 50; ++round) {
      std::vector<DWORD> keys(1 + random() % 40);
      for (DWORD& k : keys) k = random() % (round % 2 ? 5 : 1000);  // many duplicates every other round
      std::vector<size_t> tags;
      std::vector<DWORD> up = s->Run(keys, 0, &tags);
      EXPECT_TRUE(std::is_sorted(up.begin(), up.end())) << s->Name();
      // Records move whole: every record is still there with its key.
      std::vector<size_t> seen = tags;
      std::sort(seen.begin(), seen.end());
      for (size_t i = 0; i < seen.size(); ++i) ASSERT_EQ(seen[i], i) << s->Name();
      for (size_t i = 0; i < tags.size(); ++i) ASSERT_EQ(up[i], keys[tags[i]]) << s->Name();
      std::vector<DWORD> down = s->Run(keys, 2, nullptr);
      EXPECT_TRUE(std::is_sorted(down.rbegin(), down.rend())) << s->Name();
    }
  }
}

}  // namespace

// The settings pages and the archive row on the XAML runtime, each hosted
// alone on a UI thread with a presenter that records what the page raises:
// looks and clicks go through the runtime's test driver.
#include <gtest/gtest.h>
#include <hmi/settings_views.h>
#include <platform/debug.h>
#include <platform/xamlruntime.h>
#include <tqv/ids.h>
#include <xaml/xr_test.h>

#include <cairo.h>

#include <mutex>
#include <string>
#include <vector>

#include "hmi_test_support.h"

namespace {

// What a page raised: the function and a copy of what its parameter held.
struct Raised {
  DWORD id;
  bool hasParameter;
  DWORD value;              // 220: the calling view
  SettingsSwitches words;  // 235
};

class PagePresenter : public CBasePresenter {
 public:
  DWORD Init(HWND) override { return TM_SUCCESS; }
  DWORD HandleMessage(UINT, LPARAM) override { return TM_SUCCESS; }
  void SetCallback(FxCallback) override {}
  void Deinit() override {}
  DWORD HandleFunction(DWORD id, void* parameter) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    Raised r{id, parameter != nullptr, 0, {}};
    if (id == FX_HMI_GET_SETTINGS_SWITCHES && parameter != nullptr) {
      *static_cast<SettingsSwitches*>(parameter) = stored;
    } else if (id == FX_HMI_SET_SETTINGS_SWITCHES && parameter != nullptr) {
      r.words = *static_cast<const SettingsSwitches*>(parameter);
    } else if (id == FX_HMI_SHOW_SETTINGS_ARCHIVE && parameter != nullptr) {
      r.value = *static_cast<const DWORD*>(parameter);
    }
    m_raised.push_back(r);
    return TM_SUCCESS;
  }
  std::vector<Raised> Take(DWORD id) {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<Raised> taken;
    for (const Raised& r : m_raised) {
      if (r.id == id) taken.push_back(r);
    }
    return taken;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_raised.clear();
  }
  SettingsSwitches stored{};  // what function 240 answers

 private:
  std::mutex m_mutex;
  std::vector<Raised> m_raised;
};

constexpr char kHost[] = " host=SettingsPageHost";

// Hosts one page or control of `cls` named "Page" in an 800x480 window.
class SettingsPageTest : public ::testing::Test {
 protected:
  // The runtime and the four classes, once per process.
  static bool Registered() {
    static const bool registered =
        XamlRuntimeInitialize() && SUCCEEDED(C_TQV_Archive_ListItem::Register()) &&
        SUCCEEDED(C_TQV_Settings_Archive::Register()) && SUCCEEDED(C_TQV_Settings_Main::Register()) &&
        SUCCEEDED(C_TQV_Settings_Status::Register());
    return registered;
  }
  template <class Page>
  Page* Host(const wchar_t* xmlns, const wchar_t* cls) {
    EXPECT_TRUE(Registered());
    Page* page = nullptr;
    ui_.Run([&] {
      XRPtr<IXRApplication> application;
      ASSERT_TRUE(SUCCEEDED(GetXRApplicationInstance(&application)));
      XRXamlSource language;
      language.SetResource(GetModuleHandle(static_cast<LPCWSTR>(nullptr)), L"XAML_SHELL", 1001);
      ASSERT_TRUE(SUCCEEDED(application->LoadResourceDictionary(&language)));
      const std::wstring xaml =
          std::wstring(L"<Grid xmlns=\"http://schemas.microsoft.com/winfx/2006/xaml/presentation\" "
                       L"xmlns:x=\"http://schemas.microsoft.com/winfx/2006/xaml\" xmlns:c=\"") +
          xmlns + L"\" Width=\"800\" Height=\"480\" Background=\"Black\"><c:" + cls +
          L" x:Name=\"Page\" HorizontalAlignment=\"Left\" VerticalAlignment=\"Top\"/></Grid>";
      XRXamlSource source;
      source.SetString(xaml.c_str());
      XRWindowCreateParams params;
      params.pTitle = L"SettingsPageHost";
      ASSERT_TRUE(SUCCEEDED(application->CreateHostFromXaml(&source, &params, &host_)));
      host_->ShowWindow();
      XRPtr<IXRFrameworkElement> root;
      host_->GetRootElement(&root);
      ASSERT_TRUE(SUCCEEDED(root->FindName(L"Page", &element_)));
      page = Page::From(element_);
      ASSERT_NE(page, nullptr);
      page->OnLoaded(nullptr);
      page->SetPresenter(&presenter_);
    });
    return page;
  }
  void TearDown() override {
    ui_.Run([this] {
      element_.Release();
      if (host_) host_->DestroyWindow();
      host_.Release();
    });
  }
  static std::string Click(const std::string& path) { return hu::xaml::Command("click Page/" + path + kHost); }
  static std::string Get(const std::string& path, const std::string& property) {
    const std::string answer = hu::xaml::Command("get Page/" + path + " " + property + kHost);
    return answer.rfind("OK ", 0) == 0 ? answer.substr(3) : answer == "OK" ? "" : answer;
  }
  // The host drawn by the runtime's renderer, as 0xAARRGGBB pixels.
  struct Picture {
    std::vector<uint32_t> pixels;
    int width = 0;
    uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y * width + x)]; }
  };
  Picture Draw() {
    const std::filesystem::path file = std::filesystem::temp_directory_path() /
                                       ("settings-page-" + std::to_string(GetCurrentProcessId()) + ".png");
    HRESULT hr = E_FAIL;
    ui_.Run([&] { hr = hu::xaml::Render(host_, file); });
    Picture picture;
    EXPECT_TRUE(SUCCEEDED(hr));
    cairo_surface_t* surface = cairo_image_surface_create_from_png(file.c_str());
    if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
      picture.width = cairo_image_surface_get_width(surface);
      const int height = cairo_image_surface_get_height(surface);
      const int stride = cairo_image_surface_get_stride(surface);
      const unsigned char* data = cairo_image_surface_get_data(surface);
      for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(data + y * stride);
        picture.pixels.insert(picture.pixels.end(), row, row + picture.width);
      }
    }
    cairo_surface_destroy(surface);
    std::filesystem::remove(file);
    return picture;
  }
  void Command(ITqvControl* page, UINT code, void* parameter) {
    ui_.Run([&] { page->DoCommand(code, parameter); });
  }

  hmitest::UiThread ui_;
  XRPtr<IXRVisualHost> host_;
  XRPtr<IXRDependencyObject> element_;
  PagePresenter presenter_;
};

// ---- archive row ----------------------------------------------------------------------

TEST_F(SettingsPageTest, ArchiveRowKindsTextsAndVisibilities) {
  auto* row = Host<C_TQV_Archive_ListItem>(L"clr-namespace:TrumoTQV.Controls", L"TQV_Archive_ListItem");
  struct Case {
    DWORD kind;
    const wchar_t* date;  // the other texts follow the date, or stay null with it
    DWORD answer;
    const char* dateShown;  // Visibility of date/time, last month, last week
    const char* lastMonth;
    const char* lastWeek;
    const char* dateText;
  } cases[] = {
      {0, L"01/02/2026", 0, "Visible", "Collapsed", "Collapsed", "01/02/2026"},
      {0x101, L"03/04/2026", 0, "Collapsed", "Collapsed", "Visible", "03/04/2026"},  // the low byte counts
      {2, L"05/06/2026", 0, "Collapsed", "Visible", "Collapsed", "05/06/2026"},
      {5, L"07/08/2026", 1, "Collapsed", "Visible", "Collapsed", "07/08/2026"},  // keeps the previous kind's look
      {0, nullptr, 0, "Visible", "Collapsed", "Collapsed", "07/08/2026"},       // null texts stay as they are
  };
  for (const Case& c : cases) {
    DWORD answer = 99;
    ui_.Run([&] {
      answer = c.date != nullptr ? row->SetRow(c.kind, c.date, L"10:11", L"km 1.0", L"5 %", L"--")
                                 : row->SetRow(c.kind, nullptr, nullptr, nullptr, nullptr, nullptr);
    });
    EXPECT_EQ(answer, c.answer) << c.kind;
    EXPECT_EQ(Get("TQV_DateText", "Visibility"), c.dateShown) << c.kind;
    EXPECT_EQ(Get("TQV_TimeText", "Visibility"), c.dateShown) << c.kind;
    EXPECT_EQ(Get("TQV_LastMonthText", "Visibility"), c.lastMonth) << c.kind;
    EXPECT_EQ(Get("TQV_LastWeekText", "Visibility"), c.lastWeek) << c.kind;
    EXPECT_EQ(Get("TQV_DateText", "Text"), c.dateText) << c.kind;
    EXPECT_EQ(Get("TQV_AuxBrakeUsageText", "Text"), "--") << c.kind;
    EXPECT_EQ(Get("TQV_Selected", "Visibility"), "Collapsed") << c.kind;
  }
  EXPECT_EQ(Get("TQV_LastWeekText", "Text"), " Last Week");
  EXPECT_EQ(Get("TQV_LastMonthText", "Text"), " Last Month");
}

// ---- archive page ---------------------------------------------------------------------

std::vector<MissionArchiveItem> Items(size_t count) {
  std::vector<MissionArchiveItem> items(count);
  for (size_t i = 0; i < count; ++i) {
    items[i].kind = 0;
    items[i].endTime = {2026, 3, 0, static_cast<WORD>(1 + i % 28), 14, 5, 0, 0};
    items[i].distance = 12.34 + static_cast<double>(i);
    items[i].fuelScore = static_cast<int32_t>(i);
    items[i].auxBrakeScore = 87;
  }
  return items;
}

class ArchivePageTest : public SettingsPageTest {
 protected:
  void SetUp() override { page_ = Host<C_TQV_Settings_Archive>(L"clr-namespace:TrumoTQV.Views", L"TQV_Settings_Archive"); }
  void Show(std::vector<MissionArchiveItem>& items, DWORD units = 0, DWORD count = ~0u) {
    ArchivePageRecord record{units, 0, 0, items.data(), count == ~0u ? static_cast<DWORD>(items.size()) : count};
    Command(page_, kCmdArchiveList, &record);
  }
  // The fuel-score texts of the five rows (the items' numbers here).
  std::string Rows() {
    std::string rows;
    for (int r = 0; r < 5; ++r) rows += Get("TQV_ItemPos" + std::to_string(r) + "/TQV_FuelConsText", "Text") + "|";
    return rows;
  }
  std::string CursorTop() { return Get("TQV_CursorBtn", "Canvas.Top"); }
  C_TQV_Settings_Archive* page_ = nullptr;
};

TEST_F(ArchivePageTest, SevenItemsScrollTwoStepsWithTheCursor) {
  auto items = Items(7);
  Show(items);
  EXPECT_EQ(Rows(), "0 %|1 %|2 %|3 %|4 %|");
  EXPECT_EQ(CursorTop(), "0");
  EXPECT_EQ(Get("Scroller_Btn", "Opacity"), "1");
  EXPECT_EQ(Get("TQVArchive_TableGrid", "Visibility"), "Visible");
  Click("TQV_ArrowDown");
  EXPECT_EQ(Rows(), "1 %|2 %|3 %|4 %|5 %|");
  EXPECT_EQ(CursorTop(), "65") << "half of the 142 - 12 travel";
  Click("TQV_ArrowDown");
  Click("TQV_ArrowDown");
  EXPECT_EQ(Rows(), "2 %|3 %|4 %|5 %|6 %|");
  EXPECT_EQ(CursorTop(), "130");
  Click("TQV_ArrowUp");
  Click("TQV_ArrowUp");
  Click("TQV_ArrowUp");
  EXPECT_EQ(page_->FirstShown(), 0);
}

TEST_F(ArchivePageTest, RowsAndHeaderAreDrawn) {
  auto items = Items(7);
  Show(items);
  const Picture picture = Draw();
  ASSERT_EQ(picture.width, 800);
  const uint32_t background = picture.At(5, 200);
  // Row 0 (y 108 to 157 from x 50) and the header (y 58 to 102) hold drawn text.
  auto drawnIn = [&](int top, int bottom) {
    for (int y = top; y < bottom; ++y) {
      for (int x = 52; x < 720; ++x) {
        if (picture.At(x, y) != background) return true;
      }
    }
    return false;
  };
  EXPECT_TRUE(drawnIn(110, 150));
  EXPECT_TRUE(drawnIn(62, 96));
  Show(items, 0, 0);
  EXPECT_FALSE([&] {
    const Picture empty = Draw();
    for (int y = 62; y < 96; ++y) {
      for (int x = 52; x < 720; ++x) {
        if (empty.At(x, y) != empty.At(5, 200)) return true;
      }
    }
    return false;
  }()) << "the collapsed header is not drawn";
}

TEST_F(ArchivePageTest, FiveItemsAndAnEmptyListDoNotScroll) {
  auto items = Items(5);
  Show(items);
  EXPECT_EQ(Get("Scroller_Btn", "Opacity"), "0");
  Click("TQV_ArrowDown");
  EXPECT_EQ(page_->FirstShown(), 0);
  auto longer = Items(9);
  Show(longer);
  Click("TQV_ArrowDown");
  Show(longer, 0, 0);
  EXPECT_EQ(Get("TQVArchive_TableGrid", "Visibility"), "Collapsed");
  EXPECT_EQ(Get("Scroller_Btn", "Opacity"), "0");
  EXPECT_EQ(Rows(), "|||||");
  EXPECT_EQ(Get("TQV_ItemPos0/TQV_DateText", "Text"), "");
  Click("TQV_ArrowDown");
  Click("TQV_ArrowUp");
  EXPECT_EQ(Rows(), "|||||");
  EXPECT_EQ(page_->ItemCount(), 0u);
}

TEST_F(ArchivePageTest, RowTextsFollowTheRecordsFormats) {
  auto items = Items(3);
  items[1].fuelScore = -1000;
  items[2].kind = 1;
  struct Case {
    DWORD units;
    const char* distance;
  } cases[] = {{0, "km 12.3"}, {1, "mi 7.7"}, {2, "mi 7.7"}, {3, ""}};
  for (const Case& c : cases) {
    Show(items, c.units);
    EXPECT_EQ(Get("TQV_ItemPos0/TQV_KmText", "Text"), c.distance) << c.units;
  }
  EXPECT_EQ(Get("TQV_ItemPos0/TQV_FuelConsText", "Text"), "0 %");
  EXPECT_EQ(Get("TQV_ItemPos0/TQV_AuxBrakeUsageText", "Text"), "87 %");
  EXPECT_EQ(Get("TQV_ItemPos1/TQV_FuelConsText", "Text"), "--");
  EXPECT_EQ(Get("TQV_ItemPos2/TQV_LastWeekText", "Visibility"), "Visible");
  ArchivePageRecord record{0, 1, 1, items.data(), 3};
  Command(page_, kCmdArchiveList, &record);
  EXPECT_EQ(Get("TQV_ItemPos0/TQV_DateText", "Text"), "03/01/2026");
  EXPECT_EQ(Get("TQV_ItemPos0/TQV_TimeText", "Text"), "02:05 p.m.");
  record = {0, 0, 0, items.data(), 3};
  Command(page_, kCmdArchiveList, &record);
  EXPECT_EQ(Get("TQV_ItemPos0/TQV_DateText", "Text"), "01/03/2026");
  EXPECT_EQ(Get("TQV_ItemPos0/TQV_TimeText", "Text"), "14:05");
}

TEST_F(ArchivePageTest, ACommandOfMoreItemsThanItsRoomPagesOverTheFirst150) {
  auto items = Items(170);
  Show(items);
  EXPECT_EQ(page_->ItemCount(), 150u);
  for (int i = 0; i < 160; ++i) Click("TQV_ArrowDown");
  EXPECT_EQ(page_->FirstShown(), 145);
  EXPECT_EQ(Rows(), "145 %|146 %|147 %|148 %|149 %|");
}

TEST_F(ArchivePageTest, TabsRaiseStatusOnlyAndAreRestoredSilently) {
  Click("TQV_ButtonSettingsLeft");
  EXPECT_EQ(Get("TQV_ButtonSettingsLeft", "IsEnabled"), "False");
  EXPECT_TRUE(presenter_.Take(217).empty());
  Click("TQV_ButtonSettingsCentral");
  EXPECT_EQ(presenter_.Take(FX_HMI_SHOW_SETTINGS_STATUS).size(), 1u);
  presenter_.Clear();
  Command(page_, kCmdSettingsTabs, nullptr);
  EXPECT_EQ(Get("TQV_ButtonSettingsRight", "IsChecked"), "True");
  EXPECT_EQ(Get("TQV_ButtonSettingsCentral", "IsChecked"), "False");
  Command(page_, kCmdSettingsTabs, nullptr);
  EXPECT_TRUE(presenter_.Take(FX_HMI_SHOW_SETTINGS_STATUS).empty());
}

// ---- settings main page ----------------------------------------------------------------

class SettingsMainTest : public SettingsPageTest {
 protected:
  void SetUp() override { page_ = Host<C_TQV_Settings_Main>(L"clr-namespace:TrumoTQV.Views", L"TQV_Settings_Main"); }
  // The presenter's side: labels from the page, rows from the stored switches.
  void Open() {
    SettingsLabelRecord labels{};
    Command(page_, kCmdSettingsLabels, &labels);
    rows_.clear();
    for (int i = 0; i < 5; ++i) {
      _SETTINGSMAINSTRUCT row{};
      wcsncpy(row.label, labels.labels[i], 31);
      row.optionCount = 2;
      row.selectedOption = presenter_.stored.words[4 + i] != 0 ? 0 : 1;
      rows_.push_back(row);
    }
    Command(page_, kCmdSettingsRows, &rows_);
    Command(page_, kCmdSettingsUncheck, nullptr);
    Command(page_, kCmdSettingsTabs, nullptr);
  }
  std::string Enabled(int row) {
    const std::string r = std::to_string(row);
    return Get("TQV_BtnYesRow" + r, "IsEnabled") + "/" + Get("TQV_BtnNoRow" + r, "IsEnabled");
  }
  std::string Checked(int row) {
    const std::string r = std::to_string(row);
    return Get("TQV_BtnYesRow" + r, "IsChecked") == "True" ? "YES" : Get("TQV_BtnNoRow" + r, "IsChecked") == "True" ? "NO" : "-";
  }
  C_TQV_Settings_Main* page_ = nullptr;
  SettingsRowList rows_;
};

TEST_F(SettingsMainTest, LabelsRowsAndTheEnableRulesAtEveryPosition) {
  struct Case {
    DWORD lock0, lock1, lock2, vkrOff, switch0;
    // Enabled state of row 1 and row 2 ("T"/"F") at positions 0 to 3.
    const char* rules;
  } cases[] = {
      {0, 0, 0, 0, 1, "TT TT TT TT"},
      {1, 0, 0, 0, 1, "FF FT TT TT"},
      {0, 0, 0, 0, 0, "TF FT TT TT"},
      {0, 1, 0, 0, 1, "TT TF FF FT"},
      {0, 0, 1, 0, 1, "TT TT TT TF"},
      {0, 0, 0, 1, 1, "TT TT TT TF"},
  };
  for (const Case& c : cases) {
    presenter_.stored = {{c.lock0, c.lock1, c.lock2, c.vkrOff, c.switch0, 1, 1, 1, 1}};
    Open();
    std::string rules;
    for (int p = 0; p < 4; ++p) {
      if (p > 0) Click("TQV_ArrowDown");
      for (int row = 1; row <= 2; ++row) {
        const std::string both = Enabled(row);
        rules += both == "True/True" ? "T" : both == "False/False" ? "F" : "?";
      }
      if (p < 3) rules += " ";
    }
    EXPECT_EQ(rules, c.rules) << c.lock0 << c.lock1 << c.lock2 << c.vkrOff << c.switch0;
  }
  EXPECT_EQ(Get("TQV_TextRow2", "Text"), "Driving Attention Support");
  EXPECT_EQ(std::wstring(rows_[0].label), L"GSI (gear suggestion)");
  EXPECT_EQ(Get("TQV_Grid3ButtonsRow1", "Visibility"), "Collapsed");
}

TEST_F(SettingsMainTest, SwitchZeroEnablesRowTwoAtOnceAndIsWrittenBack) {
  presenter_.stored = {{0, 0, 0, 0, 0, 0, 1, 1, 1}};
  Open();
  EXPECT_EQ(Checked(1), "NO");
  EXPECT_EQ(Enabled(2), "False/False");
  presenter_.Clear();
  Click("TQV_BtnYesRow1");
  EXPECT_EQ(Enabled(2), "True/True");
  auto writes = presenter_.Take(FX_HMI_SET_SETTINGS_SWITCHES);
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].words.words[4], 1u);
  EXPECT_EQ(rows_[0].selectedOption, 0u);
  presenter_.Clear();
  Click("TQV_BtnNoRow1");
  EXPECT_EQ(Enabled(2), "False/False");
  writes = presenter_.Take(FX_HMI_SET_SETTINGS_SWITCHES);
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].words.words[4], 0u);
  EXPECT_EQ(rows_[0].selectedOption, 1u);
}

TEST_F(SettingsMainTest, DisplayWritesBackOnlyUnchangedValuesAndNeverTheForcedVkrNo) {
  presenter_.stored = {{0, 0, 0, 1, 1, 0, 1, 0, 1}};
  Open();
  presenter_.Clear();
  for (int p = 1; p < 4; ++p) Click("TQV_ArrowDown");
  EXPECT_EQ(Checked(2), "NO");
  EXPECT_EQ(Enabled(2), "False/False");
  EXPECT_EQ(rows_[4].selectedOption, 0u) << "the list keeps the stored YES";
  for (const Raised& write : presenter_.Take(FX_HMI_SET_SETTINGS_SWITCHES)) {
    for (int w = 0; w < 9; ++w) EXPECT_EQ(write.words.words[w], presenter_.stored.words[w]) << w;
  }
  // Scrolling at the ends does nothing; the cursor at the four positions.
  presenter_.Clear();
  Click("TQV_ArrowDown");
  EXPECT_EQ(page_->FirstShown(), 3);
  EXPECT_EQ(Get("TQV_CursorBtn", "Canvas.Top"), "68");
  Click("TQV_ArrowUp");
  EXPECT_EQ(std::stof(Get("TQV_CursorBtn", "Canvas.Top")), 2.0f / 3.0f * 68.0f);
  Click("TQV_ArrowUp");
  EXPECT_EQ(std::stof(Get("TQV_CursorBtn", "Canvas.Top")), 1.0f / 3.0f * 68.0f);
  Click("TQV_ArrowUp");
  Click("TQV_ArrowUp");
  EXPECT_EQ(page_->FirstShown(), 0);
  EXPECT_EQ(Get("TQV_CursorBtn", "Canvas.Top"), "0");
}

TEST_F(SettingsMainTest, TabsRaiseTheirFunctionsOncePerSelection) {
  presenter_.stored = {{0, 0, 0, 0, 1, 1, 1, 1, 1}};
  Open();
  Click("TQV_ButtonSettingsRight");
  auto archive = presenter_.Take(FX_HMI_SHOW_SETTINGS_ARCHIVE);
  ASSERT_EQ(archive.size(), 1u);
  EXPECT_EQ(archive[0].value, 15u);
  Click("TQV_ButtonSettingsRight");
  EXPECT_EQ(presenter_.Take(FX_HMI_SHOW_SETTINGS_ARCHIVE).size(), 1u) << "a checked tab raises nothing again";
  Command(page_, kCmdSettingsTabs, nullptr);  // the presenter refused the archive
  EXPECT_EQ(Get("TQV_ButtonSettingsRight", "IsChecked"), "False");
  EXPECT_EQ(Get("TQV_ButtonSettingsCentral", "IsChecked"), "False");
  Click("TQV_ButtonSettingsRight");
  EXPECT_EQ(presenter_.Take(FX_HMI_SHOW_SETTINGS_ARCHIVE).size(), 2u);
  Click("TQV_ButtonSettingsCentral");
  Command(page_, kCmdSettingsUncheck, nullptr);
  Click("TQV_ButtonSettingsCentral");
  EXPECT_EQ(presenter_.Take(FX_HMI_SHOW_SETTINGS_STATUS).size(), 2u);
  Click("TQV_ButtonSettingsLeft");
  EXPECT_EQ(presenter_.Take(FX_HMI_SETTINGS_LEFT).size(), 1u);
}

TEST_F(SettingsMainTest, CheckedOptionsAreDrawnInTheirCheckedLook) {
  presenter_.stored = {{0, 0, 0, 0, 1, 0, 1, 1, 1}};
  Open();
  const Picture picture = Draw();
  ASSERT_EQ(picture.width, 800);
  // Inside each button, clear of its text: row 1 YES and row 2 NO are checked.
  EXPECT_NE(picture.At(430, 80), picture.At(600, 80)) << "row 1: YES against NO";
  EXPECT_EQ(picture.At(430, 176), picture.At(600, 80)) << "row 2 YES is drawn unchecked";
  EXPECT_EQ(picture.At(600, 176), picture.At(430, 80)) << "row 2 NO is drawn checked";
}

// ---- status page ------------------------------------------------------------------------

class StatusPageTest : public SettingsPageTest {
 protected:
  void SetUp() override { page_ = Host<C_TQV_Settings_Status>(L"clr-namespace:TrumoTQV.Views", L"TQV_Settings_Status"); }
  C_TQV_Settings_Status* page_ = nullptr;
};

TEST_F(StatusPageTest, StatusWordsPagingAndTabs) {
  SettingsStatusRecord record{};
  wcscpy(record.version, L"1.2.3");
  wcscpy(record.pendingText, L"4");
  const DWORD words[7] = {1, 2, 3, 0, 4, 1, 2};
  for (int i = 0; i < 7; ++i) record.status[i] = words[i];
  // A language change after loading does not change the words.
  ui_.Run([&] {
    XRPtr<IXRTextBlock> on;
    element_->FindName(L"TQV_LabelOnStat", &on);
    on->SetText(L"EIN");
  });
  Command(page_, kCmdSettingsStatus, &record);
  EXPECT_EQ(Get("TQV_OutputSWVersionStatus", "Text"), "1.2.3");
  EXPECT_EQ(Get("TQV_OutputVerdimarkStatus", "Text"), "ON");
  EXPECT_EQ(Get("TQV_OutputVKRStatus", "Text"), "OFF");
  EXPECT_EQ(Get("TQV_OutputRemoteDataTx", "Text"), "ERROR");
  EXPECT_EQ(Get("TQV_OutputVerdimarkATx", "Text"), "");
  EXPECT_EQ(Get("TQV_OutputVerdimarkBTx", "Text"), "");
  EXPECT_EQ(Get("TQV_OutputEventTx", "Text"), "ON");
  EXPECT_EQ(Get("TQV_OutputVerdimarkAArchiveDwnld", "Text"), "OFF");
  EXPECT_EQ(Get("TQV_OutputPendingTx", "Text"), "4");
  Command(page_, kCmdSettingsStatus, nullptr);
  Click("TQV_ArrowDown");
  Click("TQV_ArrowDown");
  EXPECT_EQ(page_->Page(), 1u);
  EXPECT_EQ(Get("TQV_CursorBtn", "Canvas.Top"), "196");
  EXPECT_EQ(Get("TQV_GridTextP1", "Visibility"), "Collapsed");
  EXPECT_EQ(Get("TQV_GridTextP2", "Visibility"), "Visible");
  record.status[0] = 2;
  Command(page_, kCmdSettingsStatus, &record);
  EXPECT_EQ(page_->Page(), 1u) << "a periodic record keeps the page";
  EXPECT_EQ(Get("TQV_OutputVerdimarkStatus", "Text"), "OFF");
  Click("TQV_ArrowUp");
  EXPECT_EQ(Get("TQV_CursorBtn", "Canvas.Top"), "0");
  EXPECT_EQ(Get("TQV_GridTextP1", "Visibility"), "Visible");

  Click("TQV_ButtonSettingsLeft2");
  EXPECT_TRUE(presenter_.Take(217).empty());
  Click("TQV_ButtonSettingsRight2");
  auto archive = presenter_.Take(FX_HMI_SHOW_SETTINGS_ARCHIVE);
  ASSERT_EQ(archive.size(), 1u);
  EXPECT_EQ(archive[0].value, 16u);
  presenter_.Clear();
  Command(page_, kCmdSettingsTabs, nullptr);  // refused: STATUS again, silently
  EXPECT_EQ(Get("TQV_ButtonSettingsCentral2", "IsChecked"), "True");
  EXPECT_EQ(Get("TQV_ButtonSettingsRight2", "IsChecked"), "False");
  ui_.Run([] {});
  EXPECT_TRUE(presenter_.Take(FX_HMI_SHOW_SETTINGS_ARCHIVE).empty());
}

}  // namespace

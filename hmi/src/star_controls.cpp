// The star and the star bar of the summary pages.
#include <hmi/star_controls.h>

#include <platform/format.h>

#include <cwchar>

namespace {

// The text of a percentage in the bar's buffer of ten characters.
constexpr size_t kPercentChars = 10;

}  // namespace

DWORD C_StarControl::OnLoaded(void*) {
  // The star shows what its document shows (empty) until its first state.
  Find(L"TQV_StarEmpty", m_empty);
  Find(L"TQV_StarHalfGrid", m_half);
  Find(L"TQV_StarTotalGrid", m_full);
  return 0;
}

// An unknown state stops in the debugger and is then drawn as empty, because the name keeps its
// first value. The false passed to GoToState switches without transitions.
DWORD C_StarControl::SetStarState(DWORD state) {
  const WCHAR* name = L"Empty";
  if (state == kStarHalf) {
    name = L"Half";
  } else if (state == kStarFull) {
    name = L"Full";
  } else if (state != kStarEmpty) {
    DebugBreak();
  }
  XRPtr<IXRCustomUserControlBase> base(PeekCustomUserControlBase());
  if (base) VisualStateManager::GoToState(base, name, false);
  return 0;
}

DWORD C_StarBarControl::OnLoaded(void*) {
  for (int i = 0; i < kStars; ++i) {
    WCHAR name[16];
    std::swprintf(name, 16, L"TQV_Star%d", i);
    m_stars[i] = Find(name, m_starElements[i]) ? C_StarControl::From(m_starElements[i]) : nullptr;
    if (m_stars[i] != nullptr) {
      // The bar loads the stars it finds, so their parts are looked up before SetRating uses them;
      // a star left null is skipped there.
      m_stars[i]->OnLoaded(nullptr);
    } else {
      DebugBreak();
    }
  }
  Find(L"TQV_TextPercent", m_textPercent);
  return 0;
}

// With halfStars 7, stars 1 to 3 are full (6 <= 7), star 4 is half (2 * 4 - 1 == 7) and a later
// one is empty. Values outside 1 to 10 empty the bar, and so does a negative score, which becomes
// a huge DWORD. A percent of 0 to 100 is printed, -1 gives no text, and other values keep "--".
DWORD C_StarBarControl::SetRating(DWORD halfStars, LONG percent) {
  const bool rated = halfStars >= 1 && halfStars <= 10;
  for (DWORD k = 1; k <= kStars; ++k) {
    DWORD state = kStarEmpty;
    if (rated && 2 * k <= halfStars) {
      state = kStarFull;
    } else if (rated && 2 * k - 1 == halfStars) {
      state = kStarHalf;
    }
    if (m_stars[k - 1] != nullptr) m_stars[k - 1]->SetStarState(state);
  }
  WCHAR text[kPercentChars] = L"--";
  if (percent >= 0 && percent <= 100) {
    if (FAILED(StringCchPrintfW(text, kPercentChars, L"%d %s", static_cast<int>(percent), L"%"))) text[0] = L'\0';
  } else if (percent == -1) {
    text[0] = L'\0';
  }
  if (m_textPercent) m_textPercent->SetText(text);
  return 0;
}

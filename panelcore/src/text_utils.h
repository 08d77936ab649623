// Small text routines shared by the settings, the subactivities and the
// model. Internal to Panelcore.
#pragma once

#include <string>
#include <vector>

namespace MMI {

// Pieces between separators; empty pieces count, an empty text is one
// empty piece.
std::vector<std::wstring> SplitText(const std::wstring& text, wchar_t separator);

}  // namespace MMI

// Rewrites the tau file of the device root given by HEADUNIT_ROOT with two
// alternating records until killed: the process the durability test kills
// in mid-write.
#include <transmission/time_history.h>

#include <cwchar>

int main() {
  TauParameterRecord records[2]{};
  const wchar_t* values[2][TAU_ENTRIES] = {{L"12", L"14.9;11.7;9.2", L"1;1;1"}, {L"6", L"8.1;5.0", L"0;1"}};
  for (int r = 0; r < 2; ++r) {
    for (size_t i = 0; i < TAU_ENTRIES; ++i) std::wcscpy(records[r].entries[i].value, values[r][i]);
  }
  for (unsigned n = 0;; ++n) (void)WriteTauFile(records[n % 2]);
}

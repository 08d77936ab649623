// TQV_Pelmaris: the program's entry point hands over to WinMain.
#include <tqv/main_application.h>

int main() { return WinMain(GetModuleHandle(static_cast<LPCWSTR>(nullptr)), nullptr, nullptr, SW_SHOW); }

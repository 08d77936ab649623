// Texts of the CAN model: its debug lines and the texts of its last-error
// codes, copied exactly.
#pragma once

#include <platform/types.h>

namespace can_texts {

inline constexpr wchar_t kAddMailboxFailed[] =
    L"(CANModule) ERROR - An error occurred trying to add a message to the mailbox. Returned error from driver is "
    L"%d.\r\n";

// The named event of the driver identification.
inline constexpr wchar_t kDriverIdEvent[] = L"__DRIVERIDCARDEVENT__";

struct ErrorText {
  DWORD code;
  const wchar_t* text;
};

inline constexpr ErrorText kErrorTexts[] = {
    {1174, L"No errors condition detected"},
    {1175, L"CAN Message containing"},
    {1178, L"NULL pointer received for the Main configuration to be used"},
    {1179, L"Main configuration processing failed"},
    {1180, L"Main configuration processing resulted in no threads to be started"},
    {1181, L"Creation of the utility class for the CAN configuration failed"},
    {1182, L"Event creation failed"},
    {1183, L"Input parameter of the main thread is NULL"},
    {1184, L"Low Speed Bus Thread creation failed"},
    {1185, L"High Speed 1 Bus Thread creation failed"},
    {1186, L"High Speed 2 Bus Thread creation failed"},
    {1187, L"CAN Bus Writer Thread creation failed"},
    {1188, L"Key Notifier Thread creation failed"},
    {1189, L"WAIT_FAILED has been returned while waiting for the thread termination"},
    {1190, L"WAIT_TIMEOUT has been returned while waiting for the thread termination"},
    {1191, L"Internal message buffers initialization failed"},
    {1192, L"Invalid input pointer passed for signals AND messages"},
    {1193, L"Unexpected code has been returned while waiting for thread termination"},
    {1194, L"Invalid input pointer passed to the API"},
    {1196, L"Last call to the API failed since the CAN Module is not initializedI"},
    {1197, L"Key Signal has been already declared"},
    {1198, L"Key Signal ID received is not valid, no information available"},
    {1199, L"WaitForMultipleObjects failed"},
};

inline constexpr wchar_t kUnknownError[] = L"Unknown error code";

}  // namespace can_texts

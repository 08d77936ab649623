// Texts of the CAN model: its debug lines and the texts of its last-error
// codes, copied exactly.
#pragma once

#include <platform/types.h>

namespace can_texts {

inline constexpr wchar_t kAddMailboxFailed[] =
    L"(CANModule) ERROR - An error occurred trying to add a message to the mailbox. Returned error from driver is "
    L"%d.\r\n";

// The named events of the notifiers and the reader.
inline constexpr wchar_t kDriverIdEvent[] = L"__DRIVERIDCARDEVENT__";
inline constexpr wchar_t kKeyOnEvent[] = L"__KEYON_EVENT__";
inline constexpr wchar_t kKeyOffEvent[] = L"__KEYOFF_EVENT__";
inline constexpr wchar_t kCardInsertedEvent[] = L"__DRVR_CARD_INSERTED_EVENT__";
inline constexpr wchar_t kCardNotInsertedEvent[] = L"__DRVR_CARD_NOT_INSERTED_EVENT__";

// The bus readers' line for a time-out or a failed wait, by bus index.
inline constexpr const wchar_t* kReaderWaitLines[] = {
    L"(CANModule) ERROR - High Speed 1 Thread - Timeout condition or an error occurred for this thread while "
    L"waiting on the registered messages.\r\n",
    L"(CANModule) ERROR - High Speed 2 Thread - Timeout condition or an error occurred for this thread while "
    L"waiting on the registered messages.\r\n",
    L"(CANModule) ERROR - Low Speed Thread - Timeout condition or an error occurred for this thread while waiting "
    L"on the registered messages.\r\n",
};

// The writer's failed sends, by bus index, and its mailbox lines.
inline constexpr const wchar_t* kSendFailedLines[] = {
    L"(CANModule) ERROR - An error occurred while sending message over channel HS 1\r\n",
    L"(CANModule) ERROR - An error occurred while sending message over channel HS 2\r\n",
    L"(CANModule) ERROR - An error occurred while sending message over channel LS\r\n",
};
inline constexpr wchar_t kWriteFailed[] =
    L"(CANModule) ERROR - Cannot write data into message buffer using size %d. Amount of written bytes is %d\r\n";
inline constexpr wchar_t kEnableFailed[] = L"(CANModule) ERROR - Cannot enable message transmission...\r\n";
inline constexpr wchar_t kDisableFailed[] = L"(CANModule) ERROR - Cannot disable message transmission...\r\n";

// The date-time notifier.
inline constexpr wchar_t kDateTimeNoArgument[] =
    L"(CANModule) ERROR - DateTime daemon thread is not running anymore, as the input argument is NULL.\r\n";
inline constexpr wchar_t kDateTimeNotDeclared[] =
    L"(CANModule) ERROR - DateTime daemon thread is not running anymore, as the DT Signal has not been "
    L"declared.\r\n";
inline constexpr wchar_t kDateTimeEmptyList[] =
    L"(CANModule) ERROR - DateTime daemon thread is not running anymore, as the sampling list is empty.\r\n";
inline constexpr wchar_t kOdometerFirstValue[] =
    L"<<<<<<<<<<<<<<<<<< ODOMETER ACQUIRED VALUE %d m >>>>>>>>>>>>>>>>>>\r\n";
inline constexpr wchar_t kFuelFirstValue[] =
    L"<<<<<<<<<<<<<<<<<< RAW FUEL LEVEL ACQUIRED VALUE %d >>>>>>>>>>>>>>>>>>\r\n";

// A thread that did not stop in time, by bus index for the readers.
inline constexpr const wchar_t* kReaderStopFailedLines[] = {
    L"(CAN Module) ERROR - An error occurred while stopping the High Speed Bus 1 Daemon Thread.\r\n",
    L"(CAN Module) ERROR - An error occurred while stopping the High Speed Bus 2 Daemon Thread.\r\n",
    L"(CAN Module) ERROR - An error occurred while stopping the Low Speed Daemon Thread.\r\n",
};
inline constexpr wchar_t kWriterStopFailed[] =
    L"(CAN Module) ERROR - An error occurred while stopping the Writer Thread.\r\n";
inline constexpr wchar_t kKeyNotifierStopFailed[] =
    L"(CAN Module) ERROR - An error occurred while stopping the Key Notifier Thread.\r\n";
inline constexpr wchar_t kCardNotifierStopFailed[] =
    L"(CAN Module) ERROR - An error occurred while stopping the Driver Card Notifier Thread.\r\n";
inline constexpr wchar_t kDateTimeStopFailed[] =
    L"(CAN Module) ERROR - An error occurred while stopping the DateTime Notifier Thread.\r\n";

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

// Texts of the CAN model: its debug lines and the texts of its last-error
// codes, copied exactly.
#pragma once

#include <platform/types.h>

namespace can_texts {

// OutputDebugStringW adds no line end, so the debug lines carry their own. The code is printed as
// a signed number: a driver result of 0xFFFFFFFF shows as -1.
inline constexpr wchar_t kAddMailboxFailed[] =
    L"(CANModule) ERROR - An error occurred trying to add a message to the mailbox. Returned error from driver is "
    L"%d.\r\n";

// The named events of the notifiers and the reader.
inline constexpr wchar_t kDriverIdEvent[] = L"__DRIVERIDCARDEVENT__";
// Windows finds a named event by its exact, case-sensitive name. CCANPresenter creates or opens
// this one when its event thread starts, and whoever signals it must use the same text to reach
// the same object.
inline constexpr wchar_t kKeyOnEvent[] = L"__KEYON_EVENT__";
// Key-on and key-off are separate events because an event carries no data: the presenter's thread
// learns which change happened from the index of the handle that woke it.
inline constexpr wchar_t kKeyOffEvent[] = L"__KEYOFF_EVENT__";
// Created when the driver card signal is registered, not at each start like the key events, and
// left open by the presenter's stop.
inline constexpr wchar_t kCardInsertedEvent[] = L"__DRVR_CARD_INSERTED_EVENT__";
// Needed together with the inserted event: the presenter closes that one again if this one cannot
// be created.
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
// Needs two integers, the requested size first and the written count second. For 8 and 4 the line
// reads "using size 8. Amount of written bytes is 4".
inline constexpr wchar_t kWriteFailed[] =
    L"(CANModule) ERROR - Cannot write data into message buffer using size %d. Amount of written bytes is %d\r\n";
// Has no placeholder, so it can go to OutputDebugStringW without formatting, as can its
// counterpart for disabling.
inline constexpr wchar_t kEnableFailed[] = L"(CANModule) ERROR - Cannot enable message transmission...\r\n";
inline constexpr wchar_t kDisableFailed[] = L"(CANModule) ERROR - Cannot disable message transmission...\r\n";

// The date-time notifier.
inline constexpr wchar_t kDateTimeNoArgument[] =
    L"(CANModule) ERROR - DateTime daemon thread is not running anymore, as the input argument is NULL.\r\n";
// Kept apart from the NULL argument and empty list texts, so the log shows which condition ended
// the thread.
inline constexpr wchar_t kDateTimeNotDeclared[] =
    L"(CANModule) ERROR - DateTime daemon thread is not running anymore, as the DT Signal has not been "
    L"declared.\r\n";
inline constexpr wchar_t kDateTimeEmptyList[] =
    L"(CANModule) ERROR - DateTime daemon thread is not running anymore, as the sampling list is empty.\r\n";
// The unit is part of the text, so the value must already be in metres. %d needs an integer: a
// double, the type the presenter uses for odometry, has to be converted before it is passed.
inline constexpr wchar_t kOdometerFirstValue[] =
    L"<<<<<<<<<<<<<<<<<< ODOMETER ACQUIRED VALUE %d m >>>>>>>>>>>>>>>>>>\r\n";
// Prints an integer without a unit, as the text announces the raw level and not a converted one.
inline constexpr wchar_t kFuelFirstValue[] =
    L"<<<<<<<<<<<<<<<<<< RAW FUEL LEVEL ACQUIRED VALUE %d >>>>>>>>>>>>>>>>>>\r\n";

// A thread that did not stop in time, by thread index (CAN_THREAD_*).
inline constexpr const wchar_t* kStopFailedLines[] = {
    L"(CAN Module) ERROR - An error occurred while stopping the Low Speed Daemon Thread.\r\n",
    L"(CAN Module) ERROR - An error occurred while stopping the High Speed Bus 1 Daemon Thread.\r\n",
    L"(CAN Module) ERROR - An error occurred while stopping the High Speed Bus 2 Daemon Thread.\r\n",
    L"(CAN Module) ERROR - An error occurred while stopping the Writer Thread.\r\n",
    L"(CAN Module) ERROR - An error occurred while stopping the Key Notifier Thread.\r\n",
    L"(CAN Module) ERROR - An error occurred while stopping the Driver Card Notifier Thread.\r\n",
    L"(CAN Module) ERROR - An error occurred while stopping the DateTime Notifier Thread.\r\n",
    L"(CAN Module) ERROR - An error occurred while stopping the Instrument Cluster Popup Manager thread\r\n",
    L"(CAN Module) ERROR - An error occurred while stopping the Instrument Cluster Popup Sender thread\r\n",
    L"(CAN Module) ERROR - An error occurred while stopping the Instrument Cluster Popup Receiver thread\r\n",
};

// A popup thread that could not be created.
inline constexpr wchar_t kPopupReceiverStartFailed[] =
    L"(CAN Module) ERROR - An error occurred while starting Instrument Cluster Popup Receiver\r\n";
inline constexpr wchar_t kPopupSenderStartFailed[] =
    L"(CAN Module) ERROR - An error occurred while starting Instrument Cluster Popup Sender\r\n";
inline constexpr wchar_t kPopupManagerStartFailed[] =
    L"(CAN Module) ERROR - An error occurred while starting Instrument Cluster Popup Manager\r\n";

// The outcome events of the popups (IC_OUTCOME_* order).
inline constexpr LPCWSTR kPopupOutcomeEvents[] = {
    L"DAVE.Popup.ShownOnICluster",
    L"DAVE.Popup.HiddenOnICluster",
    L"DAVE.Popup.FailedVizReqOnICluster",
};

// The popup manager.
inline constexpr wchar_t kPopupManagerNoFrame[] =
    L"(CANModule) ERROR - Cannot get enough memory to create a CPB_ICPT_ISC1_CANFrame class instance. Popup "
    L"manager thread cannot be started...\r\n";
inline constexpr wchar_t kPopupFreeSlot[] = L"(CANModule) INFO - Found an available slot for the new popup...\r\n";
inline constexpr wchar_t kPopupReuseSlot[] = L"(CANModule) INFO - Mapped an existing slot for the new popup...\r\n";
// The # is literal: a scenario of 3 is written as "#3". The same holds for the other popup lines
// that put # before %d.
inline constexpr wchar_t kPopupScenarioIs[] = L"(CANModule) INFO - Scenario is #%d\r\n";
inline constexpr wchar_t kPopupIntoNewPopup[] = L"(CANModule) INFO - Into ICPS_NOTMAPPED_NEWPOPUP\r\n";
inline constexpr wchar_t kPopupIntoOvertaking[] = L"(CANModule) INFO - Into ICPS_NOTMAPPED_NEWPOPUP_OVERTAKING\r\n";
inline constexpr wchar_t kPopupNotCurrentShown[] = L"(CANModule) INFO - Not the current shown event ID...\r\n";
inline constexpr wchar_t kPopupElseBranch[] = L"(CANModule) INFO - Fallen into else branch\r\n";
inline constexpr wchar_t kPopupMappingCreatedTo[] = L"(CANModule) INFO - Mapping created to %d\r\n";
// Takes three integers in the order popup id, token, scenario. For 12, 7 and 2 the line ends
// "popup id 12 with token 7 is SCENARIO#2". Nothing checks the order, so swapped arguments would
// give a believable but false line.
inline constexpr wchar_t kPopupDetectedScenario[] =
    L"(CANModule) INFO - Detected scenario for popup id %d with token %d is SCENARIO#%d\r\n";
inline constexpr wchar_t kPopupNotMapped[] = L"(CANModule) INFO - This is a not mapped Instrument Cluster Popup\r\n";
// In Microsoft's wide-character formatting %S stands for a narrow char string, while %s is the
// wide one. Passing a wchar_t text here would garble the output. The slot number comes first.
inline constexpr wchar_t kPopupProgramming[] = L"(CANModule) INFO - Programming textslot #%d to %S\r\n";
inline constexpr wchar_t kPopupProgramPayloadFailed[] =
    L"(CANModule) ERROR - An error occurred while generating the payload of the PB_ICPT_ISC1 CAN message\r\n";
// Reports a refusal at the queue and carries its code, while the next text is for an error during
// sending and has no value to fill in.
inline constexpr wchar_t kPopupNotEnqueued[] =
    L"(CANModule) ERROR - Message has not been enqueued for transmission. Returned code is %d\r\n";
inline constexpr wchar_t kPopupProgramSendFailed[] =
    L"(CANModule) ERROR - Encountered an error while sending the PB_ICPT_ISC1 message...\r\n";
// Popup first, text slot second, the same order as in the line for a mapping already present. For
// popup 5 in slot 2 both name 5 before 2, so the two lines can share one argument list.
inline constexpr wchar_t kPopupMappingCreated[] =
    L"(CANModule) INFO - Mapping created for the popup %d, assigned textslot is %d...\r\n";
inline constexpr wchar_t kPopupMappingPresent[] =
    L"(CANModule) INFO - Mapping was already present for the popup %d, assigned textslot is %d...\r\n";
inline constexpr wchar_t kPopupCannotProcess[] =
    L"(CANModule) ERROR - PB_ICPT_ISC1 - Cannot process the incoming request due to a previous error sending "
    L"message...\r\n";
inline constexpr wchar_t kPopupRejected[] =
    L"(CANModule) ERROR - Message has not been accepted for delivery or cannot map to an IC Popup expected "
    L"scenario\r\n";
inline constexpr wchar_t kPopupContextCleanup[] = L"(CANModule) INFO - IC Context cleanup performed...\r\n";
inline constexpr wchar_t kPopupK15Off[] =
    L"(CANModule) INFO - K150FF Condition detected - IC Manager context restored and TX report list "
    L"cleared...\r\n";
inline constexpr wchar_t kPopupReportNoModel[] =
    L"(CANModule) ERROR - Invalid input pointer passed to GetTransmissionReportForTextSlotProgramming API\r\n";

// The popup sender.
inline constexpr wchar_t kPopupSenderNoFrame[] =
    L"(CANModule) ERROR - Cannot get enough memory to create a CICRW_ISC1_CANFrame class instance. Popup sender "
    L"thread cannot be started...\r\n";
// The overtaking case has three lines: the reset message went out, it could not be sent, or it was
// not accepted into the queue. The last one alone takes an argument, the returned code.
inline constexpr wchar_t kOvertakingHandled[] =
    L"(CANModule) INFO - Overtaking scenario handled...reset message sent for previous popup\r\n";
inline constexpr wchar_t kOvertakingNotHandled[] =
    L"(CANModule) INFO - Overtaking scenario NOT handled as reset message cannot be sent\r\n";
inline constexpr wchar_t kOvertakingNotEnqueued[] =
    L"(CANModule) ERROR - Reset Message for Overtaking scenario has not been enqueued for transmission. Returned "
    L"code is %d\r\n";
inline constexpr wchar_t kShowPayloadFailed[] =
    L"(CANModule) ERROR - An error occurred while generating the payload of the ICRW_ISC1 CAN message\r\n";
// The part in parentheses is literal text, not a condition that is evaluated. It sets this success
// and failure pair apart from the two plain restore lines below, which are otherwise worded alike.
inline constexpr wchar_t kRestoreOnRequestSent[] =
    L"(CANModule) INFO - ICRW_ISC1 (FAILED_VIZ || POPUP_HIDE) - Message to restore the Instrument Cluster Display "
    L"has been sent successfully\r\n";
inline constexpr wchar_t kRestoreOnRequestFailed[] =
    L"(CANModule) ERROR - ICRW_ISC1 (FAILED_VIZ || POPUP_HIDE) - Cannot send the message to restore the Instrument "
    L"Cluster Display\r\n";
inline constexpr wchar_t kRestoreSent[] =
    L"(CANModule) INFO - ICRW_ISC1 - Message to restore the Instrument Cluster Display has been sent "
    L"successfully\r\n";
inline constexpr wchar_t kRestoreFailed[] =
    L"(CANModule) ERROR - ICRW_ISC1 - Cannot send the message to restore the Instrument Cluster Display\r\n";

// The popup receiver.
inline constexpr wchar_t kPopupReceiverNoFrame[] =
    L"(CANModule) ERROR - Cannot get enough memory to create a CPB_ICS_CANFrame class instance. Popup receiver "
    L"thread cannot be started...\r\n";
// The indicator index comes before the popup index, an order the acknowledgement lines below keep
// too.
inline constexpr wchar_t kWaitingForAck[] =
    L"(CANModule) INFO - Waiting for the indicator index #%d and the popup index #%d\r\n";
inline constexpr wchar_t kPbIcParseFailed[] = L"(CANModule) ERROR - Parsing of the PB_IC CAN message failed\r\n";
// Needs five integers in the order of the labels. The adjacent literals are joined by the compiler
// into one format, so the fifth placeholder, on the second source line, belongs to the same call.
inline constexpr wchar_t kPbIcValues[] =
    L"(CANModule) INFO - Detected values are: IndIndex #%d IndActvStat #%d PopupIndex #%d PopupActvStat #%d "
    L"PopupAckStat #%d\r\n";
// The four integers are two pairs, each with the received value before the expected one: 3, 3, 1,
// 1 prints indicator (Rcvd 3, Exp 3) and popup (Rcvd 1, Exp 1). The refusal line takes the same
// list.
inline constexpr wchar_t kPopupShownOnCluster[] =
    L"(CANModule) INFO - New popup shown on IC -> Indicator Index (Rcvd %d, Exp %d), Popup Index (Rcvd %d, Exp "
    L"%d)\r\n";
inline constexpr wchar_t kPopupRefusedByCluster[] =
    L"(CANModule) INFO - New popup has not been shown on IC (Viz Failed as IC refused the request) -> Indicator "
    L"Index (Rcvd %d, Exp %d), Popup Index (Rcvd %d, Exp %d)\r\n";
// One differing pair is enough for this text: with 4, 3, 1, 1 the indicator differs while the
// popup index agrees. Both pairs are printed so that the reader can see which one it was.
inline constexpr wchar_t kAckForOtherIndexes[] =
    L"(CANModule) WARNING - Received an ACK message for a different Indicator Index (Rcvd %d, Exp %d) or Popup "
    L"Index (Rcvd %d, Exp %d)...\r\n";
// Has no placeholders, unlike the acknowledgement lines, since without an answer there are no
// received indexes to show.
inline constexpr wchar_t kCommunicationMissing[] =
    L"(CANModule) INFO - Communication missing on the IC side, popup has not been shown on IC\r\n";

// Pairs a last-error code with its text. The pointers lead to string literals, which live as long
// as the program, so a text can be handed out without copying and must never be freed or written
// to.
struct ErrorText {
  // A DWORD like the value CCANPresenter reads from GetLastError, so the two compare without a
  // conversion.
  DWORD code;
  const wchar_t* text;
};

// The codes rise but have gaps (1176, 1177 and 1195 are absent), so a position cannot be worked
// out from a code: 1178 sits at index 2, not at 1178 - 1174 = 4. A lookup has to compare the code
// field. A new entry needs a code not yet in the table, or a search from the front would stop at
// the older one.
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

// Meant for a code without an entry above, such as 1195. Like the table's texts it has no line
// end, which suits a text placed inside another line, as Configure does with GetErrorText and
// WriteLine.
inline constexpr wchar_t kUnknownError[] = L"Unknown error code";

}  // namespace can_texts

// CANModel: the data-acquisition module's model of the vehicle buses. The
// CAN presenter creates the one model, configures it with the CAN manager
// setting (function 11), registers the custom signals other modules need
// (ignition K15, odometry, fuel level, vehicle speed, cluster acknowledge,
// driver card, driver identification, date and time) and reads them through
// the getters. Configuration turns the setting into driver mailboxes, one
// message list and one message-buffer map per bus and the transmit map.
//
// Once configured, the model runs up to ten threads: one reader per
// configured bus stores every received message in its buffer and feeds the
// custom-signal records; the writer sends what the transmit service queued;
// the key, driver-card and date-time notifiers turn records into named
// events and engineering values; the instrument-cluster popup manager,
// sender and receiver program the cluster's text slots, show popups there
// and report each outcome through the "DAVE.Popup." events. The signal
// value service (the CAN half of function 0) decodes values from the stored
// messages for any caller.
//
// Threads: construction, configuration, registration, the thread starts and
// stops and destruction run on the presenter's thread; afterwards the
// getters, the value service, the transmit service and the popup requests
// run on any caller's thread under the record, bus, writer and popup locks,
// the lists and maps are only read, and the message buffers change only
// under their bus lock. Lock order: a bus lock before a custom-signal lock;
// the popup request lock before the popup sender lock before the cluster
// acknowledge lock; the popup request lock before the writer's request lock
// before its report lock.
#pragma once

#include <acquisition/can_codec.h>
#include <acquisition/can_driver_binding.h>
#include <acquisition/can_hash_list.h>

#include <platform/win32.h>
#include <tqv/config_records.h>
#include <tqv/ids.h>
#include <tqv/shared_types.h>

#include <atomic>
#include <map>
#include <memory>
#include <vector>

class CANModel;
class CPB_ICPT_ISC1_CANFrame;
class CICRW_ISC1_CANFrame;

// Bus index inside the model (message lists, custom signals, transmit map).
inline constexpr DWORD CAN_BUS_HS1 = 0;
inline constexpr DWORD CAN_BUS_HS2 = 1;
inline constexpr DWORD CAN_BUS_LS = 2;
inline constexpr DWORD CAN_BUS_NONE = 3;
inline constexpr DWORD CAN_BUS_COUNT = 3;
// No mailbox, no message identifier.
inline constexpr DWORD CAN_NO_MAILBOX = 0x80000002u;

// The three numberings of a bus, each where its users keep it: the signal
// table's busType (1 high-speed 1, 2 high-speed 2, 3 low-speed), the model's
// bus index (above), the answer of SelectBusOfSignal (1 low-speed, 2
// high-speed 1, 3 high-speed 2, 0 none) and the bus argument of
// GetSignalDescription (0 low-speed, 1 high-speed 1, 2 high-speed 2).
enum class CanBusNumbering { BusType, BusIndex, Selection, DescriptionBus };
// A bus's number in another numbering; a value naming no bus gives that
// numbering's "none" (busType 0, index 3, selection 0, description bus 3).
DWORD ConvertCanBus(DWORD value, CanBusNumbering from, CanBusNumbering to);

// WriterBusSet: which channels the writer opens.
inline constexpr DWORD CAN_WRITER_NONE = 0;
inline constexpr DWORD CAN_WRITER_LS = 1;
inline constexpr DWORD CAN_WRITER_HS = 2;
inline constexpr DWORD CAN_WRITER_BOTH = 3;

// Transmit data slots: 0 to 31 of 8 bytes (type 1), 32 to 34 of 255 (type 2).
inline constexpr DWORD CAN_TX_SLOT_COUNT = 35;
inline constexpr DWORD CAN_TX_SLOT_NONE = 35;
inline constexpr DWORD CAN_TX_SLOT_SMALL = 1;
inline constexpr DWORD CAN_TX_SLOT_LARGE = 2;

// High-speed bus 1 modes of a transmission.
inline constexpr DWORD CAN_HS1_SEND = 1;           // a J1939 send
inline constexpr DWORD CAN_HS1_WRITE = 2;          // write the transmit mailbox
inline constexpr DWORD CAN_HS1_WRITE_ENABLE = 3;   // write it, switch its transmission on
inline constexpr DWORD CAN_HS1_WRITE_DISABLE = 4;  // write it, wait, switch its transmission off

// Answers of CANModel::QueueTransmitRequest.
inline constexpr DWORD CAN_QUEUE_REFUSED = 0;        // no data, zero length or no free data slot
inline constexpr DWORD CAN_QUEUE_QUEUED = 1;
inline constexpr DWORD CAN_QUEUE_TOO_LONG = 2;       // above 255 bytes
inline constexpr DWORD CAN_QUEUE_UNKNOWN = 3;        // no usable OUT message of that number
inline constexpr DWORD CAN_QUEUE_ABOVE_MESSAGE = 4;  // longer than the message (or than a raw frame)

// Status of a transmission: the answer of CANModel::GetTransmissionReport.
inline constexpr DWORD CAN_TX_NO_REPORT = 1;
inline constexpr DWORD CAN_TX_QUEUED = 2;
inline constexpr DWORD CAN_TX_SENT = 3;
inline constexpr DWORD CAN_TX_FAILED = 4;

// One queued CAN transmission; in memory only.
struct _tagCANSendItemStruct {
  DWORD signalId;      // the OUT message number
  DWORD canId;         // parameter group (J1939) or CAN identifier (raw frame)
  DWORD dataSize;
  DWORD sendDelay;     // ms slept before the send
  DWORD dataSlot;
  DWORD requestId;     // key of the transmission report
  DWORD status;        // CAN_TX_QUEUED, CAN_TX_SENT, CAN_TX_FAILED
  DWORD dataSlotType;
  DWORD hs1Mode;       // CAN_HS1_*
  DWORD txMailbox;     // CAN_NO_MAILBOX for none
  DWORD disableDelay;  // ms between the write and switching off (mode 4)
  DWORD sendTime;      // tick when the driver accepted it
  DWORD queueTime;     // tick when it was queued
  DWORD bus;           // model bus index
  BYTE* data;          // the data slot's buffer
};
// Request identifier -> a copy of the request with its final status.
using TransmissionReportList = std::map<DWORD, _tagCANSendItemStruct>;

// The record of CANModel::GetOdometryAndFuelLevel.
struct CanOdometryFuelLevel {
  double odometry;
  DWORD odometryValid;
  double fuelLevel;
  DWORD fuelLevelValid;
};

// One bus reader's parameters, filled by signal registration and the thread
// start before the reader runs.
struct ReaderThreadParams {
  // Writes the mailboxes of a copy of the list's message map into out;
  // false for an empty map or an array too small.
  using CopyIdentifiersFn = bool (*)(const CCANHsHashListBase* list, DWORD* out, DWORD capacity);

  CANModel* model = nullptr;  // the owner, set at construction
  const CCANHsHashListBase* messageList = nullptr;
  // The reader's channel: the dircan descriptor on the low-speed bus; a
  // high-speed reader keeps its j1939api handle in w0.
  DircanChannel channel{0, 0};
  std::atomic<DWORD> running{0};
  std::atomic<DWORD> stopped{0};
  std::atomic<DWORD> started{0};
  DWORD k15OnBus = 0;
  DWORD dateTimeOnBus = 0;
  DWORD driverCardOnBus = 0;
  DWORD odometryOnBus = 0;
  DWORD fuelLevelOnBus = 0;
  DWORD vehicleSpeedOnBus = 0;
  DWORD icAcknowledgeOnBus = 0;
  DWORD driverIdOnBus = 0;
  DWORD driverIdMailbox = 0;
  HANDLE driverIdEvent = nullptr;  // "__DRIVERIDCARDEVENT__"
  CopyIdentifiersFn copyIdentifiers = nullptr;
};

// The identifier-copy function of every bus.
bool CopyMessageIdentifiers(const CCANHsHashListBase* list, DWORD* out, DWORD capacity);

// A lock the model creates when its Part says so and deletes with the model.
class CanModelLock {
 public:
  CanModelLock() = default;
  ~CanModelLock() { Delete(); }
  CanModelLock(const CanModelLock&) = delete;
  CanModelLock& operator=(const CanModelLock&) = delete;
  void Create();
  void Delete();
  bool Exists() const { return created_; }
  void Enter();
  void Leave();
  // Runs f under the lock when the lock exists, else without it.
  template <class F>
  auto With(F&& f) -> decltype(f()) {
    struct Hold {
      CanModelLock* lock;
      ~Hold() {
        if (lock) lock->Leave();
      }
    } hold{created_ ? this : nullptr};
    if (hold.lock) Enter();
    return f();
  }

 private:
  CRITICAL_SECTION cs_{};
  bool created_ = false;
};

// One message of a bus: its buffer, filled by the bus reader.
struct BusMessageEntry {
  DWORD messageLength = 0;
  DWORD received = 0;
  std::unique_ptr<BYTE[]> buffer;
};
using BusMessageMap = std::map<DWORD, BusMessageEntry>;  // mailbox -> entry

// One OUT message: where and how long it is sent.
struct TransmitMessageEntry {
  DWORD msgid = 0;
  DWORD busIndex = CAN_BUS_NONE;
  DWORD msgLength = 0;
  std::unique_ptr<BYTE[]> buffer;
  // Its buffer could not be allocated: the transmit service refuses it.
  bool unusable = false;
};
using TransmitMessageMap = std::map<DWORD, TransmitMessageEntry>;  // message number -> entry

// The common head of the custom-signal records.
struct CustomSignalRecord {
  BitFieldDescriptor descriptor{};
  double factor = 0;
  double offset = 0;
  DWORD mailbox = CAN_NO_MAILBOX;
  DWORD busIndex = CAN_BUS_NONE;
  WORD messageLength = 0;
  std::unique_ptr<BYTE[]> buffer;  // copy of the last message
  DWORD registered = 0;
  CanModelLock lock;  // not for the cluster acknowledge
};

// K15 and the driver card: a notifier watches them.
struct NotifiedSignalRecord : CustomSignalRecord {
  HANDLE stopEvent = nullptr;
  HANDLE dataEvent = nullptr;
  HANDLE onEvent = nullptr;   // "__KEYON_EVENT__" / "__DRVR_CARD_INSERTED_EVENT__"
  HANDLE offEvent = nullptr;  // "__KEYOFF_EVENT__" / "__DRVR_CARD_NOT_INSERTED_EVENT__"
  HANDLE thread = nullptr;
  std::atomic<DWORD> running{0};
  std::atomic<DWORD> stopped{0};
  BYTE state = 0;  // K15: 0 off, 1 on, 2 undetermined; card: 0, 1, 3 undetermined
};

struct DateTimeSignalRecord : CustomSignalRecord {
  SYSTEMTIME value{};
  HANDLE events[5] = {};  // stop, date-time, odometry, fuel-level and speed data
  HANDLE thread = nullptr;
  std::atomic<DWORD> running{0};
  std::atomic<DWORD> stopped{0};
  DWORD previousReception = 0;  // ticks of the two latest date-time receptions
  DWORD lastReception = 0;
  DWORD received = 0;  // set with the first decoded date, under the lock
};
// Indexes of the date-time record's events.
inline constexpr size_t CAN_DT_STOP = 0;
inline constexpr size_t CAN_DT_DATETIME = 1;
inline constexpr size_t CAN_DT_ODOMETRY = 2;
inline constexpr size_t CAN_DT_FUEL = 3;
inline constexpr size_t CAN_DT_SPEED = 4;

struct OdometrySignalRecord : CustomSignalRecord {
  DWORD raw = 0;
  double value = 0;
  DWORD valid = 0;
};

struct FuelLevelSignalRecord : CustomSignalRecord {
  double value = 0;
  DWORD valid = 0;
};

struct VehicleSpeedSignalRecord : CustomSignalRecord {
  double value = 0;
  DWORD raw = 0;
};

// The cluster acknowledge's lock exists from the model's construction, so
// the reader copies under it whether or not the popup receiver runs; its
// data event is the popup receiver's, set and cleared under that lock.
struct ICAcknowledgeSignalRecord : CustomSignalRecord {
  HANDLE dataEvent = nullptr;
};

// The writer's thread and events.
struct WriterThreadData {
  HANDLE stopEvent = nullptr;
  HANDLE requestEvent = nullptr;  // signalled by the transmit service
  HANDLE thread = nullptr;
  std::atomic<DWORD> running{0};
  std::atomic<DWORD> stopped{0};
};

// Events of the popup threads, in the order each thread waits on them.
enum : size_t {
  IC_MANAGER_STOP,
  IC_MANAGER_REQUEST,        // function 122
  IC_MANAGER_SHOW_FAILED,    // the sender; data: token
  IC_MANAGER_NOT_SHOWN,      // the receiver; data: token
  IC_MANAGER_SHOWN,          // the receiver
  IC_MANAGER_DISPLAY_ENDED,  // the sender; data: token
  IC_MANAGER_K15_OFF,        // the key notifier
  IC_MANAGER_EVENTS
};
enum : size_t { IC_SENDER_STOP, IC_SENDER_SHOW, IC_SENDER_RESTORE, IC_SENDER_SPARE1, IC_SENDER_SPARE2, IC_SENDER_EVENTS };
enum : size_t {
  IC_RECEIVER_STOP,
  IC_RECEIVER_WAIT_ACK,     // the sender, before each show (data: its show number)
  IC_RECEIVER_END_OF_WAIT,  // the sender, after the restore (data: its show number)
  IC_RECEIVER_PB_IC,        // the bus reader, when the PB_IC bytes change
  IC_RECEIVER_EVENTS
};
// The named outcome events, each carrying the popup's token as event data.
enum : size_t { IC_OUTCOME_SHOWN, IC_OUTCOME_HIDDEN, IC_OUTCOME_FAILED, IC_OUTCOME_EVENTS };

// One popup thread: its events (read by the other popup threads at any
// time, so atomic), handle and flags.
template <size_t N>
struct PopupThreadData {
  std::atomic<HANDLE> events[N]{};
  HANDLE thread = nullptr;
  std::atomic<DWORD> running{0};
  std::atomic<DWORD> stopped{0};
  CANModel* model = nullptr;
};
struct ICPopupManagerData : PopupThreadData<IC_MANAGER_EVENTS> {
  std::atomic<HANDLE> outcomes[IC_OUTCOME_EVENTS]{};
};
using ICPopupSenderData = PopupThreadData<IC_SENDER_EVENTS>;
using ICPopupReceiverData = PopupThreadData<IC_RECEIVER_EVENTS>;

// The model's threads, numbered in their stop order.
enum : DWORD {
  CAN_THREAD_LS_READER,
  CAN_THREAD_HS1_READER,
  CAN_THREAD_HS2_READER,
  CAN_THREAD_WRITER,
  CAN_THREAD_KEY_NOTIFIER,
  CAN_THREAD_CARD_NOTIFIER,
  CAN_THREAD_DATETIME_NOTIFIER,
  CAN_THREAD_POPUP_MANAGER,
  CAN_THREAD_POPUP_SENDER,
  CAN_THREAD_POPUP_RECEIVER,
  CAN_THREAD_COUNT
};

// Creates the model's threads and events: the platform's CreateThread and
// CreateEvent. A test puts its own creator in place to make a creation
// fail or to hold a thread back.
class CanObjectCreator {
 public:
  virtual ~CanObjectCreator() = default;
  virtual HANDLE NewThread(LPTHREAD_START_ROUTINE procedure, LPVOID argument, DWORD flags);
  // An auto-reset event, not signalled; a named one is created or opened.
  virtual HANDLE NewEvent(LPCWSTR name);
};

// Waits up to 15 x 200 ms for the report of a queued transmission: 1 as
// soon as it was sent (its send time written), 0 otherwise.
DWORD GetTransmissionReportForTextSlotProgramming(CANModel* model, DWORD requestId, DWORD* sendTime);

// One transmit data slot.
struct TransmitDataSlot {
  DWORD type = 0;
  DWORD free = 0;
  std::unique_ptr<BYTE[]> buffer;
};

class CANModel {
 public:
  CANModel();
  ~CANModel();
  CANModel(const CANModel&) = delete;
  CANModel& operator=(const CANModel&) = delete;

  // Sets the last error (1174 on success) and, on success, the configured
  // flag.
  void Configure(const CanManagerSettings* settings);
  DWORD IsConfigured() const { return m_configured; }

  DWORD GetLastError() const { return m_lastError; }
  void SetLastError(DWORD code) { m_lastError = code; }
  bool IsNoError() const { return m_lastError == TM_SUCCESS; }
  // The constant text of a code, for the presenter's log line.
  static const wchar_t* GetErrorText(DWORD code);

  // Each answers the signal's registered flag (1 registered).
  DWORD RegisterK15Signal(DWORD signalNumber);
  DWORD RegisterOdometrySignal(DWORD signalNumber);
  DWORD RegisterFuelLevelSignal(DWORD signalNumber);
  DWORD RegisterVehicleSpeedSignal(DWORD signalNumber);
  DWORD RegisterICAcknowledgeSignal(DWORD signalNumber);
  DWORD RegisterDriverCardSignal(DWORD signalNumber);
  DWORD RegisterDateTimeSignal(DWORD signalNumber);
  DWORD RegisterDriverIDSignal(DWORD signalNumber);

  DWORD GetK15Status(DWORD* status);
  DWORD GetDriverCardStatus(DWORD* status);
  DWORD GetOdometry(double* value);
  DWORD GetFuelLevel(double* value);
  DWORD GetVehicleSpeed(double* value);
  DWORD GetOdometryAndFuelLevel(CanOdometryFuelLevel* record);
  DWORD GetDriverID(BYTE* buffer, DWORD capacity);
  // 1 with the decoded date and time; 0 while none was decoded.
  DWORD GetDateTime(SYSTEMTIME* value);

  // Index of a free slot of the type, now in use with its buffer zeroed;
  // 35 when none is free.
  DWORD TakeTransmitDataSlot(DWORD type);
  // 1 for 1 to 8 bytes, 2 for 9 to 255, 0 otherwise.
  static DWORD SelectBufferTypeBySize(DWORD length);
  // 1 for slots 0 to 31, 2 for 32 to 34, 0 otherwise.
  static DWORD SelectBufferTypeByIndex(DWORD index);
  // The slot's buffer (8 or 255 bytes); null for no such slot.
  BYTE* TransmitSlotBuffer(DWORD index);

  // The first of the low-speed, high-speed 1 and high-speed 2 lists that
  // holds the number: 1, 2 or 3 with the mailbox of its message; 0 when
  // none does or the out pointer is missing.
  DWORD SelectBusOfSignal(DWORD signalNumber, DWORD* mailbox) const;
  // The first record of the message whose signal number matches (bus 0
  // low-speed, 1 high-speed 1, 2 high-speed 2): its descriptor and, where
  // asked, factor and offset.
  bool GetSignalDescription(DWORD bus, DWORD mailbox, DWORD signalNumber, BitFieldDescriptor* descriptor,
                            double* factor = nullptr, double* offset = nullptr) const;

  // The CAN half of function 0: the raw field of a bit-field signal,
  // least significant byte first (no factor or offset), or the bytes of a
  // whole IN message. 1174; 1175 before the first frame; 1176 no such
  // signal or record; 1177 no buffer or size 0; 1223 no CAN list holds the
  // number; 1232 buffer too small (untouched); 1233 the field could not be
  // cut from the stored message.
  [[nodiscard]] DWORD GetSignalValue(DWORD signalNumber, void* buffer, DWORD size);

  // Queues one transmission of an OUT message for the writer: CAN_QUEUE_*.
  // The request identifier is written to requestId when given.
  [[nodiscard]] DWORD QueueTransmitRequest(DWORD messageNumber, const BYTE* data, DWORD length, DWORD sendDelay,
                                           DWORD* requestId, DWORD hs1Mode, DWORD txMailbox, DWORD disableDelay);
  // The status of a processed request (CAN_TX_SENT, CAN_TX_FAILED) with its
  // send time when asked; CAN_TX_NO_REPORT while none exists.
  [[nodiscard]] DWORD GetTransmissionReport(DWORD requestId, DWORD* sendTime = nullptr);
  // Marks a data slot free again (the writer, under the request lock).
  void FreeTransmitDataSlot(DWORD index);

  // The model's threads, one start and one stop each. A start creates the
  // thread's events, fills its parameters, creates it suspended, sets its
  // flags and resumes it (readers at priority 248): 1 started, else 0 with
  // the last error set. A stop ends the thread (readers: running flag
  // cleared, up to 6000 ms; writer: stop event, 2000 ms; notifiers: stop
  // event, 4000 ms): 1 when it ended in time with its stopped flag, and
  // then its handle and events are closed; 0 for a thread never started;
  // else 0, its failure line written and its handles kept.
  [[nodiscard]] DWORD StartReaderThread(DWORD busIndex);
  DWORD StopReaderThread(DWORD busIndex);
  [[nodiscard]] DWORD StartWriterThread();
  DWORD StopWriterThread();
  [[nodiscard]] DWORD StartKeyNotifierThread();
  DWORD StopKeyNotifierThread();
  [[nodiscard]] DWORD StartDriverCardNotifierThread();
  DWORD StopDriverCardNotifierThread();
  [[nodiscard]] DWORD StartDateTimeNotifierThread();
  DWORD StopDateTimeNotifierThread();

  // Thread procedures. The readers take their ReaderThreadParams, the
  // others the model.
  static DWORD WINAPI LowSpeedThread(LPVOID params);
  static DWORD WINAPI HighSpeed1Thread(LPVOID params);
  static DWORD WINAPI HighSpeed2Thread(LPVOID params);
  static DWORD WINAPI WriterThread(LPVOID model);
  static DWORD WINAPI KeyNotifierThread(LPVOID model);
  static DWORD WINAPI DriverCardStatusNotifierThread(LPVOID model);
  static DWORD WINAPI DateTimeNotifierThread(LPVOID model);
  static DWORD WINAPI ICPopupManagerThread(LPVOID model);
  static DWORD WINAPI ICPopupSenderThread(LPVOID model);
  static DWORD WINAPI ICPopupReceiverThread(LPVOID model);

  // The popup manager's K15-off event, which the key notifier signals at
  // ignition off while it exists.
  void SetPopupK15OffEvent(HANDLE event) { m_popupK15OffEvent.store(event); }

  // The instrument-cluster indicator of a popup identifier.
  bool FindPopupIndicator(DWORD popupId, DWORD* indicatorIndex) const;

  // Starts the threads whose work is configured (notifiers of registered
  // signals, a reader per configured bus, the writer) in that order, then
  // the popup threads: 1 started, else 0 with the last error telling the
  // first failure (1196 before configuration).
  [[nodiscard]] DWORD StartCANBusThreads();
  // Receiver, sender, manager; answers the manager's running flag. A
  // popup thread that cannot be created writes its line and sets its
  // error; one whose events cannot be created is left out silently.
  DWORD StartICPopupThreads();
  // One thread's stop (CAN_THREAD_*) and wait: 1 when it ended in time
  // with its stopped flag; 0 on a time-out, a failed wait, a clear stopped
  // flag or a thread not running. Closes nothing.
  DWORD StopThread(DWORD index, HANDLE thread);
  // Stops every started thread in the CAN_THREAD_* order, closing the
  // handle and events of each that stopped and writing the line of each
  // that did not (its handles are kept): 1 when at least one was started
  // and every one stopped; else 0.
  DWORD StopCANBusThreads();

  // Function 122: copies the request into the pending request and wakes
  // the popup manager: 1174; 1177 when the request flag is clear; 1194 for
  // no request.
  [[nodiscard]] DWORD SendICPopupRequest(const _tagICPopupInfoStruct* request);
  // Function 123: ignition, driver card and driver identification (cut at
  // its first '*'): 1174; 1177 when a state is missing or no '*' follows a
  // first character; 1194 for no record.
  [[nodiscard]] DWORD CheckMissArcConditions(MissArcConditions* record);
  // Replaces the first '*' within size bytes by a zero byte and answers the
  // characters before it; 0 when there is none.
  static DWORD TerminateAtAsterisk(char* text, DWORD size);
  // A popup text cut to 51 characters (the rest of its 260 bytes zeroed),
  // a leading or trailing no-break space made a space.
  static void SanitizeICPopupText(char* text);
  // The scenario of a request by whether it holds a text slot and whether
  // a popup is active on the cluster (then its event identifier is given
  // back). Under the popup request lock.
  DWORD DetectICPopupScenario(bool mapped, const _tagICPopupInfoStruct& request, DWORD* activeEventId) const;
  // The three steps of the text slot assignment, under the popup request
  // lock; each answers whether it decided the request's slot and scenario.
  bool MapExistingTextSlot(_tagICPopupInfoStruct& request, DWORD* scenario);
  bool FindFreeTextSlot(_tagICPopupInfoStruct& request, DWORD* scenario);
  bool ReuseTextSlot(_tagICPopupInfoStruct& request, DWORD* scenario);

  // Test seam: the creator of the threads and events (null: the platform).
  void SetObjectCreator(CanObjectCreator* creator) { m_creator = creator ? creator : &m_platformCreator; }

  // What the bus threads and the services work on.
  const CCANHsHashListBase* MessageList(DWORD busIndex) const;
  const BusMessageMap& GetBusMessageMap(DWORD busIndex) const { return m_busMaps[busIndex]; }
  CanModelLock& BusLock(DWORD busIndex) { return m_busLocks[busIndex]; }
  DWORD BusConfigured(DWORD busIndex) const { return m_busConfigured[busIndex]; }
  const TransmitMessageMap& GetTransmitMessageMap() const { return m_transmitMap; }
  DWORD WriterBusSet() const { return m_writerBusSet; }
  CanModelLock& WriterRequestLock() { return m_requestLock; }
  CanModelLock& WriterReportLock() { return m_reportLock; }
  ReaderThreadParams& ReaderParams(DWORD busIndex);
  HANDLE ReaderThread(DWORD busIndex) const { return busIndex < CAN_BUS_COUNT ? m_readerThreads[busIndex] : nullptr; }
  const CanDriverBinding& Drivers() const { return m_drivers; }
  WriterThreadData& Writer() { return m_writer; }
  NotifiedSignalRecord& K15Record() { return m_k15; }
  NotifiedSignalRecord& DriverCardRecord() { return m_driverCard; }
  DateTimeSignalRecord& DateTimeRecord() { return m_dateTime; }
  ICAcknowledgeSignalRecord& ICAcknowledgeRecord() { return m_icAcknowledge; }
  ICPopupManagerData& PopupManager() { return m_icManager; }
  ICPopupSenderData& PopupSender() { return m_icSender; }
  ICPopupReceiverData& PopupReceiver() { return m_icReceiver; }
  // The thread handle of a CAN_THREAD_* index (null when not running).
  HANDLE ThreadHandle(DWORD index);

 private:
  // Channels, mailboxes and message lists; false with the last error set.
  bool ConfigureBuses(const CanManagerSettings* settings);
  bool CreateMessageBuffers();
  bool CreateTransmitDataSlots();
  void ReleaseBusData();

  DWORD RegisterCustomSignal(CustomSignalRecord& record, DWORD signalNumber, DWORD alreadyCode, DWORD notFoundCode,
                             DWORD ReaderThreadParams::*busFlag, bool withLock);
  // Steps 1 to 3 of every registration: the bus, mailbox and descriptor of
  // the signal; false (last error set for "not found") when it has none.
  bool LocateCustomSignal(CustomSignalRecord& record, DWORD signalNumber, DWORD notFoundCode, DWORD* busIndex,
                          DWORD* messageLength);
  static DWORD GetNotifiedState(NotifiedSignalRecord& record, DWORD* status);
  template <class Record>
  static DWORD GetValidValue(Record& record, double* out);
  // Calls f with the message list of a GetSignalDescription bus; false when
  // that bus has none.
  template <class F>
  bool WithDescriptionList(DWORD bus, F f) const;
  // The records of a message of a bus (model bus index), as low-speed
  // records; false for no list or an unknown message.
  bool GetMessageRecords(DWORD busIndex, DWORD mailbox, std::vector<CanLowSpeedSignalRecord>* out) const;

  // Value service of a whole IN message.
  DWORD CopyWholeMessage(DWORD busIndex, const BusMessageEntry& entry, void* buffer, DWORD size);

  // Thread bodies (can_readers.cpp, can_writer.cpp, can_notifiers.cpp).
  void RunReader(ReaderThreadParams& params, DWORD busIndex);
  void ServeCustomSignals(ReaderThreadParams& params, DWORD mailbox, const BYTE* data, WORD length);
  void RunWriter();
  struct WriterChannels;
  WriterChannels OpenWriterChannels() const;
  void ServeTransmitQueue(const WriterChannels& channels);
  // Hands one request to the driver: 0 not handed, CAN_TX_SENT, CAN_TX_FAILED.
  DWORD SendQueuedRequest(const WriterChannels& channels, _tagCANSendItemStruct& item);
  DWORD SendHighSpeed1(const WriterChannels& channels, _tagCANSendItemStruct& item);
  // The key and driver-card notifiers: the local last state starts at
  // initialState; the card notifier sets its stopped flag also when its
  // signal is not registered; an announced 0 of the key wakes the popup
  // manager.
  void RunStateNotifier(NotifiedSignalRecord& record, BYTE initialState, bool stoppedWhenUnregistered,
                        bool wakesPopupManager);
  void RunDateTimeNotifier();
  void UpdateDateTime(const std::vector<CanLowSpeedSignalRecord>& signals);
  void UpdateOdometry();
  void UpdateFuelLevel();
  void UpdateVehicleSpeed();

  // The lock that guards the date-time record's event of that index.
  CanModelLock& DateTimeEventLock(size_t index);
  // The stops of StopCANBusThreads, also for a model that is not
  // configured (its destruction).
  DWORD StopStartedThreads();
  // Stops a started thread and closes its handle and events, or writes its
  // line and keeps them: 1 stopped; 0 not started or not stopped.
  DWORD StopAndClose(DWORD index);
  void CloseThreadObjects(DWORD index);
  struct ThreadControl;
  bool ControlOf(DWORD index, ThreadControl* control);

  // The popup threads (can_popups.cpp, can_threads.cpp).
  template <size_t N>
  bool StartPopupThread(DWORD index, PopupThreadData<N>& data, LPTHREAD_START_ROUTINE procedure,
                        const LPCWSTR* names, size_t namedCount, std::atomic<HANDLE>* namedSlots,
                        LPCWSTR failureLine, DWORD startError);
  void PublishPopupEvents(DWORD index, bool present);
  void ClosePopupEvents(DWORD index);
  void RunPopupManager();
  void RunPopupSender();
  void RunPopupReceiver();
  void HandlePopupRequest(CPB_ICPT_ISC1_CANFrame& frame);
  // Programs the request's text slot: true when the report says sent.
  bool ProgramTextSlot(CPB_ICPT_ISC1_CANFrame& frame, const _tagICPopupInfoStruct& request, DWORD* length,
                       DWORD* sendTime);
  void HandOverPopup(DWORD programmed, DWORD programmedLength);
  void ReportPopupOutcome(size_t outcome, DWORD token);
  void ClearPopupContexts();
  void ForgetK15OffContext();
  // Queues an ICRW_ISC1 payload for the transmit mailbox: the service's
  // answer, the request identifier in requestId.
  DWORD QueueClusterRequest(const BYTE* payload, DWORD sendDelay, DWORD disableDelay, DWORD* requestId);
  bool BuildClusterPayloads(CICRW_ISC1_CANFrame& frame, const _tagICPopupInfoStruct& popup, BYTE* show,
                            BYTE* restore) const;

  // Starts and stops shared by the key and driver-card notifiers.
  DWORD StartStateNotifier(NotifiedSignalRecord& record, LPCWSTR onName, LPCWSTR offName,
                           LPTHREAD_START_ROUTINE entry, DWORD startError);
  // Take a thread's events out of the model (under the locks the reader
  // signals them under) and close them.
  void CloseWriterEvents();
  void CloseNotifierEvents(NotifiedSignalRecord& record);
  void CloseDateTimeEvents();

  DWORD m_configured = 0;
  ReaderThreadParams m_lowSpeedParams;
  ReaderThreadParams m_highSpeed1Params;
  ReaderThreadParams m_highSpeed2Params;
  DWORD m_lastError = TM_SUCCESS;
  DWORD m_driverIdRegistered = 0;
  DWORD m_driverIdMailbox = CAN_NO_MAILBOX;
  DWORD m_driverIdBus = CAN_BUS_NONE;

  // Module-wide data of the CAN module.
  CanDriverBinding m_drivers;
  std::unique_ptr<CCANLowSpeedHashList> m_lowSpeedList;
  std::unique_ptr<CCANHighSpeedHashList> m_highSpeed1List;
  std::unique_ptr<CCANHighSpeedHashList> m_highSpeed2List;
  DWORD m_busConfigured[CAN_BUS_COUNT] = {};
  BusMessageMap m_busMaps[CAN_BUS_COUNT];
  CanModelLock m_busLocks[CAN_BUS_COUNT];
  TransmitMessageMap m_transmitMap;
  CanModelLock m_requestLock;
  CanModelLock m_reportLock;
  DWORD m_writerBusSet = CAN_WRITER_NONE;

  NotifiedSignalRecord m_k15;
  DateTimeSignalRecord m_dateTime;
  NotifiedSignalRecord m_driverCard;
  OdometrySignalRecord m_odometry;
  FuelLevelSignalRecord m_fuelLevel;
  VehicleSpeedSignalRecord m_vehicleSpeed;
  ICAcknowledgeSignalRecord m_icAcknowledge;

  TransmitDataSlot m_txSlots[CAN_TX_SLOT_COUNT];
  // The transmit service and the writer (under m_requestLock), the reports
  // (under m_reportLock).
  DWORD m_requestCounter = 0;
  std::vector<_tagCANSendItemStruct> m_txQueue;
  TransmissionReportList m_txReports;
  WriterThreadData m_writer;
  HANDLE m_readerThreads[CAN_BUS_COUNT] = {};
  std::atomic<HANDLE> m_popupK15OffEvent{nullptr};
  std::map<DWORD, DWORD> m_popupIndicators;  // popup identifier -> indicator index

  // The instrument-cluster popups. Under m_icRequestLock: the pending
  // request, the current popup, the text-slot map and the popup vector
  // (always the same popup identifiers); under m_icSenderLock: the sender's
  // copy, programmed flag and length; under the acknowledge record's lock:
  // the receiver's copy and the PB_IC buffer.
  ICPopupManagerData m_icManager;
  ICPopupSenderData m_icSender;
  ICPopupReceiverData m_icReceiver;
  CanModelLock m_icRequestLock;
  _tagICPopupInfoStruct m_icPending{};
  _tagICPopupInfoStruct m_icCurrent{};
  std::map<DWORD, DWORD> m_textSlotMap;  // popup identifier -> text slot
  std::vector<_tagICPopupInfoStruct> m_popupVector;
  CanModelLock m_icSenderLock;
  _tagICPopupInfoStruct m_icSenderCopy{};
  DWORD m_icProgrammed = 0;
  DWORD m_icProgrammedLength = 0;
  _tagICPopupInfoStruct m_icReceiverCopy{};

  CanObjectCreator m_platformCreator;
  CanObjectCreator* m_creator = &m_platformCreator;
};

// The transmission model of TQV_Pelmaris: every report the program produces
// is queued here and handed to each configured medium that carries its
// content, the USB medium (copied, optionally gzip-compressed, onto the
// removable medium, or parked in "\tmp\USB_PENDING\" while none is plugged)
// and GPRS (copied into "\tmp\GPRS_QUEUE\", where the GPRS worker posts it
// through the modem library, retrying by the configured thresholds).
//
// The TxRx presenter owns one TXRXModel. It configures it on the
// configuration thread (settings, queues, HTTP, modem library), starts and
// stops it; QueueFile and GetPendingCount come from any thread. The model
// runs two threads: the TxRx main thread, the only consumer of the TxRx
// queue, and the GPRS worker, the only consumer of the GPRS queue. The
// media table and the GPRS context are process-wide (one model at a time)
// and are cleared when a model is constructed.
#pragma once

#include <transmission/class_queue.h>
#include <transmission/gprs_modem_wrapper.h>

#include <tqv/config_records.h>
#include <tqv/record_files.h>
#include <tqv/framework.h>

#include <platform/kernel.h>
#include <platform/types.h>

#include <atomic>
#include <memory>
#include <vector>

// Content items of a medium.
inline constexpr LONG kContentSummary = 8000;
inline constexpr LONG kContentEvent = 8001;
inline constexpr LONG kContentTimeHistory = 8002;

inline constexpr size_t kMediaEntries = 2;
inline constexpr size_t kMediumPathChars = 260;

enum TxRxMediumType : DWORD { TXRX_MEDIUM_NONE = 0, TXRX_MEDIUM_USB = 1, TXRX_MEDIUM_GPRS = 2 };

struct TxRxMediaEntry {
  DWORD mediumType;  // TxRxMediumType
  DWORD compress;
  DWORD pathValid;   // 1 when the USB destination folder has a mount point
  wchar_t destination[kMediumPathChars];  // ends in a backslash
  DWORD carriesSummaries;
  DWORD carriesTimeHistories;
  DWORD carriesEvents;
};

// The media table with the number of media and, per content item, the
// number of media that carry it. GPRS is entry 0 when both media exist.
struct TxRxMediaTable {
  TxRxMediaEntry entries[kMediaEntries];
  DWORD mediaCount;
  DWORD summaryMedia;
  DWORD eventMedia;
  DWORD timeHistoryMedia;
};

// GPRS worker states.
inline constexpr DWORD kGprsWorkerWaiting = 1;
inline constexpr DWORD kGprsWorkerProcessing = 4;

inline constexpr size_t kGprsCredentialsBytes = 50;
inline constexpr size_t kGprsTextBytes = 260;

class TXRXModel;

// The state shared by the TxRx main thread, the GPRS worker and function
// calls. Fields written at run time go through the setters below, under
// the GPRS state lock, except the in-flight flag, which the worker writes
// alone.
struct TxRxGprsContext {
  DWORD gprsSummaries;
  DWORD gprsEvents;
  DWORD gprsTimeHistories;
  std::atomic<DWORD> inFlight;
  TXRXModel* model;
  DWORD threadStarted;
  HANDLE stopEvent;  // manual-reset
  HANDLE wakeEvent;  // manual-reset
  char credentials[kGprsCredentialsBytes];
  char host[kGprsTextBytes];
  char endPoint[kGprsTextBytes];
  DWORD srcPort;
  DWORD dstPort;
  LONG reTxThreshold;
  LONG reTxTimeoutSec;
  DWORD httpProtoVer;
  LONG httpReqTimeoutSec;
  DWORD basicAuth;
  DWORD retryOn[kRetryCodeCapacity];
  DWORD retryOnCount;
  LONG gprsCompression;  // the GPRS medium's Compression
  LONG gprsQueueSize;
  std::unique_ptr<ClassQueue> queue;
  DWORD gprsConfigured;
  DWORD workerState;
  DWORD telematicServices;
  DWORD missionArchiveState;
  DWORD localConfigPriority;
  DWORD failedCount;
  DWORD succeededCount;
  GPRSModemWrapper* modem;
  DWORD modemLoaded;
};

TxRxMediaTable& TxRxMedia();
TxRxGprsContext& GprsContext();

// Under the GPRS state lock.
void SetGprsWorkerState(DWORD state);
DWORD GetGprsWorkerState();
void AddGprsFailed(DWORD count);
void AddGprsSucceeded(DWORD count);
DWORD GetGprsFailed();
DWORD GetGprsSucceeded();
void SetMissionArchiveState(DWORD state);
DWORD GetMissionArchiveState();
// Runs `step` with the GPRS state lock held; its answer.
bool WithGprsStateLock(bool (*step)());

// Mission-archive states; the HMI also knows 4 (empty) and 5 (invalid).
enum MissionArchiveState : DWORD {
  HADS_REQ_NOT_FORWARDED = 0,
  HADS_REQ_FORWARDED = 1,
  HADS_RESP_PENDING = 2,
  HADS_VALID_DATA = 3,
  HADS_EMPTY_ARCHIVE = 4,
  HADS_INVALID_DATA = 5,
};

// Function 144: with GPRS configured and no request pending (state 0),
// pushes a kind-7 element into the GPRS queue, sets the state to 1 and
// wakes the GPRS worker, all under the GPRS state lock; true when queued.
[[nodiscard]] bool QueueMissionArchiveRequest();

// True when `status` is one of the configured retry codes; 200 never is.
bool IsRetryCode(DWORD status);

// The mission-archive request body into `buffer` (at least 1024 bytes):
// the FCCP "archive-get" document for the driver of function 123 and the
// device of function 76. 1174 with *contentLength its bytes without the
// terminator, else 1175 with its line.
[[nodiscard]] DWORD MArc_HttpReqGen(TXRXModel* model, char* buffer, DWORD size, DWORD* contentLength);

class TXRXModel {
 public:
  TXRXModel();
  ~TXRXModel();  // stops what still runs
  TXRXModel(const TXRXModel&) = delete;
  TXRXModel& operator=(const TXRXModel&) = delete;

  void SetCallback(FxCallback callback) { callback_ = callback; }
  FxCallback Callback() const { return callback_; }

  // ---- settings (configuration thread) ----
  // 1174; 1177 without a list; 1227 when the first medium has no content.
  [[nodiscard]] DWORD FillTxRxSetting(const TxRxMediumSettings* first);
  [[nodiscard]] bool ConfigureTxRxManager();
  [[nodiscard]] bool DimensionTxRxQueue();
  // The GPRS-configured flag.
  [[nodiscard]] bool DimensionGprsQueue();
  [[nodiscard]] bool InitHttpConfiguration(const ServiceEndpointSettings* settings);
  void SetTelematicServices(DWORD flag);
  void SetLocalConfigPriority(DWORD flag);
  void SetMissionArchiveDownload(DWORD flag) { missionArchiveDownload_ = flag; }
  void SetMaxSegmentCount(DWORD count) { maxSegmentCount_ = count; }
  DWORD GetMissionArchiveDownload() const { return missionArchiveDownload_; }
  DWORD GetMaxSegmentCount() const { return maxSegmentCount_; }
  DWORD GetGprsSummaryFlag() const { return gprsSummaryFlag_; }
  DWORD GetGprsEnabledFlag() const { return gprsEnabledFlag_; }
  DWORD GetGprsEventFlag() const { return gprsEventFlag_; }
  // Writes the GPRS worker's settings as debug lines, credentials hidden.
  static void DumpGprsConfiguration();

  // ---- modem library ----
  // 1174 loaded now, 1341 loaded before, 1340 not loaded.
  [[nodiscard]] DWORD LoadModemLibrary();
  DWORD UnloadModemLibrary();  // 1174
  bool IsModemLoaded() const { return modemLoaded_ != 0; }
  GPRSModemWrapper* Modem() const { return modem_.get(); }
  // The platform's calibration (as functions 128 to 130): 1174; 1345 no
  // new data; 1344 the call failed; 1342 no library.
  DWORD InitializeCalibration(const CalibrationBlock& block);
  DWORD GetCalibration(CalibrationBlock* block);
  DWORD SetCalibrationState(DWORD state);  // 1 enables the change signalling

  // ---- remote-calibration daemon (one per process) ----
  // 1174; 1177 when it runs already, without modem library, or when its
  // events or thread cannot be made.
  DWORD StartCalibrationDaemon();
  DWORD StopCalibrationDaemon();  // 1174 when it ended or never ran
  // K15 on or off (messages 1653, 1652): 1174, or 1348 when not started.
  static DWORD SignalK15(bool on);
  static bool CalibrationDaemonStarted();

  // ---- running ----
  // Fills the program counter from the file name and stores the element in
  // the TxRx queue; true when stored. The caller then wakes the main thread.
  [[nodiscard]] bool QueueFile(QueueElement* element);
  void WakeMainThread();
  [[nodiscard]] DWORD Start();     // 1174 or 1177
  [[nodiscard]] DWORD Shutdown();  // 1174 when the GPRS worker ended or never ran
  // Files waiting for GPRS, the one in flight included.
  DWORD GetPendingCount();
  // For tests: the GPRS worker calls `hook` on its own thread once it has
  // taken the stop, before it ends (null: none). A hook that blocks makes
  // the shutdown time out as a worker stuck in a request would.
  static void SetGprsStopHook(void (*hook)());

 private:
  static DWORD WINAPI MainThreadProc(LPVOID parameter);
  DWORD RunMainThread();
  bool MountPointPresent() const;
  void HandleWake(bool usbMediumExists, bool* mountPresent);
  void PeriodicCheck(bool usbMediumExists);
  // Lets the reports whose copies failed at an earlier wake (a full
  // folder) be tried again 250 ms later.
  void RetryFailedCopies();
  // Adds the reports an earlier run left in "\tmp\SUMMARY\" and
  // "\tmp\EVENT\" to those tried again, each with the media whose record
  // (or queue folder) shows they took it; an empty one is set aside
  // (held_back_reports.cpp).
  void ReclaimHeldBackReports();
  // Pending-file recovery and the old-file filters (pending_recovery.cpp).
  bool ReloadUsbPending();
  bool LoadUsbPendingFiles();
  bool UsbFilterNeeded();
  void AdvancedCheckOldUSBPendingFile();
  void AdvancedCheckOldGPRSPendingFile();
  bool LoadPendingFiles(bool gprs, ClassQueue* queue) const;
  static bool MovePendingFiles(bool gprs, ClassQueue* from, DWORD count, ClassQueue* to);
  // What the media did with one element.
  struct Tally {
    DWORD handled = 0;
    DWORD skipped = 0;
    DWORD failed = 0;  // copies that did not take place, to be tried again
    // The copy made in the GPRS queue folder.
    bool gprsCopied = false;
    QueueElement gprsCopy{};
  };
  // A report a medium could not take yet, with the media (bits by table
  // entry) that took it already, so that none takes it twice; and its GPRS
  // copy while that waits, unqueued, for the record that GPRS took the
  // report: sent before it, the report would be sent again after a restart.
  struct FailedCopy {
    QueueElement element{};
    DWORD mediaDone = 0;
    bool gprsCopyWaiting = false;
    QueueElement gprsCopy{};
  };
  // True when the report is to be tried again: it still waits in its
  // folder, which nothing else looks into, and a copy failed or its GPRS
  // copy still waits for the record.
  bool Distribute(FailedCopy* report, bool mountPresent);
  static void QueueGprsCopy(FailedCopy* report);
  // Whether the GPRS copy of `fileName` waits for its report's record, so
  // that the pending GPRS files are not to send it yet.
  bool GprsCopyAwaitsRecord(const wchar_t* fileName) const;
  void DistributeToUsb(const TxRxMediaEntry& entry, QueueElement* element, bool mountPresent, Tally* tally);
  void DistributeToGprs(const TxRxMediaEntry& entry, QueueElement* element, Tally* tally);
  bool CopyToUsbPending(const QueueElement& element, bool* alreadyPresent);
  bool CopyToGprsQueueFolder(const QueueElement& element, QueueElement* copy);
  bool CopyToUsbMedium(DWORD compress, const wchar_t* folder, const wchar_t* fileName, LONG kind,
                       bool* alreadyPresent);
  bool CreateDestinationFolder(const wchar_t* folder);
  void StartGprsWorker();
  DWORD StopGprsWorker();
  void StopMainThread();

  struct Medium;
  std::vector<std::wstring> pathComponents_;
  std::atomic<bool> mainThreadRunning_{false};
  std::vector<Medium> media_;
  HANDLE wakeEvent_ = nullptr;
  HANDLE stopEvent_ = nullptr;
  CRITICAL_SECTION lock_;
  DWORD waitTimeout_ = INFINITE;
  bool processAtNextTimeout_ = false;
  std::vector<FailedCopy> failedCopies_;  // main thread only
  std::wstring mountPoint_;  // "" when the USB destination has none
  ClassQueue txrxQueue_;
  bool txrxQueueDimensioned_ = false;
  FxCallback callback_ = nullptr;
  std::unique_ptr<GPRSModemWrapper> modem_;
  DWORD modemLoaded_ = 0;
  HANDLE mainThread_ = nullptr;
  HANDLE gprsThread_ = nullptr;
  DWORD missionArchiveDownload_ = 0;
  DWORD maxSegmentCount_ = 0;
  DWORD gprsSummaryFlag_ = 0;
  DWORD gprsEnabledFlag_ = 0;
  DWORD gprsEventFlag_ = 0;
};

// The watcher of the vehicle bus through the head unit's J1939 library
// (bound by ordinal): the driver card, the driver's identifier, the
// odometer, four engine values, the moving check and the fault store of
// the DM1 messages. Three threads of its own (main loop, DM1, driver
// identification). The worker thread waits on its two semaphores (initial
// count 0, maximum 1), which only wake it; the worker then reads the card
// flag and the identifier.
#pragma once

#include <assistance/bus_messages.h>
#include <assistance/fault_store.h>
#include <assistance/state_files.h>

#include <platform/can_drivers.h>
#include <platform/win32.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

class AssistanceApp;

// What the monitor uses of the program around it.
struct BusMonitorLinks {
  // The state record whose odometers the monitor keeps, and the lock that
  // guards it; the monitor's own when null.
  PositionRecord* position = nullptr;
  std::mutex* positionLock = nullptr;
  // Called on every turn of the main loop (the system watchdog).
  std::function<void()> refreshWatchdog;
  // km/h at or above which the vehicle moves.
  double speedThreshold = 4.0;
  const char* positionFile = kPositionFile;
  const char* faultFile = kFaultFile;
};

class VehicleBusMonitor {
 public:
  VehicleBusMonitor();
  ~VehicleBusMonitor();
  VehicleBusMonitor(const VehicleBusMonitor&) = delete;
  VehicleBusMonitor& operator=(const VehicleBusMonitor&) = delete;

  // Opens the library and the seven receive filters (reusing those the
  // library already has open), loads the fault store, creates the
  // semaphores; paused, not running. False on any failure.
  bool Init(AssistanceApp* app);
  bool Init(AssistanceApp* app, const BusMonitorLinks& links);
  // Starts the three threads; false unless initialised.
  bool Start();
  void Pause();
  void Resume();
  // Ends the three loops (each at its next turn).
  void Stop();
  // Ends the loops now and waits for the threads: the channel is closed,
  // which ends the library's waits (the object or the program goes away).
  void Finish();

  // The moving check, from the last TCO1, else the last CCVS.
  bool IsMoving();

  bool CardPresent() const { return m_cardPresent.load(); }
  // The driver's identifier, empty while not known.
  std::string DriverId() const;
  bool DriverKnown() const { return !DriverId().empty(); }

  // The odometers (km, -1 while not known).
  double CurrentOdometer() const;
  double ActivationOdometer() const;
  // The four engine values and the tick of their last update.
  void EngineValues(double out[kEngineValueCount], DWORD* tick = nullptr) const;

  // Empties the fault store and saves it ("0\r\n"); 0 or -1.
  int ClearFaults(const char* path = kFaultFile);
  FaultStore& Faults() { return m_faults; }

  HANDLE CardSemaphore() const { return m_hCardSemaphore; }
  HANDLE DriverIdSemaphore() const { return m_hDriverIdSemaphore; }
  // The receive filters in row order (the mailboxes of the library).
  DWORD Filter(int row) const { return m_filters[row]; }

  bool Running() const { return m_running.load(); }
  bool Paused() const { return m_paused.load(); }
  bool Initialised() const { return m_initialised.load(); }

  // Test seams: set the card flag or the identifier and release the
  // matching semaphore, as the bus threads do.
  void SetCardPresent(bool present);
  void SetDriverId(const std::string& id);

 private:
  bool BindLibrary();
  bool OpenFilter(int row);
  // Reads a filter's last message; its length, or -1 when nothing to read.
  int ReadMessage(int row, BYTE* buffer);
  void MainLoop();
  void Dm1Loop();
  void DriverIdLoop();
  // One wait of the DM1 or identification thread for its row; true when
  // its message was read into `buffer` (`length` set).
  bool WaitForRow(int row, BYTE* buffer, int* length);
  // A sleep of the loops that Finish ends early.
  void Doze(DWORD ms);
  void OnEngineMessage(int row, const BYTE* data);
  void OnDistance(const BYTE* data);
  void OnTachograph(const BYTE* data);
  void JoinThreads();

  AssistanceApp* m_app = nullptr;
  BusMonitorLinks m_links;
  PositionRecord m_ownPosition;
  std::mutex m_ownPositionLock;
  PositionRecord* m_position = &m_ownPosition;
  std::mutex* m_positionLock = &m_ownPositionLock;

  // The library, bound by ordinal.
  HMODULE m_hLibrary = nullptr;
  PFN_J1939_OPEN m_open = nullptr;
  PFN_J1939_CLOSE m_close = nullptr;
  PFN_J1939_WAIT_ONE m_waitOne = nullptr;
  PFN_J1939_WAIT m_wait = nullptr;
  PFN_J1939_READ m_read = nullptr;
  PFN_J1939_SEND m_send = nullptr;
  PFN_J1939_ADD_MAILBOX m_add = nullptr;
  PFN_J1939_LIST_MAILBOXES m_list = nullptr;
  PFN_J1939_MAILBOX_ENTRY m_entry = nullptr;
  // Finish closes the channel while the loops still wait on it (the close
  // ends their waits), so they read the handle as Finish clears it.
  std::atomic<DWORD> m_handle{0};
  BusFilter m_table[kBusRowCount] = {};
  DWORD m_filters[kBusRowCount] = {};

  HANDLE m_hCardSemaphore = nullptr;
  HANDLE m_hDriverIdSemaphore = nullptr;
  HANDLE m_hFinishEvent = nullptr;  // ends the paused sleeps
  std::atomic<bool> m_cardPresent{false};
  mutable std::mutex m_idLock;
  std::string m_driverId;
  std::atomic<bool> m_running{false};
  std::atomic<bool> m_paused{false};
  std::atomic<bool> m_initialised{false};
  std::atomic<bool> m_moving{false};
  DWORD m_startTick = 0;

  mutable std::mutex m_valuesLock;  // the engine values
  double m_engineValues[kEngineValueCount] = {};
  DWORD m_engineTick = 0;

  FaultStore m_faults;
  std::thread m_mainThread;
  std::thread m_dm1Thread;
  std::thread m_driverIdThread;
};

// The watcher of the vehicle bus: the driver card, the driver's identifier,
// the odometer and the active fault codes. The worker thread waits on its
// two semaphores (initial count 0, maximum 1), which only wake it; the
// worker then reads the card flag and the identifier.
#pragma once

#include <assistance/fault_store.h>

#include <platform/win32.h>

#include <atomic>
#include <mutex>
#include <string>


class AssistanceApp;

class VehicleBusMonitor {
 public:
  VehicleBusMonitor();
  ~VehicleBusMonitor();
  VehicleBusMonitor(const VehicleBusMonitor&) = delete;
  VehicleBusMonitor& operator=(const VehicleBusMonitor&) = delete;

  // Creates the semaphores; false when one cannot be created.
  bool Init(AssistanceApp* app);
  // Starts watching; the bus threads come with the bus library.
  bool Start();
  void Pause();
  void Resume();
  // Ends the main loop.
  void Stop();

  bool CardPresent() const { return m_cardPresent.load(); }
  // The driver's identifier, empty while not known.
  std::string DriverId() const;
  bool DriverKnown() const { return !DriverId().empty(); }

  // Empties the fault store and saves it ("0\r\n").
  int ClearFaults(const char* path = kFaultFile);

  HANDLE CardSemaphore() const { return m_hCardSemaphore; }
  HANDLE DriverIdSemaphore() const { return m_hDriverIdSemaphore; }

  bool Running() const { return m_running.load(); }
  bool Paused() const { return m_paused.load(); }
  bool Initialised() const { return m_initialised.load(); }

  // Test seams for the bus readers: set the card flag or the identifier and
  // release the matching semaphore.
  void SetCardPresent(bool present);
  void SetDriverId(const std::string& id);

 private:
  AssistanceApp* m_app = nullptr;
  HANDLE m_hCardSemaphore = nullptr;
  HANDLE m_hDriverIdSemaphore = nullptr;
  std::atomic<bool> m_cardPresent{false};
  mutable std::mutex m_idLock;
  std::string m_driverId;
  std::atomic<bool> m_running{false};
  std::atomic<bool> m_paused{false};
  std::atomic<bool> m_initialised{false};
};

#include <assistance/vehicle_bus_monitor.h>

#include <platform/atomic_file.h>
#include <platform/text.h>

VehicleBusMonitor::VehicleBusMonitor() = default;

VehicleBusMonitor::~VehicleBusMonitor() {
  Stop();
  if (m_hCardSemaphore != nullptr) CloseHandle(m_hCardSemaphore);
  if (m_hDriverIdSemaphore != nullptr) CloseHandle(m_hDriverIdSemaphore);
}

bool VehicleBusMonitor::Init(AssistanceApp* app) {
  m_app = app;
  if (m_hCardSemaphore == nullptr) m_hCardSemaphore = CreateSemaphore(nullptr, 0, 1, nullptr);
  if (m_hDriverIdSemaphore == nullptr) m_hDriverIdSemaphore = CreateSemaphore(nullptr, 0, 1, nullptr);
  m_initialised = m_hCardSemaphore != nullptr && m_hDriverIdSemaphore != nullptr;
  return m_initialised;
}

bool VehicleBusMonitor::Start() {
  if (!m_initialised) return false;
  m_running = true;
  return true;
}

void VehicleBusMonitor::Pause() { m_paused = true; }
void VehicleBusMonitor::Resume() { m_paused = false; }
void VehicleBusMonitor::Stop() { m_running = false; }

std::string VehicleBusMonitor::DriverId() const {
  std::lock_guard<std::mutex> hold(m_idLock);
  return m_driverId;
}

void VehicleBusMonitor::SetCardPresent(bool present) {
  m_cardPresent = present;
  if (present && m_hCardSemaphore != nullptr) ReleaseSemaphore(m_hCardSemaphore, 1, nullptr);
}

void VehicleBusMonitor::SetDriverId(const std::string& id) {
  {
    std::lock_guard<std::mutex> hold(m_idLock);
    m_driverId = id;
  }
  if (!id.empty() && m_hDriverIdSemaphore != nullptr) ReleaseSemaphore(m_hDriverIdSemaphore, 1, nullptr);
}

int VehicleBusMonitor::ClearFaults(const char* path) {
  hu::AtomicFile file(hu::AcpToWide(path));
  if (!file.IsOpen()) return -1;
  static constexpr char kEmpty[] = "0\r\n";
  if (!file.Write(kEmpty, sizeof(kEmpty) - 1)) return -1;
  return file.Commit() ? 0 : -1;
}

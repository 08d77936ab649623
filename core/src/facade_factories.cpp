// The factories CreateModules uses: each module's New...Facade unless a
// test replaced it.
#include <tqv/main_application.h>

#include <mutex>

namespace {

// Guards g_overrides, which each of the three functions below reads or writes under it.
std::mutex g_factoryLock;
// An empty entry means that no replacement is set and the default applies.
std::array<FacadeFactory, FACADE_COUNT> g_overrides;

FacadeFactory DefaultFactory(FacadeIndex index) {
  switch (index) {
    case FACADE_DATAACQUISITION: return NewDataAcquisitionFacade;
    case FACADE_CONFIGURATION: return NewConfigurationModuleFacade;
    case FACADE_DATALOGGER: return NewDataLoggerModuleFacade;
    case FACADE_ALGORITHM: return NewAlgorithmModuleFacade;
    case FACADE_MISSIONDRIVER: return NewMissionDriverModuleFacade;
    case FACADE_HMI: return NewHmiModuleFacade;
    case FACADE_PRINTOUT: return NewPrintoutModuleFacade;
    case FACADE_POPUPNOTIFICATION: return NewPopupNotificationModuleFacade;
    case FACADE_COUNT: break;
  }
  // Reached for FACADE_COUNT or a value outside the enumeration. The factory itself can still be
  // called, but it yields null, so the caller must check the facade it gets.
  return [] { return static_cast<CBaseModuleFacade*>(nullptr); };
}

}  // namespace

namespace hu {

// `index` is used unchecked as an array position and must be below FACADE_COUNT.
void SetFacadeFactory(FacadeIndex index, FacadeFactory factory) {
  std::lock_guard<std::mutex> lock(g_factoryLock);
  g_overrides[index] = std::move(factory);
}

void ResetFacadeFactories() {
  std::lock_guard<std::mutex> lock(g_factoryLock);
  for (auto& factory : g_overrides) factory = nullptr;
}

// Returns a copy taken under the lock, so the caller runs the factory with the lock released, and
// a later replacement affects only later calls.
FacadeFactory CurrentFacadeFactory(FacadeIndex index) {
  std::lock_guard<std::mutex> lock(g_factoryLock);
  return g_overrides[index] ? g_overrides[index] : DefaultFactory(index);
}

}  // namespace hu

// The data-acquisition module of TQV_Pelmaris: CDataAcquisitionFacade with
// its two presenters. CGPSPresenter owns the GPS module and answers the GPS
// function calls (FX 91 to 103, and FX 0 for GPS signals); CCANPresenter
// owns the CAN model: it configures it from the configuration module's
// settings (FX 11, 14, 15, 16), registers the eight custom signals, starts
// and stops the model's threads, turns the model's named events into the
// module messages 1642 to 1651 on an event thread of its own, and answers
// FX 0 and FX 104 to 123.
//
// Threads: the shell creates the facade and calls Init on the main thread;
// Command runs on the caller's thread (configuration and start on the
// configuration module's parser thread, the stop on the main thread,
// function calls on any thread). The event thread only waits and posts.
#pragma once

#include <acquisition/can_model.h>
#include <acquisition/gps_module.h>

#include <tqv/config_records.h>
#include <tqv/framework.h>

#include <map>
#include <memory>

// GPS kinds of the signal table, and the presenter's own two.
enum GpsKind : DWORD {
  GPS_KIND_LATITUDE = 1,
  GPS_KIND_LONGITUDE = 2,
  GPS_KIND_UTC = 3,
  GPS_KIND_ELEVATION = 4,
  GPS_KIND_SPEED = 5,
  GPS_KIND_SATELLITES = 6,
  GPS_KIND_HGDOP = 7,
  GPS_KIND_VGDOP = 8,
  GPS_KIND_HEADING = 9,
  GPS_KIND_FIXQUALITY = 10,
  GPS_KIND_SNAPSHOT = 11,
  GPS_KIND_TRACKINGRECORD = 12,
};

// Sizes of a GPS request for a floating-point value: the stored 4-byte
// value, or the value widened to 8 bytes.
inline constexpr DWORD GPS_SIZE_STORED_FLOAT = 5;
inline constexpr DWORD GPS_SIZE_WIDENED_DOUBLE = 8;

class CGPSPresenter : public CBasePresenter {
 public:
  CGPSPresenter() = default;
  ~CGPSPresenter() override;

  DWORD Init(HWND facadeWindow) override;
  DWORD HandleMessage(UINT messageId, LPARAM data) override;
  DWORD HandleFunction(DWORD functionId, void* parameter) override;
  void SetCallback(FxCallback callback) override { m_pfnCallback = callback; }
  DWORD Configure() override;
  void Deinit() override;

  GPSModule* Module() const { return m_module.get(); }

 private:
  struct GpsSignalEntry {
    double maximum;
    double minimum;
    DWORD reserved;
    DWORD kind;
  };
  DWORD StartMonitor();
  DWORD StopMonitor();
  // A value of one GPS kind through a request: size rules, then the
  // buffer, then the module's getter.
  DWORD ReadKind(DWORD kind, const SignalValueRequest& request) const;
  DWORD ReadFloat(DWORD (GPSModule::*getter)(float*) const, const SignalValueRequest& request) const;

  std::map<DWORD, GpsSignalEntry> m_signals;  // signal number -> entry
  std::unique_ptr<GPSModule> m_module;
};

class CCANPresenter : public CBasePresenter {
 public:
  CCANPresenter();
  ~CCANPresenter() override;

  DWORD Init(HWND facadeWindow) override;
  DWORD HandleMessage(UINT messageId, LPARAM data) override;
  DWORD HandleFunction(DWORD functionId, void* parameter) override;
  void SetCallback(FxCallback callback) override { m_pfnCallback = callback; }
  DWORD Configure() override;
  void Deinit() override;

  bool StartCANBusNotificationMonitorThread();
  void StopCANBusNotificationMonitorThread();

  // The model (null before Init); tests reach its seams through it.
  CANModel* Model() const { return m_model.get(); }
  bool Configured() const { return m_configured != 0; }

  // The event handles, in the order the event thread waits on them.
  enum : size_t {
    EVENT_KEYON,
    EVENT_KEYOFF,
    EVENT_DRIVERID,
    EVENT_STOP,
    EVENT_CARD_INSERTED,
    EVENT_CARD_NOT_INSERTED,
    EVENT_COUNT
  };

 private:
  // The custom signals, in their registration order.
  enum : size_t {
    SIGNAL_K15,
    SIGNAL_ODOMETRY,
    SIGNAL_FUEL_LEVEL,
    SIGNAL_VEHICLE_SPEED,
    SIGNAL_IC_ACKNOWLEDGE,
    SIGNAL_DRIVER_CARD,
    SIGNAL_DRIVER_ID,
    SIGNAL_DATE_TIME,
    SIGNAL_COUNT
  };
  DWORD Start();
  DWORD Stop();
  bool RegisterSignal(size_t signal, DWORD signalNumber);
  bool RegisterDriverCard(DWORD signalNumber);
  bool RegisterDriverId(DWORD signalNumber);
  static DWORD WINAPI EventThreadProc(LPVOID presenter);
  void RunEventThread();

  std::unique_ptr<CANModel> m_model;
  HANDLE m_events[EVENT_COUNT];
  DWORD m_registered[SIGNAL_COUNT] = {};
  HANDLE m_eventThread = nullptr;
  DWORD m_configured = 0;
};

class CDataAcquisitionFacade : public CModuleFacade {
 public:
  CDataAcquisitionFacade();

  DWORD Command(DWORD id, void* parameter) override;

  CGPSPresenter* GpsPresenter() const { return dynamic_cast<CGPSPresenter*>(Presenter(0)); }
  CCANPresenter* CanPresenter() const { return dynamic_cast<CCANPresenter*>(Presenter(1)); }

 private:
  static LRESULT CALLBACK WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
};

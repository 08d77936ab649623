// The serial controller: owns one serial port for the driver. It opens
// "\$device\COM%d", runs a receive thread that hands each octet to the
// registered receivers, a transmit thread that drains a 1024-octet ring,
// and a device-watch thread that reopens the port when it reappears. The
// multiplexer manager writes from its task thread; receivers are called on
// the receive thread.
#pragma once

#include "runtime.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace framelink {

class SerialController;

// Line settings in the driver's own codes: parity 0 none, 1 even, 2 odd;
// stop bits 1 one, 2 two.
struct SerialLineSettings {
  int baud = 115200;
  int dataBits = 8;
  int parity = 0;
  int stopBits = 1;
  int reserved = 0;
};

struct SerialOctet {
  int32_t port;
  uint8_t valid;  // always 1
  uint8_t octet;
  SerialController* source;
  uint8_t zero[5];
};

class SerialReceiver {
 public:
  virtual ~SerialReceiver() = default;
  virtual void OnRxOctet(const SerialOctet* octet) = 0;
};

inline constexpr int kModemCts = 0x04;
inline constexpr int kModemDsr = 0x08;
inline constexpr int kModemRlsd = 0x10;
inline constexpr int kLineDtr = 0x02;
inline constexpr int kLineRts = 0x01;

class SerialController {
 public:
  static constexpr int kPorts = 30;
  static constexpr int kRingSize = 1024;

  // The controller of a port, made on first request; null for port 30 up.
  static SerialController* Get(int port);
  // Destroys it: 0; -3 port above 29; -5 none exists.
  static int Release(int port);

  [[nodiscard]] int Open(const SerialLineSettings& settings, uint8_t trace);
  int Close();
  // Octets accepted into the ring (0 when full); -4 port not open; -3 count
  // above 1024.
  [[nodiscard]] int Write(const uint8_t* octets, int count);
  int GetPort() const { return port_; }
  [[nodiscard]] int GetModem(int* bits);
  [[nodiscard]] int SetModem(int bits);
  [[nodiscard]] int RaiseLines(int bits);
  [[nodiscard]] int ClearLines(int bits);
  [[nodiscard]] int ToggleLines(int bits);
  int AddReceiver(SerialReceiver* receiver);
  int RemoveReceiver(SerialReceiver* receiver);

  int State() const { return state_.load(std::memory_order_acquire); }
  bool PortOpen() const { return port_handle_.load(std::memory_order_acquire) != nullptr; }
  // Receive and transmit threads both running.
  bool ThreadsRunning() const;

 private:
  explicit SerialController(int port);
  ~SerialController();

  class RxPart : public Runnable {
   public:
    explicit RxPart(SerialController& owner) : owner_(owner) {}
    void Step(int) override { owner_.RxStep(); }

   private:
    SerialController& owner_;
  };
  class TxPart : public Runnable {
   public:
    explicit TxPart(SerialController& owner) : owner_(owner) {}
    void Step(int) override { owner_.TxStep(); }

   private:
    SerialController& owner_;
  };

  int OpenPort();
  void ClosePort();
  bool StartThreads();
  void StopThreads();
  void RxStep();
  void TxStep();
  static DWORD WatchMain(LPVOID self);
  void Watch();
  void OnDevice(bool attached);
  int ApplyLines(bool dtr, bool rts);
  std::string Source() const { return "SerialPort" + std::to_string(port_); }

  const int port_;
  SerialLineSettings settings_;
  std::string deviceName_;
  std::atomic<HANDLE> port_handle_{nullptr};
  std::atomic<int> state_{0};
  std::atomic<bool> stop_{false};
  HANDLE watch_ = nullptr;
  // Guards opening and closing the port and the thread objects.
  std::mutex portLock_;
  bool dtr_ = false, rts_ = true;

  RxPart rxPart_{*this};
  ThreadObject* rxThread_ = nullptr;
  uint8_t rxBuffer_[kRingSize];
  CritSect receiverLock_{"receivers"};
  std::vector<SerialReceiver*> receivers_;
  EventPool rxEvents_;

  TxPart txPart_{*this};
  ThreadObject* txThread_ = nullptr;
  uint8_t ring_[kRingSize];
  // One writer moves head, one reader moves tail: no lock.
  std::atomic<int> head_{0}, tail_{0};
  EventPool txEvents_;
};

}  // namespace framelink

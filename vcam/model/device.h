// A device on the simulated bus: its descriptor and strings, its connection
// (each plug-in is a new session; handles of an older session see the device
// as gone), interface 0 and its claim, the faults a test can inject into
// opening, claiming, releasing and string reads, and forced control replies.
//
// Every method is thread-safe. Transfers on one device may run on several
// threads at once (a bulk reader and a control thread), as on a real bus.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "usb_types.h"

namespace vcam {

struct DeviceStrings {
  std::string manufacturer;  // empty: no string (index 0 in the descriptor)
  std::string product;
  std::string serial;
};

class Device : public std::enable_shared_from_this<Device> {
 public:
  // Told of every device that arrives (added or plugged in again) or leaves
  // (unplugged, also by an injected fault, or removed), with the session it
  // arrives in or leaves. Runs with the device's mutex held, so it must not
  // call back into the device. Set once by a front end.
  using Listener = void (*)(const std::shared_ptr<Device> &device, uint64_t session, bool arrived);
  static void set_listener(Listener listener);
  // Announces a device that has just been added to the bus.
  void announce_arrival();

  Device(int id, DeviceDescriptor descriptor, DeviceStrings strings);
  virtual ~Device() = default;
  Device(const Device &) = delete;
  Device &operator=(const Device &) = delete;

  int id() const { return id_; }
  DeviceDescriptor descriptor() const;

  // ---- connection
  bool plugged() const;
  uint64_t session() const;
  // Unplugging ends the session: waiting transfers return kNoDevice.
  void unplug();
  void plug();

  // ---- what a host does (session = the session it opened in)
  int open(uint64_t session);  // 0 or a usb_error
  void close(uint64_t session, const void *owner);
  int claim(uint64_t session, const void *owner, int interface_number);
  int release(uint64_t session, const void *owner, int interface_number);
  // Text of string descriptor `index`, or a usb_error.
  int read_string(uint64_t session, uint8_t index, std::string &text);
  // A control transfer: `data` is the data stage (wLength bytes; the OUT
  // data, or room for the IN data). Returns bytes moved or a usb_error.
  int control(uint64_t session, const Setup &setup, std::span<uint8_t> data, unsigned timeout_ms);
  // A bulk transfer; `transferred` receives the bytes moved also on errors.
  // When `cancel` becomes true (followed by interrupt_waits()), a transfer
  // that is still waiting ends with kInterrupted and the bytes that came.
  virtual int bulk(uint64_t session, uint8_t endpoint, std::span<uint8_t> buffer, unsigned timeout_ms,
                   int &transferred, const std::atomic<bool> *cancel = nullptr);
  // Wakes every waiting transfer so that it looks at its cancel flag.
  void interrupt_waits();
  // Runs `hook` after every change that waiting transfers may care about (a
  // command, unplugging, a test's change to the timing), with the device's
  // mutex held: it must not call back into the device. One hook per key.
  void watch(const void *key, std::function<void()> hook);
  void unwatch(const void *key);
  // Clears the halt of an endpoint (CLEAR_FEATURE ENDPOINT_HALT).
  virtual int clear_halt(uint64_t session, uint8_t endpoint);
  bool connected(uint64_t session) const;

  // ---- faults and test access
  void fail_open(int error);
  void fail_claim(int error);
  void fail_release(int error);
  void fail_strings(int error);
  // Queues the answer of the next control transfer with this request type and
  // request: result < 0 fails with that error, result >= 0 moves that many
  // bytes (IN: the first `result` bytes of `data`, zero-padded).
  void force_reply(uint8_t bm_request_type, uint8_t b_request, std::vector<uint8_t> data, int result);
  int open_handles() const;
  bool interface_claimed() const;

 protected:
  // Handles a control transfer that no forced reply answered; called with
  // the mutex held.
  virtual int handle_control(const Setup &setup, std::span<uint8_t> data);
  // Power cycle hooks, called with the mutex held.
  virtual void on_unplug() {}
  virtual void on_plug() {}
  bool connected_locked(uint64_t session) const { return plugged_ && session == session_; }
  void unplug_locked();
  void announce_locked(bool arrived);
  // Wakes waiting transfers and runs the watchers' hooks; mutex held.
  void notify_changed_locked();

  mutable std::mutex mutex_;
  // Signalled on every change a waiting bulk transfer may care about.
  std::condition_variable changed_;

 private:
  // Sets one of the injected faults below, under the mutex.
  void set_fault(int &fault, int error);

  struct ForcedReply {
    uint8_t bm_request_type;
    uint8_t b_request;
    std::vector<uint8_t> data;
    int result;
  };

  const int id_;
  DeviceDescriptor descriptor_;
  DeviceStrings strings_;
  bool plugged_ = true;
  uint64_t session_ = 1;
  int open_handles_ = 0;
  const void *claimed_by_ = nullptr;
  // Injected faults: the error the operation answers with, 0 for none.
  int fail_open_ = 0;
  int fail_claim_ = 0;
  int fail_release_ = 0;
  int fail_strings_ = 0;
  std::deque<ForcedReply> forced_;
  std::vector<std::pair<const void *, std::function<void()>>> watchers_;
};

}  // namespace vcam

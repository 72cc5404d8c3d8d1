// BusChangeQueue: cameras that arrive on the bus and leave it, as the
// library reports them on a thread of its own. Each report is handed to the
// window thread and given out there (Changed) once no device operation of
// the window is under way: the modal boxes and waits inside such an
// operation may run queued events, and a report must not cut into it.
#pragma once

#include <ornis64.h>

#include <QObject>
#include <cstdint>
#include <vector>

class BusChangeQueue : public QObject {
  Q_OBJECT

 public:
  BusChangeQueue() = default;
  ~BusChangeQueue() override { StopListening(); }

  // Registers with the library's hot-plug reports; returns its result code.
  int32_t Listen();
  // Once it returns no report runs or comes; those already queued are dropped.
  void StopListening();

  // While alive, the window is busy with a device: reports wait until the
  // last Hold has ended. Holds nest.
  class Hold {
   public:
    explicit Hold(BusChangeQueue &queue);
    ~Hold();
    Hold(const Hold &) = delete;
    Hold &operator=(const Hold &) = delete;

   private:
    BusChangeQueue &FQueue;
  };

 signals:
  // A camera arrived (ORNIS64_HOTPLUG_ARRIVED) or left; on the window thread,
  // with no Hold alive but the one the queue itself takes meanwhile.
  void Changed(int32_t event, const ornis64_device &device);

 private:
  static void OnHotplug(int32_t event, const ornis64_device *device, void *user);
  void Add(int32_t event, const ornis64_device &device);
  void Process();

  struct BusChange {
    int32_t event;
    ornis64_device device;
  };
  std::vector<BusChange> FChanges;  // waiting for the window to be free
  int FHolds = 0;                   // depth of Hold
  int32_t FHotplugId = -1;          // -1: not registered
};

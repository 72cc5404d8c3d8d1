#include "bus_changes.h"

#include <QMetaObject>

#include "result_code.h"

// On the library's thread: copies the record (valid only during the call)
// and queues it for the window thread; never blocks.
void BusChangeQueue::OnHotplug(int32_t event, const ornis64_device *device, void *user) {
  auto *queue = static_cast<BusChangeQueue *>(user);
  const ornis64_device record = *device;
  QMetaObject::invokeMethod(
      queue, [queue, event, record] { queue->Add(event, record); }, Qt::QueuedConnection);
}

int32_t BusChangeQueue::Listen() {
  const int32_t result = ornis64_hotplug_register(OnHotplug, this, &FHotplugId);
  if (result != unitmain::RET_OK) FHotplugId = -1;
  return result;
}

void BusChangeQueue::StopListening() {
  if (FHotplugId < 0) return;
  ornis64_hotplug_deregister(FHotplugId);
  FHotplugId = -1;
  FChanges.clear();
}

BusChangeQueue::Hold::Hold(BusChangeQueue &queue) : FQueue(queue) { ++FQueue.FHolds; }

BusChangeQueue::Hold::~Hold() {
  if (--FQueue.FHolds == 0 && !FQueue.FChanges.empty())
    QMetaObject::invokeMethod(&FQueue, &BusChangeQueue::Process, Qt::QueuedConnection);
}

void BusChangeQueue::Add(int32_t event, const ornis64_device &device) {
  if (FHotplugId < 0) return;  // queued before the window stopped listening
  FChanges.push_back({event, device});
  if (FHolds == 0) Process();
}

void BusChangeQueue::Process() {
  if (FHolds > 0) return;  // the last Hold's end queues this again
  const Hold hold(*this);
  while (!FChanges.empty()) {
    const BusChange change = FChanges.front();
    FChanges.erase(FChanges.begin());
    emit Changed(change.event, change.device);
  }
}

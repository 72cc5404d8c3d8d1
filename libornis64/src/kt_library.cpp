#include "kt_library.h"

#include <libusb.h>

#include <algorithm>
#include <string_view>

#include "kt_debug_log.h"
#include "ornis64.h"
#include "protocol.h"

static_assert(LS_EP6_FRAMES_DROPPED == kt::kEp6Dropped, "the public header and the protocol agree");

namespace kt {

Library::Library() noexcept {
  // The context comes first: everything else uses it.
  const int initialised = libusb_init(&context_);
  if (initialised != LIBUSB_SUCCESS) {
    context_ = nullptr;
    KT_LOG(Error, "library: libusb_init failed (%s), no camera can be found", result_name(initialised));
  }
}

Library::~Library() {
  // The watcher lists cameras through the context: it ends first.
  hotplug_.Stop();
  Close();
  table_.Clear();
  if (context_ != nullptr) libusb_exit(context_);
}

void Library::Initialize(int32_t pipe_size, int32_t packet_length) {
  pipe_size_ = std::max(pipe_size, TFifo::kMinCapacity);
  packet_length_ = std::max(packet_length, kMinPacketLength);
}

int32_t Library::SetPacketLength(int32_t packet_length) {
  if (camera_) return KT_ERR_DEVICE_ACTIVE;
  if (packet_length <= 0) return LIBUSB_ERROR_INVALID_PARAM;
  packet_length_ = packet_length;
  return 0;
}

int32_t Library::Enumerate() {
  Close();
  table_.Rebuild(context_);
  return table_.Count();
}

uint16_t Library::Mcu1Version(int32_t index) const {
  const KT_DEVICE_INFO *entry = table_.Entry(index);
  return entry != nullptr ? entry->bcdDevice : 0;
}

int32_t Library::OpenByIndex(int32_t index) {
  Close();
  if (table_.Count() == 0) return KT_ERR_NO_DEVICES_ATTACHED;
  const KT_DEVICE_INFO *entry = table_.Entry(index);
  if (entry == nullptr) return KT_ERR_DEVICE_INDEX_OUT_OF_RANGE;
  // A camera that a handle of the camera API has open is not shared.
  const uint32_t key = OpenDevices::KeyOf(entry->Device.get());
  if (!opened_.Claim(key, {entry->Manufacturer, entry->Product, entry->SerialNumber, entry->bcdDevice}))
    return KT_ERR_DEVICE_IN_USE;
  const int32_t result =
      OpenCamera::Open(context_, entry->Device.get(), index, {pipe_size_, packet_length_}, camera_);
  if (result == 0)
    claimed_key_ = key;
  else
    opened_.Release(key);
  return result;
}

int32_t Library::OpenBySerial(const char *serial) {
  Close();
  if (table_.Count() == 0) return KT_ERR_NO_DEVICES_ATTACHED;
  const int32_t index = table_.FindSerial(serial != nullptr ? std::string_view(serial) : std::string_view());
  return index >= 0 ? OpenByIndex(index) : KT_ERR_SERIAL_NUM_NOT_FOUND;
}

int32_t Library::Close() {
  if (!camera_) return 0;
  const int32_t result = camera_->Close();
  camera_.reset();
  opened_.Release(claimed_key_);
  return result;
}

int32_t Library::PipeGet(void *buffer, int32_t length) {
  return camera_ ? camera_->PipeGet(buffer, length) : 0;
}

int32_t Library::PipeWait(int32_t timeout_ms) { return camera_ ? camera_->PipeWait(timeout_ms) : 0; }

int32_t Library::PipeStats(ornis64_stream_stats *stats) const {
  if (stats == nullptr) return LIBUSB_ERROR_INVALID_PARAM;
  if (!camera_) return KT_ERR_USB_INVALID_HANDLE;
  *stats = camera_->ReaderStats();
  stats->bytes_delivered = camera_->PipeBytesTaken();
  stats->frames_delivered = stats->bytes_delivered / static_cast<uint64_t>(camera_->PacketLength());
  return 0;
}

namespace {
// Constructed while the library is loaded, before any export can run, and
// destroyed when it is unloaded (dlclose or process exit). Nothing else in
// the library touches it during static initialisation.
Library g_library;
}  // namespace

Library &library() { return g_library; }

}  // namespace kt

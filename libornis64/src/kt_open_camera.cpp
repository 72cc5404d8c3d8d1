#include "kt_open_camera.h"

#include <libusb.h>

#include <new>

#include "cmd_acquisition.h"
#include "kt_debug_log.h"
#include "ornis64.h"
#include "protocol.h"

namespace kt {
namespace {

constexpr uint32_t kReaderPollInterval = 100;
constexpr uint32_t kAskTimeout = 1000;

}  // namespace

int32_t OpenCamera::Open(libusb_context *context, libusb_device *device, int32_t index,
                         const Settings &settings, std::unique_ptr<OpenCamera> &camera) {
  const int32_t result = OpenSteps(context, device, index, settings, camera);
  if (result == 0)
    KT_LOG(Info, "camera: opened (bus %u, address %u), %d-byte transfers", libusb_get_bus_number(device),
           libusb_get_device_address(device), camera->packet_length_);
  else
    KT_LOG(Error, "camera: open failed (%s)", result_name(result));
  return result;
}

int32_t OpenCamera::OpenSteps(libusb_context *context, libusb_device *device, int32_t index,
                              const Settings &settings, std::unique_ptr<OpenCamera> &camera) {
  // Whatever is set up when a later step fails is undone by the destructor.
  std::unique_ptr<OpenCamera> opening(new (std::nothrow) OpenCamera(index));
  if (!opening) return LIBUSB_ERROR_NO_MEM;
  libusb_device_handle *raw_handle = nullptr;
  const int opened = libusb_open(device, &raw_handle);
  if (opened != LIBUSB_SUCCESS) return opened;
  UsbHandle handle(raw_handle);
  const int claimed = libusb_claim_interface(handle.get(), kInterface);
  if (claimed != LIBUSB_SUCCESS) return claimed;  // the handle closes here
  // An endpoint that stalled stays halted on the device until the host
  // clears it: a camera that stalled once streams again after a re-open. A
  // failure here shows in the reader's first transfer.
  const int cleared = libusb_clear_halt(handle.get(), kBulkEndpoint);
  if (cleared != LIBUSB_SUCCESS)
    KT_LOG(Warning, "camera: clearing the halt of endpoint 0x%02x failed (%s)", kBulkEndpoint,
           result_name(cleared));
  opening->handle_ = std::move(handle);
  opening->transport_ = Transport(opening->handle_.get());

  int32_t packet_length = settings.packet_length;
  if (packet_length <= 0) {
    // Each transfer then carries exactly one frame.
    const int32_t asked = get_register(opening->transport_, kRegPacketLength, &packet_length, kAskTimeout);
    if (asked != 0) return asked;
    if (packet_length <= 0) return KT_ERR_GET_INVALID_FORMAT;
  }
  opening->packet_length_ = packet_length;

  opening->fifo_ = TFifo::Create(settings.pipe_size);
  if (!opening->fifo_) return LIBUSB_ERROR_NO_MEM;
  if (settings.frame_records) {
    // The FIFO stores only whole transfers, so it never holds more frames
    // than this.
    opening->records_ = FrameRecords::Create(opening->fifo_->Capacity() / packet_length + 1);
    if (!opening->records_) return LIBUSB_ERROR_NO_MEM;
  }
  TCameraReader::Settings reader_settings;
  reader_settings.context = context;
  reader_settings.handle = opening->handle_.get();
  reader_settings.fifo = opening->fifo_.get();
  reader_settings.records = opening->records_.get();
  reader_settings.transfer_length = packet_length;
  reader_settings.poll_interval = kReaderPollInterval;
  opening->reader_ = TCameraReader::Create(reader_settings);
  if (!opening->reader_ || !opening->reader_->Start()) return LIBUSB_ERROR_NO_MEM;
  camera = std::move(opening);
  return 0;
}

OpenCamera::~OpenCamera() { Close(); }

int32_t OpenCamera::Close() {
  // The reader goes first: it cancels its transfers and waits for their
  // completions, so none is in flight on a handle being closed, and it
  // writes into the FIFO.
  if (reader_) {
    reader_->Stop();
    reader_.reset();
  }
  fifo_.reset();
  records_.reset();
  if (!handle_) return 0;
  const int32_t result = libusb_release_interface(handle_.get(), kInterface);
  handle_.reset();
  if (result == 0)
    KT_LOG(Info, "camera: closed");
  else
    KT_LOG(Warning, "camera: closed, releasing the interface failed (%s)", result_name(result));
  return result;
}

int32_t OpenCamera::PipeGet(void *buffer, int32_t length) {
  if (length <= 0) return fifo_->Available();
  if (buffer == nullptr) return 0;
  const int32_t taken = fifo_->Read(static_cast<uint8_t *>(buffer), length);
  if (taken > 0) {
    reader_->RoomMade();
    pipe_bytes_taken_.fetch_add(static_cast<uint64_t>(taken), std::memory_order_relaxed);
  }
  return taken;
}

ornis64_stream_stats OpenCamera::ReaderStats() const {
  const TCameraReader::Counters counters = reader_->GetCounters();
  ornis64_stream_stats stats{};
  stats.transfers_completed = counters.completed;
  stats.transfers_short = counters.short_dropped;
  stats.transfers_overflow = counters.overflow_dropped;
  stats.transfer_errors = counters.errors;
  stats.ring_full = counters.ring_full;
  return stats;
}

int32_t OpenCamera::PipeWait(int32_t timeout_ms) { return fifo_->WaitForData(timeout_ms); }

}  // namespace kt

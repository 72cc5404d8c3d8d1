// One open camera: its libusb handle with interface 0 claimed, the FIFO and
// the reader thread that fills it, and the transport that the command
// families use. It reaches no global, so several could exist side by side.
#pragma once

#include <cstdint>
#include <atomic>
#include <memory>

#include "kt_fifo.h"
#include "kt_frame_records.h"
#include "kt_thread.h"
#include "kt_transport.h"
#include "kt_usb.h"
#include "ornis64.h"

struct libusb_context;
struct libusb_device;

namespace kt {

class OpenCamera {
 public:
  struct Settings {
    int32_t pipe_size = 0;       // FIFO capacity (TFifo raises it to its minimum)
    int32_t packet_length = 0;   // bytes of each bulk transfer; 0: the camera's own (register 253)
    bool frame_records = false;  // stamp every frame (the handle API reads them)
  };

  // Opens `device`, claims interface 0, creates the FIFO and starts the
  // reader; `index` is the device's table position. Returns 0 and sets
  // `camera`; or the libusb code of opening or claiming, or
  // LIBUSB_ERROR_NO_MEM when the FIFO, the transfer buffers or the thread
  // cannot be had, with nothing left open.
  static int32_t Open(libusb_context *context, libusb_device *device, int32_t index, const Settings &settings,
                      std::unique_ptr<OpenCamera> &camera);
  // Closes, if Close has not.
  ~OpenCamera();
  OpenCamera(const OpenCamera &) = delete;
  OpenCamera &operator=(const OpenCamera &) = delete;

  // Close steps: stop and free the reader (no transfer left in flight), free
  // the FIFO with its data, release interface 0 and close the handle. Returns
  // 0 or the libusb code of the release (the device is closed in either case).
  // After it only the destructor may be called.
  int32_t Close();

  int32_t Index() const { return index_; }
  const Transport &GetTransport() const { return transport_; }

  // The caller's side of the pixel stream.
  int32_t PipeGet(void *buffer, int32_t length);
  int32_t PipeWait(int32_t timeout_ms);
  uint32_t Rate() const { return reader_->Rate(); }

  // For the handle API: whole frames with their stamps.
  TFifo &Fifo() { return *fifo_; }
  FrameRecords *Records() { return records_.get(); }
  // Stream counters with the reader's transfer counts filled in, the rest 0.
  ornis64_stream_stats ReaderStats() const;
  // The stream has ended for good: the device is gone or its endpoint halted.
  bool StreamEnded() const { return reader_->StreamEnded(); }
  int StreamEndResult() const { return reader_->EndResult(); }
  int ReaderPriority() const { return reader_->Priority(); }
  int32_t PacketLength() const { return packet_length_; }
  void RoomMade() { reader_->RoomMade(); }
  bool FlushTransfers(int32_t timeout_ms) { return reader_->Flush(timeout_ms); }
  // Bytes ls_getpipe has handed out since the open; any thread.
  uint64_t PipeBytesTaken() const { return pipe_bytes_taken_.load(std::memory_order_relaxed); }

 private:
  explicit OpenCamera(int32_t index) : index_(index) {}
  // Open without its log line.
  static int32_t OpenSteps(libusb_context *context, libusb_device *device, int32_t index,
                           const Settings &settings, std::unique_ptr<OpenCamera> &camera);

  const int32_t index_;
  int32_t packet_length_ = 0;
  // Set once interface 0 is claimed: from then on closing releases it.
  UsbHandle handle_;
  std::unique_ptr<TFifo> fifo_;
  std::unique_ptr<FrameRecords> records_;
  std::unique_ptr<TCameraReader> reader_;
  Transport transport_;
  // Written by the one consumer of the pipe, read by anyone: a counter
  // with no ordering to keep.
  std::atomic<uint64_t> pipe_bytes_taken_{0};
};

}  // namespace kt

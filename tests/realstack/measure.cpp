// How far the library's reader (eight asynchronous transfers of the packet
// length in flight) is from what the bus carries: the camera sends as fast as
// it can, and the guest measures, each for the same time and in turns,
//   1. the library's stream with 4096-byte frames (ls_getpipe),
//   2. a bare loop of synchronous 4096-byte transfers,
//   3. a bare loop of synchronous 64 KiB transfers (the reference),
//   4. several asynchronous 4096-byte transfers in flight (one frame each),
//   5. several asynchronous 64 KiB transfers in flight.
// Prints each rate (the best of its rounds) and its ratio to the reference,
// and the library's ratio to row 4, the bare loop with the same transfers in
// flight (goal: at least 0.9). Exits non-zero only when a measurement could
// not be made at all.
#include <libusb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "bare_camera.h"
#include "bench_identity.h"
#include "ornis64.h"
#include "vcam.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kFrame = 4096;
constexpr int kLarge = 64 * 1024;
constexpr int kInFlight = 4;
constexpr int kFramesInFlight = 8;
constexpr int kRounds = 2;
constexpr uint8_t kEndpoint = 0x86;

double seconds_to_measure() {
  const char *s = std::getenv("REALSTACK_MEASURE_SECONDS");
  return s ? std::atof(s) : 2.0;
}

double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// The camera at full speed: no bus pacing, a frame every microsecond.
void camera_flat_out() {
  realstack::plug_bench_camera();
  vcam_set_bus_rate(0);
  vcam_set_register(0, 253, kFrame);
  vcam_set_register(0, 3, 1);
  vcam_set_readout_us(0, 1);
  vcam_set_register(0, 2, 1);
}

double library_rate(double duration) {
  if (ls_enumdevices() != 1 || ls_opendevicebyindex(0) != 0) return -1;
  std::vector<uint8_t> buf(1 << 20);
  uint64_t bytes = 0;
  const auto start = Clock::now();
  while (since(start) < duration) {
    ls_waitforpipe(100);  // returns when data arrive; ls_getpipe takes them
    bytes += static_cast<uint64_t>(ls_getpipe(buf.data(), static_cast<int32_t>(buf.size())));
  }
  const double elapsed = since(start);
  ls_closedevice();
  return bytes / elapsed;
}

double sync_rate(int length, double duration) {
  BareCamera dev;
  if (dev.handle() == nullptr) return -1;
  std::vector<uint8_t> buf(static_cast<size_t>(length));
  uint64_t bytes = 0;
  const auto start = Clock::now();
  while (since(start) < duration) {
    int got = 0;
    int r = libusb_bulk_transfer(dev.handle(), kEndpoint, buf.data(), length, &got, 1000);
    if (r == 0)
      bytes += static_cast<uint64_t>(got);
    else if (r != LIBUSB_ERROR_TIMEOUT)
      return -1;
  }
  return bytes / since(start);
}

struct AsyncState {
  uint64_t bytes = 0;
  bool stop = false;
  int in_flight = 0;
  bool failed = false;
};

void LIBUSB_CALL on_transfer(libusb_transfer *t) {
  auto *state = static_cast<AsyncState *>(t->user_data);
  if (t->status == LIBUSB_TRANSFER_COMPLETED)
    state->bytes += static_cast<uint64_t>(t->actual_length);
  else if (t->status != LIBUSB_TRANSFER_TIMED_OUT && t->status != LIBUSB_TRANSFER_CANCELLED)
    state->failed = true;
  if (!state->stop && !state->failed && libusb_submit_transfer(t) == 0) return;
  --state->in_flight;
}

double async_rate(int length, int count, double duration) {
  BareCamera dev;
  if (dev.handle() == nullptr) return -1;
  AsyncState state;
  std::vector<std::vector<uint8_t>> buffers(static_cast<size_t>(count),
                                            std::vector<uint8_t>(static_cast<size_t>(length)));
  std::vector<libusb_transfer *> transfers;
  for (auto &b : buffers) {
    libusb_transfer *t = libusb_alloc_transfer(0);
    libusb_fill_bulk_transfer(t, dev.handle(), kEndpoint, b.data(), length, on_transfer, &state, 1000);
    transfers.push_back(t);
  }
  const auto start = Clock::now();
  for (auto *t : transfers)
    if (libusb_submit_transfer(t) == 0) ++state.in_flight;
  while (since(start) < duration && !state.failed) {
    timeval tv{0, 100000};
    libusb_handle_events_timeout(dev.context(), &tv);
  }
  const double elapsed = since(start);
  const uint64_t bytes = state.bytes;
  state.stop = true;
  for (auto *t : transfers) libusb_cancel_transfer(t);
  while (state.in_flight > 0) {
    timeval tv{0, 100000};
    libusb_handle_events_timeout(dev.context(), &tv);
  }
  for (auto *t : transfers) libusb_free_transfer(t);
  return state.failed ? -1 : bytes / elapsed;
}

}  // namespace

int main() {
  const double duration = seconds_to_measure();
  camera_flat_out();
  struct Row {
    const char *what;
    std::function<double()> measure;
    double best = 0;
  } rows[] = {
      {"library reader, 4096-byte frames", [&] { return library_rate(duration); }},
      {"bare loop, synchronous 4096-byte transfers", [&] { return sync_rate(kFrame, duration); }},
      {"bare loop, synchronous 64 KiB transfers", [&] { return sync_rate(kLarge, duration); }},
      {"8 asynchronous 4096-byte transfers in flight",
       [&] { return async_rate(kFrame, kFramesInFlight, duration); }},
      {"4 asynchronous 64 KiB transfers in flight", [&] { return async_rate(kLarge, kInFlight, duration); }},
  };
  // Rounds take turns so that a busy moment of the host hits every row alike;
  // the best round of each row is the figure.
  bool ok = true;
  for (int round = 0; round < kRounds; ++round) {
    for (Row &r : rows) {
      const double rate = r.measure();
      ok = ok && rate > 0;
      r.best = std::max(r.best, rate);
    }
  }
  const double reference = rows[2].best;
  std::printf(
      "[ measure  ] bulk IN rates in the guest, best of %d rounds of %.1f s (reference: synchronous 64 KiB "
      "loop)\n",
      kRounds, duration);
  for (const Row &r : rows)
    std::printf("[ measure  ] %-45s %8.2f MB/s  ratio %.2f\n", r.what, r.best / 1e6,
                reference > 0 ? r.best / reference : 0.0);
  std::printf("[ measure  ] library reader / 8 asynchronous 4096-byte transfers: ratio %.2f (goal >= 0.9)\n",
              rows[3].best > 0 ? rows[0].best / rows[3].best : 0.0);
  return ok ? 0 : 1;
}

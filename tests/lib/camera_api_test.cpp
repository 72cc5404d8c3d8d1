// The camera API on the virtual camera: listing, opening several cameras
// beside the ls_ camera, frames with their records, settings that apply from
// the next frame, counted losses, unplugging and hot-plug.
#include <libusb.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "hotplug_announcements.h"
#include "lib_camera.h"
#include "thread_count.h"

namespace {

using libtest::camera_config;
using libtest::eventually;

constexpr size_t kPixels = 2048;
constexpr int32_t kWait = 5000;  // ms: far beyond any frame here

#ifdef ORNIS64_SANITIZED
constexpr int kStreamFrames = 300;
constexpr int kOpenCloseRounds = 10;
#else
constexpr int kStreamFrames = 1500;
constexpr int kOpenCloseRounds = 100;
#endif

// Closes every handle it was given when the test ends.
struct Handles {
  std::vector<ornis64_camera *> open;
  ornis64_camera *add(ornis64_camera *camera) {
    open.push_back(camera);
    return camera;
  }
  ~Handles() {
    for (ornis64_camera *camera : open) ornis64_close(camera);
  }
};

// Reads up to `limit` frames until one is marked with ORNIS64_FRAME_LOSS_BEFORE.
bool ReadsAMarkedFrame(ornis64_camera *camera, int limit) {
  std::vector<uint16_t> pixels(kPixels);
  ornis64_frame record{};
  for (int i = 0; i < limit; ++i) {
    if (ornis64_read_frame(camera, pixels.data(), kPixels, &record, kWait) != 0) return false;
    if (record.flags & ORNIS64_FRAME_LOSS_BEFORE) return true;
  }
  return false;
}

// Starts the camera free running at the ILX554B's fastest exposure; the
// first code that is not 0, or 0.
int32_t StartFastest(ornis64_camera *camera) {
  int32_t rc = ornis64_set_exposure(camera, 1053);
  if (rc == 0) rc = ornis64_set_mode(camera, ORNIS64_MODE_FREE);
  return rc == 0 ? ornis64_start(camera) : rc;
}

double Mean(const std::vector<uint16_t> &pixels) {
  return std::accumulate(pixels.begin(), pixels.end(), 0.0) / static_cast<double>(pixels.size());
}

class CameraApiTest : public libtest::LibCamera {
 protected:
  // Plugs in a camera and opens it by serial.
  ornis64_camera *plug_and_open(const char *serial) {
    const vcam_camera_config config = camera_config(serial);
    ids_.push_back(vcam_add_camera(&config));
    ornis64_camera *camera = nullptr;
    EXPECT_EQ(ornis64_open(serial, &camera), 0) << serial;
    return handles_.add(camera);
  }
  void TearDown() override {
    for (ornis64_camera *camera : handles_.open) ornis64_close(camera);
    handles_.open.clear();
    LibCamera::TearDown();
  }

  Handles handles_;
  std::vector<int> ids_;
};

// ---- listing and opening -------------------------------------------------------

TEST_F(CameraApiTest, ListGivesEveryCameraAlsoOneThatMayNotBeOpened) {
  vcam_camera_config a = camera_config("LIST-A");
  vcam_camera_config b = camera_config("LIST-B");
  vcam_add_camera(&a);
  const int locked = vcam_add_camera(&b);
  vcam_fail_open(locked, LIBUSB_ERROR_ACCESS);
  vcam_add_foreign(0x1234, 0x0001);

  ASSERT_EQ(ornis64_list(nullptr, 0), 2);
  ornis64_device one[1] = {};
  ASSERT_EQ(ornis64_list(one, 1), 2);  // the count, though only one fits
  EXPECT_STREQ(one[0].serial, "LIST-A");

  ornis64_device devices[4] = {};
  ASSERT_EQ(ornis64_list(devices, 4), 2);
  EXPECT_EQ(devices[0].access, 0);
  EXPECT_EQ(devices[0].mcu1_version, 0x0102);
  EXPECT_GT(devices[0].port_depth, 0);
  EXPECT_EQ(devices[1].access, LIBUSB_ERROR_ACCESS);
  EXPECT_STREQ(devices[1].serial, "");

  ornis64_camera *camera = nullptr;
  EXPECT_EQ(ornis64_open_index(1, &camera), LIBUSB_ERROR_ACCESS);
  EXPECT_EQ(ornis64_open("LIST-A", &camera), 0);
  handles_.add(camera);
  ASSERT_EQ(ornis64_list(devices, 4), 2);
  EXPECT_EQ(devices[0].is_open, 1);
  EXPECT_STREQ(devices[0].serial, "LIST-A");  // from the open camera, not read again
  EXPECT_EQ(ornis64_list(nullptr, 1), LIBUSB_ERROR_INVALID_PARAM);
}

TEST_F(CameraApiTest, OpeningIsRefusedWithAClearCode) {
  ornis64_camera *camera = nullptr;
  EXPECT_EQ(ornis64_open(nullptr, &camera), KT_ERR_NO_DEVICES_ATTACHED);
  plug_and_open("OPEN-A");
  EXPECT_EQ(ornis64_open("NOPE", &camera), KT_ERR_SERIAL_NUM_NOT_FOUND);
  EXPECT_EQ(ornis64_open("OPEN-A", &camera), KT_ERR_DEVICE_IN_USE);
  EXPECT_EQ(ornis64_open(nullptr, &camera), KT_ERR_DEVICE_IN_USE);
  EXPECT_EQ(ornis64_open_index(1, &camera), KT_ERR_DEVICE_INDEX_OUT_OF_RANGE);
  EXPECT_EQ(camera, nullptr);
  EXPECT_EQ(ornis64_open(nullptr, nullptr), LIBUSB_ERROR_INVALID_PARAM);
  EXPECT_STREQ(ls_geterrorstring(KT_ERR_DEVICE_IN_USE),
               "KT_ERR_DEVICE_IN_USE: the camera is open in this process already");
  EXPECT_STREQ(ls_geterrorstring(KT_ERR_GAIN_RANGE), "KT_ERR_GAIN_RANGE: gain code must be 0..63");
}

// The ls_ camera and a handle never share a camera, and both stream at once.
TEST_F(CameraApiTest, TheLsCameraAndAHandleSideBySide) {
  vcam_camera_config a = camera_config("SIDE-LS");
  vcam_camera_config b = camera_config("SIDE-H");
  vcam_add_camera(&a);
  vcam_add_camera(&b);
  ASSERT_EQ(ls_enumdevices(), 2);
  ASSERT_EQ(ls_opendevicebyserial("SIDE-LS"), 0);
  ornis64_camera *camera = nullptr;
  EXPECT_EQ(ornis64_open("SIDE-LS", &camera), KT_ERR_DEVICE_IN_USE);
  ASSERT_EQ(ornis64_open("SIDE-H", &camera), 0);
  handles_.add(camera);
  EXPECT_EQ(ls_opendevicebyserial("SIDE-H"), KT_ERR_DEVICE_IN_USE);
  ASSERT_EQ(ls_opendevicebyserial("SIDE-LS"), 0);

  ASSERT_EQ(ls_setmode(2, 1000), 0);
  ASSERT_EQ(ls_setstate(1, 1000), 0);
  ASSERT_EQ(ornis64_set_mode(camera, ORNIS64_MODE_FREE), 0);
  ASSERT_EQ(ornis64_start(camera), 0);
  std::vector<uint16_t> pixels(kPixels);
  for (int i = 0; i < 5; ++i)
    ASSERT_EQ(ornis64_read_frame(camera, pixels.data(), kPixels, nullptr, kWait), 0);
  EXPECT_TRUE(eventually([] { return ls_getpipe(nullptr, 0) >= 5 * libtest::kFrame; }));
}

TEST_F(CameraApiTest, InfoAndSettingsOfTheOpenCamera) {
  ornis64_camera *camera = plug_and_open("INFO-A");
  ornis64_info info{};
  ASSERT_EQ(ornis64_get_info(camera, &info), 0);
  EXPECT_STREQ(info.serial, "INFO-A");
  EXPECT_STREQ(info.sensor_name, "ILX554B");
  EXPECT_EQ(info.pixel_count, 2048);
  EXPECT_EQ(info.packet_length, 4096);
  EXPECT_EQ(info.exposure_min_us, 1053u);
  EXPECT_EQ(info.exposure_max_us, 2100000000u);
  // The priority reported is the one the reader thread has. A thread the
  // reader starts (the virtual camera's bulk worker) carries the reader's name
  // until it renames itself, so wait for that.
  std::vector<pid_t> readers;
  EXPECT_TRUE(eventually([&] {
    readers = libtest::reader_thread_ids();
    return readers.size() == 1;
  }));
  ASSERT_EQ(readers.size(), 1u);
  const pid_t reader = readers[0];
  EXPECT_EQ(info.reader_priority == 2, sched_getscheduler(reader) == SCHED_FIFO);
  if (info.reader_priority == 1) {
    EXPECT_LT(getpriority(PRIO_PROCESS, static_cast<id_t>(reader)), 0);
  }

  // Out of range: refused before anything is sent.
  vcam_log_clear();
  EXPECT_EQ(ornis64_set_exposure(camera, 1052), KT_ERR_EXPOSURE_RANGE);
  EXPECT_EQ(ornis64_set_mode(camera, 3), KT_ERR_MODE_RANGE);
  EXPECT_EQ(ornis64_set_gain(camera, 64), KT_ERR_GAIN_RANGE);
  EXPECT_EQ(ornis64_set_offset(camera, 512), KT_ERR_OFFSET_RANGE);
  EXPECT_EQ(vcam_log_count(), 0);

  ASSERT_EQ(ornis64_set_exposure(camera, 7000), 0);
  ASSERT_EQ(ornis64_set_gain(camera, 12), 0);
  ASSERT_EQ(ornis64_set_offset(camera, 0x105), 0);
  uint32_t exposure = 0;
  uint16_t gain = 0;
  uint16_t offset = 0;
  ASSERT_EQ(ornis64_get_exposure(camera, &exposure), 0);
  ASSERT_EQ(ornis64_get_gain(camera, &gain), 0);
  ASSERT_EQ(ornis64_get_offset(camera, &offset), 0);
  EXPECT_EQ(exposure, 7000u);
  EXPECT_EQ(gain, 12);
  EXPECT_EQ(offset, 0x105);
  EXPECT_EQ(vcam_get_register(ids_[0], 3), 7000u);

  // The full-scale bit of the ADC configuration reaches the camera and reads back.
  for (const uint16_t config : {0x80, 0x00}) {
    ASSERT_EQ(ornis64_set_adc_config(camera, config), 0);
    uint16_t read_back = 0xFFFF;
    ASSERT_EQ(ornis64_get_adc_config(camera, &read_back), 0);
    EXPECT_EQ(read_back & 0x80, config);
    EXPECT_EQ(vcam_get_adc_register(ids_[0], 0) & 0x80, config);
  }
  EXPECT_EQ(ornis64_get_adc_config(camera, nullptr), LIBUSB_ERROR_INVALID_PARAM);
}

// ---- frames ------------------------------------------------------------------------

TEST_F(CameraApiTest, ReadsAreRefusedOrTimedOutAsDocumented) {
  ornis64_camera *camera = plug_and_open("READ-A");
  std::vector<uint16_t> pixels(kPixels);
  EXPECT_EQ(ornis64_read_frame(camera, pixels.data(), kPixels, nullptr, 0), KT_ERR_NOT_STARTED);
  ASSERT_EQ(ornis64_set_mode(camera, ORNIS64_MODE_TRIGGER), 0);  // no trigger comes
  ASSERT_EQ(ornis64_start(camera), 0);
  EXPECT_EQ(ornis64_read_frame(camera, pixels.data(), kPixels, nullptr, 100), LIBUSB_ERROR_TIMEOUT);

  ASSERT_EQ(ornis64_set_mode(camera, ORNIS64_MODE_FREE), 0);
  ASSERT_TRUE(
      eventually([&] { return ornis64_read_frame(camera, pixels.data(), kPixels, nullptr, 0) == 0; }));
  // Too small a buffer keeps the frame for the next call.
  ornis64_frame before{};
  ornis64_frame after{};
  EXPECT_EQ(ornis64_read_frame(camera, pixels.data(), kPixels - 1, &before, kWait), KT_ERR_BUFFER_TOO_SMALL);
  ASSERT_EQ(ornis64_read_frame(camera, pixels.data(), kPixels, &after, kWait), 0);
  EXPECT_EQ(after.sequence, 1u);
}

// Two cameras at their own rates, each read by a thread of its own: every
// frame once and in order, while a third camera opens and closes.
TEST_F(CameraApiTest, TwoCamerasStreamAtOnceEveryFrameInOrder) {
  ornis64_camera *cameras[2] = {plug_and_open("TWO-A"), plug_and_open("TWO-B")};
  // The ILX554B's fastest exposure beside a slower one.
  const uint32_t exposures[2] = {1053, 1600};
  vcam_camera_config third = camera_config("TWO-C");
  vcam_add_camera(&third);
  for (int i = 0; i < 2; ++i) {
    vcam_set_stream_test(ids_[static_cast<size_t>(i)], 1);
    // A camera buffer of half a second: a late thread of the virtual
    // camera's own on a loaded host must not cost frames.
    vcam_set_device_buffer(ids_[static_cast<size_t>(i)], 256 * 4096);
    ASSERT_EQ(ornis64_set_exposure(cameras[i], exposures[i]), 0);
    ASSERT_EQ(ornis64_set_mode(cameras[i], ORNIS64_MODE_FREE), 0);
  }
  // ORNIS64_STREAM_FRAMES=100000 runs the long version by hand.
  const char *asked = std::getenv("ORNIS64_STREAM_FRAMES");
  const int frames = asked != nullptr ? std::atoi(asked) : kStreamFrames;
  std::string failures[2];
  auto read = [&](int i) {
    std::vector<uint16_t> pixels(kPixels);
    ornis64_frame record{};
    uint32_t first = 0;
    int64_t last_time = 0;
    if (ornis64_start(cameras[i]) != 0) failures[i] = "start failed";
    for (int n = 0; n < frames && failures[i].empty(); ++n) {
      const int32_t rc = ornis64_read_frame(cameras[i], pixels.data(), kPixels, &record, kWait);
      uint32_t seq = 0;
      if (rc != 0) {
        failures[i] = "read " + std::to_string(n) + ": " + ls_geterrorstring(rc);
      } else if (!libtest::read_test_frame(reinterpret_cast<uint8_t *>(pixels.data()), 2 * kPixels, seq)) {
        failures[i] = "frame " + std::to_string(n) + " is not intact";
      } else if (n == 0) {
        first = seq;
      } else if (seq != first + static_cast<uint32_t>(n) || record.sequence != static_cast<uint64_t>(n)) {
        failures[i] = "frame " + std::to_string(n) + " out of order: camera's " +
                      std::to_string(seq - first) + ", record's " + std::to_string(record.sequence) +
                      ", flags " + std::to_string(record.flags);
      } else if (record.monotonic_ns < last_time || record.flags != 0 || record.exposure_us != exposures[i]) {
        failures[i] = "frame " + std::to_string(n) + " has a wrong record";
      }
      last_time = record.monotonic_ns;
    }
    // A camera left running unread would fill the ring and drop frames.
    ornis64_stop(cameras[i]);
  };
  std::thread a(read, 0);
  std::thread b(read, 1);
  for (int round = 0; round < kOpenCloseRounds; ++round) {
    ornis64_camera *camera = nullptr;
    ASSERT_EQ(ornis64_open("TWO-C", &camera), 0);
    ornis64_close(camera);
  }
  a.join();
  b.join();
  EXPECT_EQ(failures[0], "");
  EXPECT_EQ(failures[1], "");
  ornis64_stream_stats stats{};
  ASSERT_EQ(ornis64_get_stream_stats(cameras[0], &stats), 0);
  EXPECT_EQ(stats.frames_delivered, static_cast<uint64_t>(frames));
  EXPECT_EQ(stats.transfers_short + stats.transfers_overflow + stats.transfer_errors + stats.camera_drops,
            0u);
}

// Every frame read after the call was taken with the new exposure: its
// record says so, and so does its level (the signal grows with exposure).
TEST_F(CameraApiTest, ASettingAppliesFromTheNextFrame) {
  ornis64_camera *camera = plug_and_open("SET-A");
  ASSERT_EQ(ornis64_set_exposure(camera, 2000), 0);
  ASSERT_EQ(ornis64_set_mode(camera, ORNIS64_MODE_FREE), 0);
  ASSERT_EQ(ornis64_start(camera), 0);
  std::vector<uint16_t> pixels(kPixels);
  ornis64_frame record{};
  double before = 0;
  for (int i = 0; i < 20; ++i) {
    ASSERT_EQ(ornis64_read_frame(camera, pixels.data(), kPixels, &record, kWait), 0);
    before = std::max(before, Mean(pixels));
  }
  ASSERT_EQ(ornis64_set_exposure(camera, 40000), 0);
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(ornis64_read_frame(camera, pixels.data(), kPixels, &record, kWait), 0);
    EXPECT_EQ(record.exposure_us, 40000u);
    EXPECT_EQ(record.sequence, static_cast<uint64_t>(i));
    EXPECT_GT(Mean(pixels), 1.5 * before) << "frame " << i << " after the change";
  }
}

TEST_F(CameraApiTest, SnapTakesOneFreshFrameInEveryMode) {
  ornis64_camera *camera = plug_and_open("SNAP-A");
  std::vector<uint16_t> pixels(kPixels);
  for (uint8_t mode : {ORNIS64_MODE_ONESHOT, ORNIS64_MODE_FREE}) {
    ASSERT_EQ(ornis64_set_mode(camera, mode), 0);
    ornis64_frame record{};
    ASSERT_EQ(ornis64_snap(camera, pixels.data(), kPixels, &record, kWait), 0) << int{mode};
    EXPECT_EQ(record.sequence, 0u);
    EXPECT_EQ(record.mode, mode);
    EXPECT_EQ(vcam_get_register(ids_[0], 2), 0u) << "left stopped, as it was";
  }
}

// ---- losses and unplugging ----------------------------------------------------------

struct FaultCase {
  const char *name;
  int fault;
  uint64_t ornis64_stream_stats::*counter;
};
void PrintTo(const FaultCase &c, std::ostream *os) { *os << c.name; }

class CameraFaultTest : public CameraApiTest, public testing::WithParamInterface<FaultCase> {};

TEST_P(CameraFaultTest, ADroppedTransferIsCountedAndMarksTheNextFrame) {
  const FaultCase &c = GetParam();
  ornis64_camera *camera = plug_and_open("FAULT-A");
  ASSERT_EQ(ornis64_set_mode(camera, ORNIS64_MODE_FREE), 0);
  ASSERT_EQ(ornis64_start(camera), 0);
  vcam_bulk_fault(ids_[0], c.fault, 5, 1);
  std::vector<uint16_t> pixels(kPixels);
  ornis64_frame record{};
  int marked = -1;
  for (int i = 0; i < 20; ++i) {
    ASSERT_EQ(ornis64_read_frame(camera, pixels.data(), kPixels, &record, kWait), 0);
    if (record.flags & ORNIS64_FRAME_LOSS_BEFORE) {
      EXPECT_EQ(marked, -1) << "marked twice";
      marked = i;
    }
  }
  EXPECT_GE(marked, 4);
  ornis64_stream_stats stats{};
  ASSERT_EQ(ornis64_get_stream_stats(camera, &stats), 0);
  EXPECT_EQ(stats.*c.counter, 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, CameraFaultTest,
    testing::Values(FaultCase{"Short", VCAM_BULK_SHORT, &ornis64_stream_stats::transfers_short},
                    FaultCase{"Overflow", VCAM_BULK_OVERFLOW, &ornis64_stream_stats::transfers_overflow},
                    FaultCase{"IoError", VCAM_BULK_IO, &ornis64_stream_stats::transfer_errors}),
    [](const auto &info) { return std::string(info.param.name); });

// A bus slower than the camera makes frames: the camera drops some, says so,
// and the library counts it and marks a frame.
TEST_F(CameraApiTest, FramesTheCameraDroppedAreCounted) {
  ornis64_camera *camera = plug_and_open("DROP-A");
  vcam_set_bus_rate(1e6);  // a quarter of what 1053 µs frames of 4096 bytes need
  ASSERT_EQ(StartFastest(camera), 0);
  EXPECT_TRUE(ReadsAMarkedFrame(camera, 200));
  ornis64_stream_stats stats{};
  ASSERT_EQ(ornis64_get_stream_stats(camera, &stats), 0);
  EXPECT_GE(stats.camera_drops, 1u);  // the bus stays slow: it may have dropped again
}

// Each time the camera drops frames in one run is seen: the library clears
// the camera's report after taking it, so a second drop is counted and marked
// as the first was.
TEST_F(CameraApiTest, EveryDropOfARunIsCountedAndMarked) {
  ornis64_camera *camera = plug_and_open("DROP-C");
  ASSERT_EQ(StartFastest(camera), 0);
  std::vector<uint16_t> pixels(kPixels);
  for (int i = 0; i < 20; ++i)
    ASSERT_EQ(ornis64_read_frame(camera, pixels.data(), kPixels, nullptr, kWait), 0);
  for (uint64_t drop = 1; drop <= 2; ++drop) {
    SCOPED_TRACE(drop);
    const uint64_t dropped = vcam_frames_dropped(ids_.back());
    vcam_set_bus_rate(1e6);  // a quarter of what the frames need: the camera drops
    ASSERT_TRUE(eventually([&] { return vcam_frames_dropped(ids_.back()) > dropped; }));
    vcam_set_bus_rate(40e6);
    EXPECT_TRUE(ReadsAMarkedFrame(camera, 500));
    ornis64_stream_stats stats{};
    ASSERT_EQ(ornis64_get_stream_stats(camera, &stats), 0);
    EXPECT_EQ(stats.camera_drops, drop);
  }
}

// Completions held back and delivered out of turn: a settings change
// cancels what is in flight, so the first frame read after it was made
// after it, never one of the run before.
TEST_F(CameraApiTest, NoFrameOfTheRunBeforeASettingsChangeIsReadAfterIt) {
  ornis64_camera *camera = plug_and_open("FRESH-A");
  const int id = ids_.back();
  vcam_set_stream_test(id, 1);
  vcam_reorder_completions(id, 1);
  ASSERT_EQ(StartFastest(camera), 0);
  std::vector<uint16_t> pixels(kPixels);
  const auto *bytes = reinterpret_cast<const uint8_t *>(pixels.data());
  for (int change = 0; change < 20; ++change) {
    for (int i = 0; i < 3; ++i)
      ASSERT_EQ(ornis64_read_frame(camera, pixels.data(), kPixels, nullptr, kWait), 0);
    const uint64_t produced = vcam_frames_produced(id);
    ASSERT_EQ(ornis64_set_exposure(camera, change % 2 ? 1053 : 1100), 0);
    ornis64_frame record{};
    ASSERT_EQ(ornis64_read_frame(camera, pixels.data(), kPixels, &record, kWait), 0);
    uint32_t seq = 0;
    ASSERT_TRUE(libtest::read_test_frame(bytes, 2 * kPixels, seq));
    EXPECT_GE(seq, produced) << "change " << change << ": a frame of the run before it";
    EXPECT_EQ(record.sequence, 0u);
  }
}

// A read over sooner than the camera's report is due: asking for the
// counters asks the camera, so its drops are not missed.
TEST_F(CameraApiTest, TheCountersAskTheCameraAtOnceAfterAShortRead) {
  ornis64_camera *camera = plug_and_open("DROP-B");
  vcam_set_bus_rate(1e6);
  ASSERT_EQ(StartFastest(camera), 0);
  std::vector<uint16_t> pixels(2048);
  for (int i = 0; i < 3; ++i)
    ASSERT_EQ(ornis64_read_frame(camera, pixels.data(), pixels.size(), nullptr, 1000), 0);
  ASSERT_TRUE(eventually([&] { return vcam_frames_dropped(ids_[0]) > 0; }));
  ornis64_stream_stats stats{};
  ASSERT_EQ(ornis64_get_stream_stats(camera, &stats), 0);
  EXPECT_GE(stats.camera_drops, 1u);
}

// Frames the camera dropped shortly before a settings change ends the run
// (whose FIFO reset clears the camera's flag) are counted all the same.
TEST_F(CameraApiTest, FramesDroppedJustBeforeASettingsChangeAreCounted) {
  ornis64_camera *camera = plug_and_open("DROP-B");
  ASSERT_EQ(StartFastest(camera), 0);
  std::vector<uint16_t> pixels(kPixels);
  for (int i = 0; i < 20; ++i)
    ASSERT_EQ(ornis64_read_frame(camera, pixels.data(), kPixels, nullptr, kWait), 0);
  ornis64_stream_stats stats{};
  ASSERT_EQ(ornis64_get_stream_stats(camera, &stats), 0);  // the library has just looked
  vcam_set_bus_rate(1e6);  // a quarter of what the frames need: the camera drops
  ASSERT_TRUE(
      eventually([&] { return vcam_frames_dropped(ids_.back()) > 0; }, std::chrono::milliseconds(200)));
  vcam_set_bus_rate(40e6);
  ASSERT_EQ(ornis64_set_exposure(camera, 2000), 0);  // before the library's next look
  ASSERT_EQ(ornis64_get_stream_stats(camera, &stats), 0);
  EXPECT_EQ(stats.camera_drops, 1u);
}

// A caller that does not read for a while: the library's ring fills, the
// reader waits for room, and the first frame after it says so.
TEST_F(CameraApiTest, AFullRingIsCountedAndMarksAFrame) {
  ornis64_camera *camera = plug_and_open("RING-A");
  vcam_set_bus_rate(0);  // unpaced: the ring fills in a moment
  ASSERT_EQ(StartFastest(camera), 0);
  ornis64_stream_stats stats{};
  ASSERT_TRUE(
      eventually([&] { return ornis64_get_stream_stats(camera, &stats) == 0 && stats.ring_full > 0; }));
  // The ring holds about a thousand frames; the mark comes after them.
  EXPECT_TRUE(ReadsAMarkedFrame(camera, 5000));
}

TEST_F(CameraApiTest, AnUnplugEndsOnlyThatCamerasReadsAtOnce) {
  ornis64_camera *gone = plug_and_open("PLUG-A");
  ornis64_camera *stays = plug_and_open("PLUG-B");
  for (ornis64_camera *camera : {gone, stays}) {
    ASSERT_EQ(ornis64_set_mode(camera, ORNIS64_MODE_FREE), 0);
    ASSERT_EQ(ornis64_start(camera), 0);
  }
  std::vector<uint16_t> pixels(kPixels);
  ASSERT_EQ(ornis64_read_frame(gone, pixels.data(), kPixels, nullptr, kWait), 0);
  vcam_unplug(ids_[0]);
  int32_t rc = 0;
  // A time-out far beyond the test: the read must end by the unplug.
  while ((rc = ornis64_read_frame(gone, pixels.data(), kPixels, nullptr, 600000)) == 0) {
  }
  EXPECT_EQ(rc, LIBUSB_ERROR_NO_DEVICE);
  for (int i = 0; i < 10; ++i)
    ASSERT_EQ(ornis64_read_frame(stays, pixels.data(), kPixels, nullptr, kWait), 0);
}

// ---- hot-plug -----------------------------------------------------------------------

// Deregisters when the test ends, whichever way it ends.
struct Registered {
  int32_t id = 0;
  int32_t result = 0;
  Registered(ornis64_hotplug_callback callback, void *user)
      : result(ornis64_hotplug_register(callback, user, &id)) {}
  ~Registered() {
    if (result == 0) ornis64_hotplug_deregister(id);
  }
};

// With libusb's hot-plug, and on a platform without it (the watcher lists
// the bus at intervals).
class HotplugTest : public CameraApiTest, public testing::WithParamInterface<bool> {};

TEST_P(HotplugTest, AnnouncesEachArrivalAndRemovalOnce) {
  vcam_set_hotplug_capability(GetParam() ? 1 : 0);
  vcam_camera_config present = camera_config("HOT-OLD");
  vcam_add_camera(&present);
  Announcements announcements;
  int32_t id = 0;
  EXPECT_EQ(ornis64_hotplug_register(nullptr, nullptr, &id), LIBUSB_ERROR_INVALID_PARAM);
  Registered registered(&Announcements::Note, &announcements);
  ASSERT_EQ(registered.result, 0);
  vcam_camera_config config = camera_config("HOT-NEW");
  const int added = vcam_add_camera(&config);
  ASSERT_TRUE(eventually([&] { return announcements.Count() >= 1; }));
  vcam_unplug(added);
  ASSERT_TRUE(eventually([&] { return announcements.Count() >= 2; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(600));  // nothing more comes
  ornis64_hotplug_deregister(registered.id);
  registered.result = -1;
  const std::vector<std::pair<int32_t, std::string>> expected = {{ORNIS64_HOTPLUG_ARRIVED, "HOT-NEW"},
                                                                 {ORNIS64_HOTPLUG_LEFT, "HOT-NEW"}};
  EXPECT_EQ(announcements.seen, expected);

  // After deregistering, nothing more is announced.
  vcam_plug(added);
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  EXPECT_EQ(announcements.Count(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Platforms, HotplugTest, testing::Values(true, false),
                         [](const auto &info) { return info.param ? "LibusbHotplug" : "Polling"; });

}  // namespace

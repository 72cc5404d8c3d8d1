// Enumeration, the table queries, opening and closing, through the shipping
// library and the virtual camera.
#include <libusb.h>

#include <sys/resource.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <string>

#include "lib_camera.h"
#include "usb_counters.h"

namespace {

using libtest::camera_config;
using libtest::LibCamera;

// Drives the library's device table and its open and close calls against a virtual USB bus whose
// cameras, foreign devices and faults each test sets up itself. Tests add devices with vcam calls,
// build the table with ls_enumdevices, then query or open entries by table index or serial. Table
// indices belong to the library, while the ids returned by vcam_add_camera address the virtual
// camera, so the two must not be mixed. Counters of device references and open handles show what
// the library still holds after each step.
class Enumeration : public LibCamera {};

TEST_F(Enumeration, ListsOnlyOpenableCamerasWithOurIds) {
  const vcam_camera_config first = camera_config("SER-A");
  vcam_add_camera(&first);
  // The two foreign devices each differ from our camera in just one id, so a match on vendor or
  // product alone would raise the count above 2.
  vcam_add_foreign(LS_USB_VENDOR_ID, LS_USB_PRODUCT_ID + 1);
  vcam_add_foreign(LS_USB_VENDOR_ID + 1, LS_USB_PRODUCT_ID);
  const vcam_camera_config locked = camera_config("SER-LOCKED");
  // The locked camera sits between the two good ones. Skipping it must leave no gap in the table,
  // so SER-B is expected at index 1, not 2.
  vcam_fail_open(vcam_add_camera(&locked), LIBUSB_ERROR_ACCESS);
  vcam_camera_config second = camera_config("SER-B");
  second.bcd_device = 0x0213;
  vcam_add_camera(&second);

  ASSERT_EQ(ls_enumdevices(), 2);
  EXPECT_EQ(ls_devicecount(), 2);
  EXPECT_EQ(ls_currentdeviceindex(), -1);
  EXPECT_STREQ(ls_getserialnumber(0), "SER-A");
  EXPECT_STREQ(ls_getserialnumber(1), "SER-B");
  EXPECT_STRNE(ls_getproductname(0), "");
  EXPECT_STRNE(ls_getvendorname(1), "");
  EXPECT_EQ(ls_getmcu1version(1), 0x0213);
}

TEST_F(Enumeration, MissingOrUnreadableStringsGiveEmptyTexts) {
  vcam_camera_config bare = camera_config("");
  bare.manufacturer = "";
  bare.product = "";
  vcam_add_camera(&bare);
  const vcam_camera_config failing = camera_config("SER-F");
  // A camera whose strings cannot be read is still listed, which is why the count below is 2 and
  // not 1.
  vcam_fail_strings(vcam_add_camera(&failing), LIBUSB_ERROR_PIPE);

  ASSERT_EQ(ls_enumdevices(), 2);
  for (int32_t index : {0, 1}) {
    EXPECT_STREQ(ls_getvendorname(index), "") << index;
    EXPECT_STREQ(ls_getproductname(index), "") << index;
    EXPECT_STREQ(ls_getserialnumber(index), "") << index;
  }
}

TEST_F(Enumeration, IndicesOutsideTheTableGiveEmptyTexts) {
  for (int cameras : {0, 2}) {
    vcam_reset();
    for (int i = 0; i < cameras; ++i) vcam_add_camera(nullptr);
    ASSERT_EQ(ls_enumdevices(), cameras);
    // 256 and INT_MIN both have zero in their low 8 bits, so an index cut to a byte would wrongly
    // hit entry 0 when two cameras are listed. The value of `cameras` itself is the first index
    // past the end.
    for (int32_t index : {-1, cameras, 256, INT_MAX, INT_MIN}) {
      for (const char *text :
           {ls_getvendorname(index), ls_getproductname(index), ls_getserialnumber(index)}) {
        ASSERT_NE(text, nullptr);
        EXPECT_STREQ(text, "");
      }
      EXPECT_EQ(ls_getmcu1version(index), 0);
    }
  }
}

TEST_F(Enumeration, EmptyBus) {
  ASSERT_EQ(ls_enumdevices(), 0);
  EXPECT_EQ(ls_devicecount(), 0);
  EXPECT_EQ(ls_currentdeviceindex(), -1);
  // An empty table is reported ahead of a bad index or an unknown serial, so even index 0 and a
  // null serial give the same code here.
  EXPECT_EQ(ls_opendevicebyindex(0), KT_ERR_NO_DEVICES_ATTACHED);
  EXPECT_EQ(ls_opendevicebyserial("X"), KT_ERR_NO_DEVICES_ATTACHED);
  EXPECT_EQ(ls_opendevicebyserial(nullptr), KT_ERR_NO_DEVICES_ATTACHED);
}

TEST_F(Enumeration, HoldsOneReferencePerEntryAndNoHandles) {
  vcam_add_camera(nullptr);
  vcam_add_camera(nullptr);
  vcam_add_foreign(0x1234, 0x5678);
  // The fixture has just listed an empty bus, so this baseline includes no table entries. A
  // reference leaked on each pass would show as about 200 extra after 100 rounds instead of 2.
  const int refs_before = usbcount::device_refs();
  const int handles_before = usbcount::open_handles();
  for (int i = 0; i < 100; ++i) ASSERT_EQ(ls_enumdevices(), 2);
  EXPECT_EQ(usbcount::device_refs(), refs_before + 2);  // one per entry
  EXPECT_EQ(usbcount::open_handles(), handles_before);
  vcam_reset();
  ASSERT_EQ(ls_enumdevices(), 0);
  EXPECT_EQ(usbcount::device_refs(), refs_before);
}

TEST_F(Enumeration, ClosesAnOpenDeviceFirst) {
  const int id = open_camera();
  start_stream(id, 1000);
  // Data must be in the FIFO before the next listing, or the later check that nothing is held
  // would prove nothing.
  ASSERT_TRUE(libtest::eventually([] { return held() > 0; }));
  ASSERT_EQ(ls_enumdevices(), 1);
  EXPECT_EQ(ls_currentdeviceindex(), -1);
  EXPECT_EQ(held(), 0);
  EXPECT_EQ(ls_getfps(), 0u);
  uint32_t value = 1;
  EXPECT_EQ(ls_getinttime(&value, 1000), KT_ERR_USB_INVALID_HANDLE);
}

// Starts each test with two listed but unopened cameras: SER-A at index 0 and SER-B at index 1.
class Opening : public LibCamera {
 protected:
  void SetUp() override {
    // The base set-up resets the bus, so it has to run before the cameras are added.
    LibCamera::SetUp();
    const vcam_camera_config a = camera_config("SER-A");
    const vcam_camera_config b = camera_config("SER-B");
    first_ = vcam_add_camera(&a);
    second_ = vcam_add_camera(&b);
    ASSERT_EQ(ls_enumdevices(), 2);
  }
  // Length asked by the last logged bulk transfer, -1 when there is none.
  static int last_bulk_length() {
    vcam_log_entry entry{};
    // Searches from the newest entry backwards, so the latest bulk transfer decides and entries of
    // other kinds are skipped.
    for (int i = vcam_log_count() - 1; i >= 0; --i)
      if (vcam_log_get(i, &entry) == 0 && entry.kind == VCAM_LOG_BULK) {
        EXPECT_EQ(entry.endpoint, 0x86);
        EXPECT_EQ(entry.timeout, 0u);  // no time-out: closing cancels the reader's transfers
        return entry.length;
      }
    return -1;
  }
  // Virtual camera ids for fault injection and streaming, not table indices.
  int first_ = -1;
  int second_ = -1;
};

// Each failure leaves no device open, also when one was open before.
TEST_F(Opening, FailuresLeaveNothingOpen) {
  struct Case {
    const char *what;
    int32_t (*open)();
    int32_t expected;
  };
  const Case cases[] = {
      {"index -1", [] { return ls_opendevicebyindex(-1); }, KT_ERR_DEVICE_INDEX_OUT_OF_RANGE},
      {"index 2", [] { return ls_opendevicebyindex(2); }, KT_ERR_DEVICE_INDEX_OUT_OF_RANGE},
      {"index INT_MIN", [] { return ls_opendevicebyindex(INT_MIN); }, KT_ERR_DEVICE_INDEX_OUT_OF_RANGE},
      {"unknown serial", [] { return ls_opendevicebyserial("SER-C"); }, KT_ERR_SERIAL_NUM_NOT_FOUND},
      {"serial in other case", [] { return ls_opendevicebyserial("ser-a"); }, KT_ERR_SERIAL_NUM_NOT_FOUND},
      {"serial with a blank", [] { return ls_opendevicebyserial("SER-A "); }, KT_ERR_SERIAL_NUM_NOT_FOUND},
      {"null serial, none empty", [] { return ls_opendevicebyserial(nullptr); }, KT_ERR_SERIAL_NUM_NOT_FOUND},
      {"empty serial, none empty", [] { return ls_opendevicebyserial(""); }, KT_ERR_SERIAL_NUM_NOT_FOUND},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Opens a device before each case, since the previous case left none open. Without this the
    // checks for index -1 and zero handles would hold even if a failed open closed nothing.
    ASSERT_EQ(ls_opendevicebyindex(0), 0);
    EXPECT_EQ(c.open(), c.expected);
    EXPECT_EQ(ls_currentdeviceindex(), -1);
    EXPECT_EQ(usbcount::open_handles(), 0);
  }
}

TEST_F(Opening, LibusbFailuresArePassedOnAndCloseTheHandle) {
  struct Case {
    const char *what;
    void (*inject)(int, int);
    int error;
  };
  const Case cases[] = {
      {"open refused", vcam_fail_open, LIBUSB_ERROR_ACCESS},
      {"device gone", vcam_fail_open, LIBUSB_ERROR_NO_DEVICE},
      {"interface busy", vcam_fail_claim, LIBUSB_ERROR_BUSY},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    c.inject(second_, c.error);
    EXPECT_EQ(ls_opendevicebyindex(1), c.error);
    EXPECT_EQ(ls_currentdeviceindex(), -1);
    EXPECT_EQ(usbcount::open_handles(), 0);
    // Code 0 lifts the fault. A refused open left in place would hide the claim failure of a later
    // case, and the final open by serial would fail too.
    c.inject(second_, 0);
  }
  EXPECT_EQ(ls_opendevicebyserial("SER-B"), 0);
  EXPECT_EQ(ls_currentdeviceindex(), 1);
}

TEST_F(Opening, BySerialOpensTheFirstExactMatch) {
  EXPECT_EQ(ls_opendevicebyserial("SER-B"), 0);
  EXPECT_EQ(ls_currentdeviceindex(), 1);
  EXPECT_EQ(ls_opendevicebyserial("SER-A"), 0);
  EXPECT_EQ(ls_currentdeviceindex(), 0);

  const vcam_camera_config empty = camera_config("");
  vcam_add_camera(&empty);
  ASSERT_EQ(ls_enumdevices(), 3);
  // A null serial is treated as an empty one, so both match the camera without a serial at index
  // 2.
  EXPECT_EQ(ls_opendevicebyserial(nullptr), 0);
  EXPECT_EQ(ls_currentdeviceindex(), 2);
  EXPECT_EQ(ls_opendevicebyserial(""), 0);
  EXPECT_EQ(ls_currentdeviceindex(), 2);
}

TEST_F(Opening, CloseReturnsTheReleaseResultAndClosesAnyway) {
  ASSERT_EQ(ls_opendevicebyindex(0), 0);
  EXPECT_EQ(usbcount::open_handles(), 1);
  vcam_fail_release(first_, LIBUSB_ERROR_NO_DEVICE);
  EXPECT_EQ(ls_closedevice(), LIBUSB_ERROR_NO_DEVICE);
  EXPECT_EQ(ls_currentdeviceindex(), -1);
  EXPECT_EQ(usbcount::open_handles(), 0);
  // The release error is reported once. With nothing open any more, further closes return 0.
  EXPECT_EQ(ls_closedevice(), 0);
  EXPECT_EQ(ls_closedevice(), 0);
}

TEST_F(Opening, ReopeningTheSameIndexGivesAFreshFifo) {
  ASSERT_EQ(ls_opendevicebyindex(0), 0);
  start_stream(first_, 2000);
  ASSERT_TRUE(libtest::eventually([] { return held() >= 3 * libtest::kFrame; }));
  // The camera must be stopped before the reopen, or new frames could reach the fresh FIFO and
  // break the checks for zero bytes.
  stop_stream(first_);
  // Everything the camera made is in the FIFO once it stops.
  ASSERT_TRUE(libtest::eventually([&] { return all_delivered_frames_held(first_); }));

  ASSERT_EQ(ls_opendevicebyindex(0), 0);
  EXPECT_EQ(ls_currentdeviceindex(), 0);
  EXPECT_EQ(held(), 0);
  EXPECT_EQ(ls_waitforpipe(200), 0);
  EXPECT_EQ(held(), 0);
}

// Pipe size and packet length are read at open: changing them while a
// device is open affects only the next open.
TEST_F(Opening, SettingsApplyFromTheNextOpen) {
  vcam_log_bulk(1);
  ls_initialize(-5, 8192);  // pipe size raised to 1 MiB
  ASSERT_EQ(ls_opendevicebyindex(0), 0);
  ls_initialize(2048000, 4096);
  // With a device open, ls_setpacketlength is refused, whereas the ls_initialize call above is
  // accepted and kept for the next open.
  EXPECT_EQ(ls_setpacketlength(4096), KT_ERR_DEVICE_ACTIVE);
  start_stream(first_, 200);
  // The FIFO fills to exactly 1048576 bytes, or 256 frames of 4096, which shows that the open
  // device kept its old pipe size.
  ASSERT_TRUE(libtest::eventually([] { return held() == 1048576; }));
  EXPECT_EQ(last_bulk_length(), 8192);

  // Drops the 8192-byte transfers of the first open, so the length found below comes from the
  // second one.
  vcam_log_clear();
  ASSERT_EQ(ls_opendevicebyindex(0), 0);
  // The camera still streams across the reopen, so the new FIFO fills without another start: 500
  // frames of 4096 bytes make 2048000.
  ASSERT_TRUE(libtest::eventually([] { return held() == 2048000; }));
  EXPECT_EQ(last_bulk_length(), 4096);
}

#ifndef ORNIS64_SANITIZED
// Limits this process's address space to what it uses now plus `headroom`,
// so that a large allocation fails instead of being granted lazily.
void limit_address_space(size_t headroom) {
  std::ifstream statm("/proc/self/statm");
  size_t pages = 0;
  // The first number in statm is the total program size in pages. With 50000 pages of 4096 bytes
  // and 256 MiB of headroom, the limit becomes 204800000 + 268435456 = 473235456 bytes.
  statm >> pages;
  const rlimit limit{pages * static_cast<size_t>(sysconf(_SC_PAGESIZE)) + headroom, RLIM_INFINITY};
  setrlimit(RLIMIT_AS, &limit);
}

// A FIFO ring or a transfer buffer that cannot be allocated makes the open
// fail with LIBUSB_ERROR_NO_MEM and leaves nothing open; a later open with
// sizes that fit works. Run in a child process with a limited address space.
TEST_F(Opening, AllocationFailureAtOpenIsReported) {
  // Each case makes one size too large for the 256 MiB of headroom and keeps the other small, so
  // the failing allocation is known.
  const struct {
    const char *what;
    int32_t pipe_size;
    int32_t packet_length;
  } cases[] = {{"FIFO ring", INT32_MAX, 4096}, {"transfer buffer", 0, INT32_MAX}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // The limit applies to the child process alone and cannot starve later tests. The child
    // reports through its exit code, 0 when every step held.
    EXPECT_EXIT(
        {
          limit_address_space(size_t{256} << 20);
          ls_initialize(c.pipe_size, 4096);
          ls_setpacketlength(c.packet_length);
          bool ok = ls_opendevicebyindex(0) == LIBUSB_ERROR_NO_MEM;
          ok = ok && ls_currentdeviceindex() == -1 && usbcount::open_handles() == 0;
          ls_initialize(0, 4096);
          ok = ok && ls_opendevicebyindex(0) == 0 && ls_closedevice() == 0;
          std::_Exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
  }
}
#endif

}  // namespace

// Hot-plug callbacks: devices present at registration, plugging and
// unplugging through the test API and by an injected fault, filters, and
// callbacks only inside event handling.
#include <thread>

#include "vcam_fixture.h"

namespace {

// One callback as it was seen. The device pointer is kept without a reference, so it is good for
// comparing only.
struct Seen {
  libusb_device *device;
  libusb_hotplug_event event;
  uint16_t vendor_id;
  std::thread::id thread;
};

// add() registers record() with the fixture as user data, and each call appends to seen_. Events
// made through the test API stay pending until handle_events() runs.
class HotplugTest : public VcamTest {
 protected:
  static int LIBUSB_CALL record(libusb_context *, libusb_device *dev, libusb_hotplug_event event,
                                void *data) {
    auto *self = static_cast<HotplugTest *>(data);
    libusb_device_descriptor d{};
    libusb_get_device_descriptor(dev, &d);
    self->seen_.push_back({dev, event, d.idVendor, std::this_thread::get_id()});
    // Returning 1 asks libusb to deregister the callback, 0 keeps it.
    return self->deregister_after_one_ ? 1 : 0;
  }

  // Only the vendor is filtered; product and class match anything. With ENUMERATE, record() runs
  // before this function returns.
  libusb_hotplug_callback_handle add(int events, int flags, int vendor_id = LIBUSB_HOTPLUG_MATCH_ANY) {
    libusb_hotplug_callback_handle handle = 0;
    EXPECT_EQ(libusb_hotplug_register_callback(ctx_, events, flags, vendor_id, LIBUSB_HOTPLUG_MATCH_ANY,
                                               LIBUSB_HOTPLUG_MATCH_ANY, record, this, &handle),
              0);
    return handle;
  }

  // Up to four waits of 50 ms, because one call need not deliver everything that is pending.
  void handle_events() {
    timeval tv{0, 50000};
    for (int i = 0; i < 4; ++i) libusb_handle_events_timeout(ctx_, &tv);
  }

  std::vector<Seen> seen_;
  bool deregister_after_one_ = false;
};

constexpr int kBoth = LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED | LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT;

TEST_F(HotplugTest, EnumerateAnnouncesPresentDevicesAtRegistration) {
  vcam_add_foreign(0x1234, 0x5678);
  add_camera("H1");
  auto handle = add(kBoth, LIBUSB_HOTPLUG_ENUMERATE);
  // No events have been handled yet: both calls were made during registration, in the order the
  // devices were added.
  ASSERT_EQ(seen_.size(), 2u);
  EXPECT_EQ(seen_[0].vendor_id, 0x1234);
  EXPECT_EQ(seen_[1].vendor_id, 0x1209);
  EXPECT_EQ(libusb_hotplug_get_user_data(ctx_, handle), this);
  libusb_hotplug_deregister_callback(ctx_, handle);
  EXPECT_EQ(libusb_hotplug_get_user_data(ctx_, handle), nullptr);
}

TEST_F(HotplugTest, PlugAndUnplugAreAnnouncedInsideEventHandling) {
  const int cam = add_camera("H2");
  add(kBoth, 0);
  EXPECT_TRUE(seen_.empty()) << "no ENUMERATE: the present camera is not announced";

  vcam_unplug(cam);
  vcam_plug(cam);
  EXPECT_TRUE(seen_.empty()) << "announced only in event handling";
  handle_events();
  // Both changes were kept and arrive in the order they happened, although the camera was back
  // before any event was handled.
  ASSERT_EQ(seen_.size(), 2u);
  EXPECT_EQ(seen_[0].event, LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT);
  EXPECT_EQ(seen_[1].event, LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED);
  EXPECT_EQ(seen_[1].thread, std::this_thread::get_id());

  // The device that leaves is the one that arrived.
  vcam_unplug(cam);
  handle_events();
  ASSERT_EQ(seen_.size(), 3u);
  EXPECT_EQ(seen_[2].event, LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT);
  EXPECT_EQ(seen_[2].device, seen_[1].device);
}

TEST_F(HotplugTest, AnUnplugFaultDuringAStreamIsAnnounced) {
  const int cam = add_camera("H3", 0x1002, 2048);
  libusb_device_handle *h = open("H3");
  ASSERT_NE(h, nullptr);
  add(LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT, 0);
  ASSERT_NO_FATAL_FAILURE(acquire_every(h, cam, 100));
  // Lets one transfer through and unplugs the camera at the next, which is why the first read
  // below succeeds and the second finds no device.
  vcam_bulk_fault(cam, VCAM_BULK_NO_DEVICE, 1, 1);
  std::vector<uint8_t> frame(4096);
  int got = 0;
  EXPECT_EQ(libusb_bulk_transfer(h, 0x86, frame.data(), 4096, &got, 1000), 0);
  EXPECT_EQ(libusb_bulk_transfer(h, 0x86, frame.data(), 4096, &got, 1000), LIBUSB_ERROR_NO_DEVICE);
  handle_events();
  ASSERT_EQ(seen_.size(), 1u);
  EXPECT_EQ(seen_[0].event, LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT);
}

TEST_F(HotplugTest, FiltersAndDeregistrationByTheCallback) {
  // The filter lets through arrivals of vendor 0x1209 only, so the foreign device added next stays
  // unseen.
  add(LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED, 0, 0x1209);
  vcam_add_foreign(0x1234, 0x5678);
  add_camera("H4");
  handle_events();
  ASSERT_EQ(seen_.size(), 1u) << "only our vendor";
  EXPECT_EQ(seen_[0].vendor_id, 0x1209);

  seen_.clear();
  // The call for H5 now returns 1 and ends the registration, so H6 is not announced and one entry
  // is seen instead of two.
  deregister_after_one_ = true;
  add_camera("H5");
  add_camera("H6");
  handle_events();
  EXPECT_EQ(seen_.size(), 1u) << "a callback that returns 1 is deregistered";

  libusb_hotplug_callback_handle handle;
  // The event mask is 0, so there is nothing to register for; -1 is the value that matches
  // anything.
  EXPECT_EQ(libusb_hotplug_register_callback(ctx_, 0, 0, -1, -1, -1, record, this, &handle),
            LIBUSB_ERROR_INVALID_PARAM);
  // Vendor ids have 16 bits, so 0x10000 is the first value too large.
  EXPECT_EQ(libusb_hotplug_register_callback(ctx_, kBoth, 0, 0x10000, -1, -1, record, this, &handle),
            LIBUSB_ERROR_INVALID_PARAM);
}

}  // namespace

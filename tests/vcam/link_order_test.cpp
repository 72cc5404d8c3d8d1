// A test linked with vcam_link_test: the shipping library's libusb calls
// land in the virtual camera, also those made from its load-time constructor.
#include <gtest/gtest.h>

#include "ornis64.h"
#include "vcam.h"

namespace {

TEST(LinkOrder, TheLibraryTalksToTheVirtualBus) {
  // The library created its libusb context while loading, before main.
  EXPECT_GE(vcam_libusb_contexts(), 1);

  vcam_reset();
  vcam_add_foreign(0x1234, 0x5678);
  vcam_camera_config first{};
  first.serial = "LINK-1";
  vcam_add_camera(&first);
  vcam_add_foreign(LS_USB_VENDOR_ID, LS_USB_PRODUCT_ID + 1);
  const int second = vcam_add_camera(nullptr);

  ASSERT_EQ(ls_enumdevices(), 2);
  EXPECT_STREQ(ls_getserialnumber(0), "LINK-1");
  ASSERT_EQ(ls_opendevicebyindex(1), 0);
  EXPECT_EQ(vcam_interface_claimed(second), 1);
  EXPECT_EQ(ls_closedevice(), 0);
  EXPECT_EQ(vcam_open_handles(second), 0);
  vcam_reset();
  EXPECT_EQ(ls_enumdevices(), 0);
}

}  // namespace

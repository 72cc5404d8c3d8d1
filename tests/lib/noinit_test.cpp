// When libusb cannot be initialised at load, the library stays loaded: it
// lists nothing and every device command reports that no device is open.
#include <gtest/gtest.h>
#include <libusb.h>

#include "ornis64.h"
#include "vcam.h"

// Stands in front of libusb_init for the whole process, the library's load
// included; the test executable's own definitions come first in lookup.
extern "C" int LIBUSB_CALL libusb_init(libusb_context **) { return LIBUSB_ERROR_NO_MEM; }

namespace {

TEST(NoLibusb, LibraryStaysUsableWithoutDevices) {
  vcam_reset();
  vcam_add_camera(nullptr);
  EXPECT_EQ(ls_libversion(), 0x0102);
  EXPECT_EQ(ls_enumdevices(), 0);
  EXPECT_EQ(ls_devicecount(), 0);
  EXPECT_EQ(ls_opendevicebyindex(0), KT_ERR_NO_DEVICES_ATTACHED);
  EXPECT_EQ(ls_currentdeviceindex(), -1);
  uint32_t value = 7;
  EXPECT_EQ(ls_getinttime(&value, 1000), KT_ERR_USB_INVALID_HANDLE);
  EXPECT_EQ(ls_setmode(2, 1000), KT_ERR_USB_INVALID_HANDLE);
  EXPECT_EQ(ls_getpipe(nullptr, 0), 0);
  EXPECT_EQ(ls_closedevice(), 0);
  EXPECT_STREQ(ls_geterrorstring(KT_ERR_USB_INVALID_HANDLE), "KT_ERR_USB_INVALID_HANDLE");
  vcam_reset();
}

}  // namespace

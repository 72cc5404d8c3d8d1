// The library frame through the shipping library: the narrow results, and
// what every family does while no device is open.
#include <gtest/gtest.h>
#include <libusb.h>

#include <array>
#include <cstring>

#include "ornis64.h"

namespace {

// The same function called as if it returned a full 32-bit value.
template <typename Wide, typename Narrow>
Wide as_wide(Narrow function) {
  return reinterpret_cast<Wide>(reinterpret_cast<void (*)()>(function));
}

// The three narrow results must fill the whole 32-bit result register, so a
// caller that reads it as uint32_t sees the value zero-extended.
TEST(Frame, NarrowResultsAreZeroExtended) {
  const auto libversion = as_wide<uint32_t (*)()>(&ls_libversion);
  const auto devicecount = as_wide<uint32_t (*)()>(&ls_devicecount);
  const auto mcu1version = as_wide<uint32_t (*)(int32_t)>(&ls_getmcu1version);
  EXPECT_EQ(libversion(), 0x0102u);
  EXPECT_EQ(ls_libversion(), 258);
  EXPECT_EQ(devicecount(), static_cast<uint32_t>(ls_devicecount()));
  EXPECT_LE(devicecount(), 0xFFu);
  EXPECT_EQ(mcu1version(-1), 0u);
  EXPECT_EQ(mcu1version(1000), 0u);
}

TEST(Frame, WithoutAnOpenDevice) {
  ASSERT_EQ(ls_closedevice(), 0);
  ls_initialize(0, 0);  // accepted any time; raised to the minimums
  std::array<uint8_t, 4096> buffer{};
  EXPECT_EQ(ls_currentdeviceindex(), -1);
  EXPECT_EQ(ls_getpipe(buffer.data(), 4096), 0);
  EXPECT_EQ(ls_getpipe(nullptr, 0), 0);
  EXPECT_EQ(ls_waitforpipe(60000), 0);  // returns at once: nothing to wait on
  EXPECT_EQ(ls_getfps(), 0u);
  EXPECT_EQ(ls_closedevice(), 0);
  EXPECT_EQ(ls_closedevice(), 0);
  for (int32_t index : {-1, 0, 255, INT32_MAX}) {
    ASSERT_NE(ls_getvendorname(index), nullptr);
    EXPECT_STREQ(ls_getproductname(index), "");
    EXPECT_STREQ(ls_getserialnumber(index), "");
  }
}

TEST(Frame, PacketLengthBelowOneIsRefusedWhileClosed) {
  const struct {
    int32_t length;
    int32_t result;
  } cases[] = {{0, LIBUSB_ERROR_INVALID_PARAM},
               {-1, LIBUSB_ERROR_INVALID_PARAM},
               {INT32_MIN, LIBUSB_ERROR_INVALID_PARAM},
               {1, 0},
               {100, 0},
               {4096, 0}};
  for (const auto &c : cases) EXPECT_EQ(ls_setpacketlength(c.length), c.result) << c.length;
}

}  // namespace

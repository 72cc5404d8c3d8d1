// What each getter leaves in the caller's variable on success and failure.
#include <functional>

#include <libusb.h>

#include "camera_fixture.h"

namespace {

// Getters of different widths run through one table, each writing into a 32-bit variable filled
// with a marker. After a forced failure the tests check the part the getter owns, which is cleared
// or kept depending on its family, and the bytes beyond it, which must not change. Further tests
// cover delivered values, wrong register echoes, a refused set and null pointers.
constexpr uint32_t kTimeout = 1000;
constexpr uint8_t IN = 0xC0;

// A getter seen through a 32-bit window of its out-variable, which the test
// fills with a marker before the call.
struct Getter {
  const char *name;
  uint8_t request;  // 0x20 for MCU2 registers
  // The untyped pointer lets getters with different out-types share one table; each lambda casts
  // it back to the type its function takes.
  std::function<int32_t(void *)> call;
  size_t width;             // bytes of the out-variable
  bool cleared_on_failure;  // MCU2 getters write 0; others leave it
};

// clang-format off
const std::vector<Getter> kGetters = {
    {"getmode", 0x20, [](void *p) { return ls_getmode(static_cast<uint8_t *>(p), kTimeout); }, 1, true},
    {"getstate", 0x20, [](void *p) { return ls_getstate(static_cast<uint8_t *>(p), kTimeout); }, 1, true},
    {"getinttime", 0x20, [](void *p) { return ls_getinttime(static_cast<uint32_t *>(p), kTimeout); }, 4, true},
    {"getpacketlength", 0x20, [](void *p) { return ls_getpacketlength(static_cast<int32_t *>(p), kTimeout); }, 4, true},
    {"customfirmware", 0x20, [](void *p) { return ls_customfirmware(static_cast<uint32_t *>(p), kTimeout); }, 4, true},
    {"getmcu2version", 0x20, [](void *p) { return ls_getmcu2version(static_cast<uint16_t *>(p), kTimeout); }, 2, true},
    {"getmcu2sensortype", 0x20, [](void *p) { return ls_getmcu2sensortype(static_cast<uint16_t *>(p), kTimeout); }, 2, true},
    {"getpowerpins", 0x33, [](void *p) { return ls_getpowerpins(static_cast<uint8_t *>(p), kTimeout); }, 1, false},
    {"ep6stat", 0x51, [](void *p) { return ls_ep6stat(static_cast<uint8_t *>(p), kTimeout); }, 1, false},
    {"getadcconfig", 0x40, [](void *p) { return ls_getadcconfig(static_cast<uint16_t *>(p), kTimeout); }, 2, false},
    {"getadcoffset1", 0x40, [](void *p) { return ls_getadcoffset1(static_cast<uint16_t *>(p), kTimeout); }, 2, false},
    {"geti2cfreq", 0x13, [](void *p) { return ls_geti2cfreq(static_cast<uint8_t *>(p), kTimeout); }, 1, false},
    {"geti2cstat", 0x11, [](void *p) { return ls_geti2cstat(static_cast<uint8_t *>(p), kTimeout); }, 1, false},
};
// clang-format on

constexpr uint32_t kMarker = 0xA5A5A5A5u;

// Keeps the low bytes: width 1 gives the mask 0xFF, width 2 gives 0xFFFF. Width 4 is handled apart
// because shifting a 32-bit value by 32 is undefined.
uint32_t masked(uint32_t v, size_t width) { return width == 4 ? v : v & ((1u << (8 * width)) - 1); }

using OutValueTest = CameraTest;

TEST_F(OutValueTest, FailuresClearOrKeepTheVariable) {
  // A transfer error, and a transfer that moves no byte.
  for (int failure : {static_cast<int>(LIBUSB_ERROR_TIMEOUT), 0}) {
    for (const Getter &g : kGetters) {
      SCOPED_TRACE(std::string(g.name) + " failure " + std::to_string(failure));
      vcam_force_reply(cam, IN, g.request, nullptr, failure);
      uint32_t out = kMarker;
      const int32_t rc = g.call(&out);
      // A negative outcome is a libusb error and is returned as it is; a transfer of 0 bytes gets
      // the library's own code.
      EXPECT_EQ(rc, failure < 0 ? failure : KT_ERR_CONTROL_TRANSFER);
      // For a 2-byte getter the low half is 0 if it clears on failure, otherwise still 0xA5A5.
      EXPECT_EQ(masked(out, g.width), g.cleared_on_failure ? 0u : masked(kMarker, g.width));
      // For a 1-byte getter the upper three bytes must still read 0xA5A5A5. This relies on a
      // little-endian machine, where the getter's byte is the lowest one.
      EXPECT_EQ(out & ~masked(0xFFFFFFFFu, g.width), kMarker & ~masked(0xFFFFFFFFu, g.width))
          << "wrote beyond its width";
    }
  }
}

TEST_F(OutValueTest, SixteenBitGettersDeliverTheLowBits) {
  vcam_force_text_reply(cam, "g0:70000;");
  uint16_t version = 0;
  EXPECT_EQ(ls_getmcu2version(&version, kTimeout), 0);
  // 70000 less 65536 leaves 4464: a larger value is cut, not reported as an error.
  EXPECT_EQ(version, 70000 & 0xFFFF);
}

TEST_F(OutValueTest, ValuesComeFromTheCamera) {
  vcam_set_register(cam, 3, 12345);
  vcam_set_adc_register(cam, 5, 0x172);
  uint32_t inttime = 0;
  uint16_t offset = 0;
  uint8_t clock = 0xFF;
  EXPECT_EQ(ls_getinttime(&inttime, kTimeout), 0);
  EXPECT_EQ(ls_getadcoffset1(&offset, kTimeout), 0);
  // With all eight bits set in the reply, a result of 1 shows that the others are masked off.
  const uint8_t all_bits = 0xFF;
  vcam_force_reply(cam, IN, 0x13, &all_bits, 1);
  EXPECT_EQ(ls_geti2cfreq(&clock, kTimeout), 0);
  EXPECT_EQ(inttime, 12345u);
  EXPECT_EQ(offset, 0x172);
  EXPECT_EQ(clock, 1) << "only the clock bit is delivered";
}

TEST_F(OutValueTest, ForeignRegisterEchoGivesRegisterErrorAndZero) {
  // The reply names register 1, which is not the one asked for. Its 4096 must not be taken as a
  // length, and the variable is cleared from 77 to 0.
  vcam_force_text_reply(cam, "g1:4096;");
  int32_t length = 77;
  EXPECT_EQ(ls_getpacketlength(&length, kTimeout), KT_ERR_CPU2_REGISTER);
  EXPECT_EQ(length, 0);
}

TEST_F(OutValueTest, RefusedSetReturnsTheDeviceError) {
  // An echo of register 255 carries the camera's refusal, with the reason as its value; 6 becomes
  // the error for a bad set value.
  vcam_force_text_reply(cam, "g255:6;");
  EXPECT_EQ(ls_setinttime(5000, kTimeout), KT_ERR_CPU2_SET_CMD_VALUE);
}

// Covers a register getter, an ADC getter, the sensor record and the flash reply. The empty log
// shows that the pointer is checked before anything is sent.
TEST_F(OutValueTest, NullOutPointersAreRefusedWithoutATransfer) {
  EXPECT_EQ(ls_getmode(nullptr, kTimeout), LIBUSB_ERROR_INVALID_PARAM);
  EXPECT_EQ(ls_getadcpga1(nullptr, kTimeout), LIBUSB_ERROR_INVALID_PARAM);
  EXPECT_EQ(ls_getsensortype(nullptr, nullptr, kTimeout), LIBUSB_ERROR_INVALID_PARAM);
  EXPECT_EQ(ls_cpu2flash_f2(nullptr, kTimeout), LIBUSB_ERROR_INVALID_PARAM);
  EXPECT_TRUE(control_log().empty());
}

}  // namespace

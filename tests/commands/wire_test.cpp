// Every command export puts exactly its requests on the wire, with the
// caller's timeout, and with no device open sends nothing at all.
#include <functional>

#include "camera_fixture.h"

namespace {

constexpr uint32_t kTimeout = 2550;  // within the register-read clamp
// The division drops the remainder: 2550 / 100 is 25, and minus 2 that is 23. The code sits in the
// high byte so that a register number can be or'ed into the low byte.
constexpr uint16_t kCode = 23 << 8;  // its timeout code: 2550 / 100 - 2
// Bit 7 of the USB request type gives the direction, set for device to host; 0x40 marks a vendor
// request.
constexpr uint8_t OUT = 0x40, IN = 0xC0;

// A read carries the timeout code and the register in one value: register 255 gives 0x1700 | 0xFF
// = 0x17FF. 64 is the length asked for, and the data stays empty because a read sends none.
Wire reg_read(uint8_t reg) { return {IN, 0x20, static_cast<uint16_t>(kCode | reg), 0, 64, {}}; }
// The command text travels as the data of the transfer, so its size is the transfer length: "s1:3"
// with its carriage return makes 5. Unlike a read, it puts no timeout code in the value.
Wire reg_write(const std::string &text) {
  return {OUT, 0x20, 0, 0, static_cast<uint16_t>(text.size()), bytes(text)};
}
// Expected after each text command in the table, so one such set call costs two transfers.
const Wire kStatusRead = reg_read(255);
// Expected ahead of the ADC config and mux writes, whose values go out with bits the caller did
// not pass. Both calls must ask for it, so the second may not rely on what the first one read.
const Wire kSensorRecord = {IN, 0x44, 0, 0, 7, {}};
// Expected after each I2C data transfer, even one that carries no bytes.
const Wire kI2cStatus = {IN, 0x11, 0, 0, 1, {}};

// One export call with the transfers it must cause, in order. Two tests walk the same rows, one
// with a device open and one without.
struct Row {
  const char *name;
  std::function<int32_t()> call;
  std::vector<Wire> wire;
};

// Output targets for the calls in the table. They live at namespace scope so that the lambdas can
// use them without captures, and no test looks at what ends up in them.
uint8_t u8;
// count is also an input: the I2C reads take the wanted length from it, so those rows set it right
// before the call instead of relying on what an earlier row left there.
uint16_t u16, count;
int16_t s16;
uint32_t u32;
int32_t s32;
// Must hold the longest read in the table, the 64 bytes of the I2C flash row.
uint8_t buf[64];
const uint8_t kData[3] = {0xDE, 0xAD, 0x01};

// Built on the first call and shared afterwards. In the ADC rows the top four bits of the value
// select the register and the rest is its content: setadcpga1(0x0FFF) keeps 0x1FF and adds 0x2000,
// giving 0x21FF. Three values written at once go out as 16-bit words, low byte first, so 1, 2, 3
// become 1 0 2 0 3 0. I2C addresses lose their lowest bit, so 0xA0 and 0xA1 both end up as 0x50.
// For the last flash byte, 0x5A goes above 0xAA, giving 0x5AAA.
const std::vector<Row> &rows() {
  // clang-format off
  static const std::vector<Row> table = {
      {"setmode reduces to 0..3", [] { return ls_setmode(7, kTimeout); }, {reg_write("s1:3\r"), kStatusRead}},
      {"setmode", [] { return ls_setmode(2, kTimeout); }, {reg_write("s1:2\r"), kStatusRead}},
      {"setstate reduces to 0..1", [] { return ls_setstate(2, kTimeout); }, {reg_write("s2:0\r"), kStatusRead}},
      {"setstate", [] { return ls_setstate(3, kTimeout); }, {reg_write("s2:1\r"), kStatusRead}},
      {"setinttime full 32 bits", [] { return ls_setinttime(4294967295u, kTimeout); },
       {reg_write("s3:4294967295\r"), kStatusRead}},
      {"getmode", [] { return ls_getmode(&u8, kTimeout); }, {reg_read(1)}},
      {"getstate", [] { return ls_getstate(&u8, kTimeout); }, {reg_read(2)}},
      {"getinttime", [] { return ls_getinttime(&u32, kTimeout); }, {reg_read(3)}},
      {"getpacketlength", [] { return ls_getpacketlength(&s32, kTimeout); }, {reg_read(253)}},
      {"customfirmware", [] { return ls_customfirmware(&u32, kTimeout); }, {reg_read(252)}},
      {"getmcu2version", [] { return ls_getmcu2version(&u16, kTimeout); }, {reg_read(0)}},
      {"getmcu2sensortype", [] { return ls_getmcu2sensortype(&u16, kTimeout); }, {reg_read(254)}},
      {"getpowerpins", [] { return ls_getpowerpins(&u8, kTimeout); }, {{IN, 0x33, 0, 0, 1, {}}}},
      {"psy", [] { return ls_psy(5, LS_POWER_GUARD, kTimeout); }, {{OUT, 0x31, 5, 0, 0, {}}}},
      {"cwp", [] { return ls_cwp(6, LS_POWER_GUARD, kTimeout); }, {{OUT, 0x30, 6, 0, 0, {}}}},
      {"dwp", [] { return ls_dwp(7, LS_POWER_GUARD, kTimeout); }, {{OUT, 0x32, 7, 0, 0, {}}}},
      {"savesettings", [] { return ls_savesettings(kTimeout); }, {{OUT, 0x41, 0, 0, 0, {}}}},
      {"resetsettings", [] { return ls_resetsettings(kTimeout); }, {{OUT, 0x42, 0, 0, 0, {}}}},
      {"resetfifo", [] { return ls_resetfifo(kTimeout); }, {{OUT, 0x50, 0, 0, 0, {}}}},
      {"ep6stat", [] { return ls_ep6stat(&u8, kTimeout); }, {{IN, 0x51, 0, 0, 1, {}}}},

      {"setadcconfig masked", [] { return ls_setadcconfig(0x80, kTimeout); },
       {kSensorRecord, {OUT, 0x40, 0x00D8, 0, 0, {}}}},
      {"setadcmux forced bits", [] { return ls_setadcmux(0x0001, kTimeout); },
       {kSensorRecord, {OUT, 0x40, 0x10C0, 0, 0, {}}}},
      {"getadcconfig", [] { return ls_getadcconfig(&u16, kTimeout); }, {{IN, 0x40, 0x0000, 0, 2, {}}}},
      {"getadcmux", [] { return ls_getadcmux(&u16, kTimeout); }, {{IN, 0x40, 0x1000, 0, 2, {}}}},
      {"setadcpga", [] { return ls_setadcpga(1, 2, 3, kTimeout); }, {{OUT, 0x45, 0, 0, 6, {1, 0, 2, 0, 3, 0}}}},
      {"setadcpga1 keeps 9 bits", [] { return ls_setadcpga1(0x0FFF, kTimeout); }, {{OUT, 0x40, 0x21FF, 0, 0, {}}}},
      {"setadcpga2", [] { return ls_setadcpga2(0x3F, kTimeout); }, {{OUT, 0x40, 0x303F, 0, 0, {}}}},
      {"setadcpga3", [] { return ls_setadcpga3(0x01, kTimeout); }, {{OUT, 0x40, 0x4001, 0, 0, {}}}},
      {"getadcpga1", [] { return ls_getadcpga1(&u16, kTimeout); }, {{IN, 0x40, 0x2000, 0, 2, {}}}},
      {"getadcpga2", [] { return ls_getadcpga2(&u16, kTimeout); }, {{IN, 0x40, 0x3000, 0, 2, {}}}},
      {"getadcpga3", [] { return ls_getadcpga3(&u16, kTimeout); }, {{IN, 0x40, 0x4000, 0, 2, {}}}},
      {"setadc3xpga unmasked", [] { return ls_setadc3xpga(0x1234, kTimeout); },
       {{OUT, 0x45, 0, 0, 6, {0x34, 0x12, 0x34, 0x12, 0x34, 0x12}}}},
      {"setadcoffset", [] { return ls_setadcoffset(0x0101, 0x0002, 0x0172, kTimeout); },
       {{OUT, 0x46, 0, 0, 6, {0x01, 0x01, 0x02, 0x00, 0x72, 0x01}}}},
      {"setadcoffset1", [] { return ls_setadcoffset1(0x0105, kTimeout); }, {{OUT, 0x40, 0x5105, 0, 0, {}}}},
      {"setadcoffset2", [] { return ls_setadcoffset2(0x0010, kTimeout); }, {{OUT, 0x40, 0x6010, 0, 0, {}}}},
      {"setadcoffset3", [] { return ls_setadcoffset3(0x0172, kTimeout); }, {{OUT, 0x40, 0x7172, 0, 0, {}}}},
      {"getadcoffset1", [] { return ls_getadcoffset1(&u16, kTimeout); }, {{IN, 0x40, 0x5000, 0, 2, {}}}},
      {"getadcoffset2", [] { return ls_getadcoffset2(&u16, kTimeout); }, {{IN, 0x40, 0x6000, 0, 2, {}}}},
      {"getadcoffset3", [] { return ls_getadcoffset3(&u16, kTimeout); }, {{IN, 0x40, 0x7000, 0, 2, {}}}},
      {"setadc3xoffset", [] { return ls_setadc3xoffset(0x0105, kTimeout); },
       {{OUT, 0x46, 0, 0, 6, {0x05, 0x01, 0x05, 0x01, 0x05, 0x01}}}},

      {"readi2c shifts the address", [] { count = 4; return ls_readi2c(0xA1, buf, &count, &u8, kTimeout); },
       {{IN, 0x10, 0x50, 0, 4, {}}, kI2cStatus}},
      {"writei2c", [] { return ls_writei2c(0xA0, kData, 3, &u8, kTimeout); },
       {{OUT, 0x10, 0x50, 0, 3, {0xDE, 0xAD, 0x01}}, kI2cStatus}},
      {"readi2cflash", [] { count = 64; return ls_readi2cflash(0xA0, buf, &count, &u8, kTimeout); },
       {{IN, 0xF0, 0x50, 0, 64, {}}, kI2cStatus}},
      {"writei2cflash of nothing", [] { return ls_writei2cflash(0xA0, kData, 0, &u8, kTimeout); },
       {{OUT, 0xF0, 0x50, 0, 0, {}}, kI2cStatus}},
      {"seti2cfreq keeps bit 0", [] { return ls_seti2cfreq(3, kTimeout); }, {{OUT, 0x12, 1, 0, 0, {}}}},
      {"geti2cfreq", [] { return ls_geti2cfreq(&u8, kTimeout); }, {{IN, 0x13, 0, 0, 1, {}}}},
      {"geti2cstat", [] { return ls_geti2cstat(&u8, kTimeout); }, {kI2cStatus}},

      {"getsensortype", [] { return ls_getsensortype(&u16, &count, kTimeout); }, {kSensorRecord}},

      {"cpu2flashdata", [] { return ls_cpu2flashdata(3, kData, kTimeout); },
       {{OUT, 0xF1, 0, 0, 3, {0xDE, 0xAD, 0x01}}}},
      {"cpu2flashdata of nothing", [] { return ls_cpu2flashdata(0, nullptr, kTimeout); }, {{OUT, 0xF1, 0, 0, 0, {}}}},
      {"cpu2flash_f0", [] { return ls_cpu2flash_f0(kTimeout); }, {{IN, 0xF1, 0x0000, 0, 64, {}}}},
      {"cpu2Flash_f1 carries the size", [] { return ls_cpu2Flash_f1(1024, kTimeout); },
       {{IN, 0xF1, 0x0001, 0x0400, 64, {}}}},
      {"cpu2flash_f2", [] { return ls_cpu2flash_f2(&s16, kTimeout); }, {{IN, 0xF1, 0x0002, 0, 64, {}}}},
      {"cpu2flash_f2_lastbyte", [] { return ls_cpu2flash_f2_lastbyte(0x5A, &s16, kTimeout); },
       {{IN, 0xF1, 0x5AAA, 0, 64, {}}}},
  };
  // clang-format on
  return table;
}

using WireTest = CameraTest;

// The rows run in table order against one open device. The return code is ignored here, so a row
// passes or fails by its transfers alone.
TEST_F(WireTest, EveryCommandSendsItsRequests) {
  for (const Row &row : rows()) {
    SCOPED_TRACE(row.name);
    // Without this, a row would also be compared with the transfers of the rows before it.
    vcam_log_clear();
    row.call();
    expect_wire(row.wire, kTimeout);
  }
}

TEST_F(WireTest, WithoutAnOpenDeviceNothingIsSent) {
  ls_closedevice();
  // Cleared once, after the close and before the loop, so the final check covers all rows together
  // but not the close itself.
  vcam_log_clear();
  for (const Row &row : rows()) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.call(), KT_ERR_USB_INVALID_HANDLE);
  }
  EXPECT_TRUE(control_log().empty());
}

TEST_F(WireTest, GuardWordIsCheckedBeforeAnythingElse) {
  // The three exports share one signature, which lets the list hold plain function pointers.
  for (auto guarded : {&ls_psy, &ls_cwp, &ls_dwp}) {
    EXPECT_EQ(guarded(1, LS_POWER_GUARD + 1, kTimeout), KT_ERR_POWER_SECURITY);
    ls_closedevice();
    // With the device closed both errors apply, so getting the security code shows that the guard
    // is tested first. The next call has the right guard and therefore reaches the handle check.
    EXPECT_EQ(guarded(1, 0, kTimeout), KT_ERR_POWER_SECURITY);
    EXPECT_EQ(guarded(1, LS_POWER_GUARD, kTimeout), KT_ERR_USB_INVALID_HANDLE);
    // Reopened so that the first check of the next function again runs with a device open.
    ASSERT_EQ(ls_opendevicebyindex(0), 0);
  }
  // The log is not cleared in this test, so reopening the device must leave it empty too.
  EXPECT_TRUE(control_log().empty());
}

// Calls an export through a pointer of another (wider) signature, as a
// caller written in another language might.
template <typename To, typename From>
To as_wider(From function) {
  // The step through void (*)() keeps compilers such as GCC from warning about a cast between
  // incompatible function types.
  return reinterpret_cast<To>(reinterpret_cast<void (*)()>(function));
}

// Callers may leave garbage above a narrow argument: only its low bits count.
TEST_F(WireTest, NarrowArgumentsUseOnlyTheirLowBits) {
  auto setmode = as_wider<int32_t (*)(uint32_t, uint32_t)>(&ls_setmode);
  auto psy = as_wider<int32_t (*)(uint32_t, uint32_t, uint32_t)>(&ls_psy);
  auto pga1 = as_wider<int32_t (*)(uint32_t, uint32_t)>(&ls_setadcpga1);
  auto i2cname = as_wider<const char *(*)(uint32_t)>(&ls_geti2cstring);
  auto sensorname = as_wider<const char *(*)(uint32_t)>(&ls_getsensorname);
  // The low byte is 6, which reduces to mode 2. In the next two calls 0x1FF is cut to 0xFF, and
  // 0xABCD0FFF to 0x0FFF and then to the 9 bits 0x1FF.
  setmode(0xFFFFFF06u, kTimeout);
  psy(0x1FF, LS_POWER_GUARD, kTimeout);
  pga1(0xABCD0FFFu, kTimeout);
  expect_wire({reg_write("s1:2\r"), kStatusRead, {OUT, 0x31, 0xFF, 0, 0, {}}, {OUT, 0x40, 0x21FF, 0, 0, {}}},
              kTimeout);
  // Looked up as 8 after the cut to one byte; the sensor code below is cut to two bytes and
  // becomes 0x1008.
  EXPECT_STREQ(i2cname(0x108), "I2C_OK");
  EXPECT_STREQ(sensorname(0xFFFF1008u), "S11639-01");
}

}  // namespace

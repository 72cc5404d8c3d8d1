// Rules of the command families: sensor masks, the sensor record, the I2C
// size/status/count rules and the flash reply rules.
#include <cstring>

#include <libusb.h>

#include "camera_fixture.h"

namespace {

// Most tests first shape what the simulated camera will answer, by setting its sensor record or
// forcing a reply, and then make the library call. They check the return code, what was left in
// the caller's variables and often the transfer log, which shows whether a refused command stayed
// off the wire. Variables start with marker values, so that untouched and cleared can be told
// apart.
constexpr uint32_t kTimeout = 1000;
// USB request types for vendor requests to the device: 0x40 sends data to the camera, 0xC0 reads
// from it.
constexpr uint8_t OUT = 0x40, IN = 0xC0;

using FamilyTest = CameraTest;

// Takes the newest transfer because an ADC write is preceded by a read of the sensor record. An
// empty log gives 0xFFFF, which matches none of the expected words.
uint16_t last_adc_word() {
  const auto log = control_log();
  return log.empty() ? 0xFFFF : log.back().w_value;
}

TEST_F(FamilyTest, ConfigAndMuxWritesFollowTheSensorFamily) {
  struct Case {
    uint16_t sensor, value, config_word;
  };
  // The word is the value cut to the sensor's mask, with its fixed bits added. For 0x1000 the mask
  // is 0xD8 and the fixed part 0x58: 0xFFFF gives 0xD8, 0 gives 0x58. For 0x1003 the same inputs
  // give 0xC8 and 0x48.
  const Case cases[] = {
      {0x1000, 0x0080, 0x00D8}, {0x1000, 0x0000, 0x0058}, {0x1000, 0xFFFF, 0x00D8},
      {0x1003, 0x0080, 0x00C8}, {0x1003, 0x0000, 0x0048}, {0x1003, 0xFFFF, 0x00C8},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << "sensor " << c.sensor << " value " << c.value);
    // Changes the record of the camera that is already open. The next write must follow the new
    // sensor, so the library may not rely on a type it read earlier.
    vcam_set_sensor_record(cam, 8, 0xA5A5, c.sensor, 2048);
    vcam_log_clear();
    EXPECT_EQ(ls_setadcconfig(c.value, kTimeout), 0);
    EXPECT_EQ(last_adc_word(), c.config_word);
    EXPECT_EQ(ls_setadcmux(c.value, kTimeout), 0);
    // For the mux the mask and the fixed bits are both 0xC0, so the low byte is the same whatever
    // value is passed.
    EXPECT_EQ(last_adc_word(), 0x10C0);
  }
}

TEST_F(FamilyTest, SensorRecordFailures) {
  struct Case {
    const char *what;
    uint8_t status;
    uint16_t marker, type;
    int32_t code;
  };
  // Status 8 and marker 0xA5A5 are both needed for a valid record, and the two failing reads break
  // one of them each. The unknown sensor has a valid record, so reading it succeeds.
  const Case cases[] = {
      {"head answers", 8, 0xA5A5, 0x1004, 0},
      {"head silent", 7, 0xA5A5, 0x1004, KT_ERROR_SENSOR_NOT_CONNECTED},
      {"memory empty", 8, 0xFFFF, 0x1004, KT_ERROR_SENSOR_EEP_INVALID},
      {"unknown sensor", 8, 0xA5A5, 0x2000, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    vcam_set_sensor_record(cam, c.status, c.marker, c.type, 3648);
    uint16_t type = 1, pixels = 1;
    EXPECT_EQ(ls_getsensortype(&type, &pixels, kTimeout), c.code);
    EXPECT_EQ(type, c.type) << "the received words are delivered even on failure";
    EXPECT_EQ(pixels, 3648);

    vcam_log_clear();
    // A type without a catalogue entry can be read but not written to, because there is no mask to
    // apply: 0x2000 reads with 0 and then fails the write with the sensor type error.
    const int32_t expected_write = c.code != 0 ? c.code : (c.type == 0x2000 ? KT_ERROR_SENSOR_TYPE : 0);
    EXPECT_EQ(ls_setadcconfig(0x80, kTimeout), expected_write);
    // Two transfers are the record read and the register write; one means that the call stopped
    // after the read.
    EXPECT_EQ(control_log().size(), expected_write == 0 ? 2u : 1u)
        << "no register write after a failed check";
  }
}

TEST_F(FamilyTest, ShortSensorRecordLeavesThePixelCount) {
  // Holds the status and the marker but ends before the type and the pixel count. The type is then
  // cleared to 0, while the pixel count keeps its 99.
  const uint8_t part[3] = {8, 0xA5, 0xA5};
  vcam_force_reply(cam, IN, 0x44, part, 3);
  uint16_t type = 99, pixels = 99;
  EXPECT_EQ(ls_getsensortype(&type, &pixels, kTimeout), KT_ERR_CONTROL_TRANSFER);
  EXPECT_EQ(type, 0);
  EXPECT_EQ(pixels, 99);
}

TEST_F(FamilyTest, I2cSizesAreCheckedBeforeAnything) {
  uint8_t buffer[65] = {};
  uint8_t status = 0x55;
  // The nearest sizes outside the allowed range of 1 to 64.
  for (uint16_t wanted : {0, 65}) {
    // The read calls take the count by pointer and may change it, so a copy is passed and then
    // checked to be untouched.
    uint16_t count = wanted;
    EXPECT_EQ(ls_readi2c(0xA0, buffer, &count, &status, kTimeout), KT_ERR_I2C_INVALID_SIZE);
    EXPECT_EQ(ls_readi2cflash(0xA0, buffer, &count, &status, kTimeout), KT_ERR_I2C_INVALID_SIZE);
    EXPECT_EQ(count, wanted);
  }
  EXPECT_EQ(ls_writei2c(0xA0, buffer, 0, &status, kTimeout), KT_ERR_I2C_INVALID_SIZE);
  EXPECT_EQ(ls_writei2c(0xA0, buffer, 65, &status, kTimeout), KT_ERR_I2C_INVALID_SIZE);
  EXPECT_EQ(ls_writei2cflash(0xA0, buffer, 65, &status, kTimeout), KT_ERR_I2C_INVALID_SIZE);
  EXPECT_EQ(status, 0x55);
  EXPECT_TRUE(control_log().empty());
}

TEST_F(FamilyTest, I2cEepromRoundTrip) {
  // Write pointer 0x10, then 4 bytes; then set the pointer and read them back.
  const uint8_t write[5] = {0x10, 'l', 'i', 'n', 'e'};
  uint8_t status = 0;
  ASSERT_EQ(ls_writei2c(0xA0, write, 5, &status, kTimeout), 0);
  EXPECT_EQ(status, 8);
  // A length of 1 sends the pointer byte alone, which moves the memory back to 0x10 without
  // writing data.
  ASSERT_EQ(ls_writei2c(0xA0, write, 1, &status, kTimeout), 0);
  uint8_t buffer[64] = {};
  uint16_t count = 4;
  ASSERT_EQ(ls_readi2c(0xA1, buffer, &count, &status, kTimeout), 0);
  EXPECT_EQ(status, 8);
  EXPECT_EQ(count, 4);
  EXPECT_EQ(std::memcmp(buffer, "line", 4), 0);
  count = 64;
  // A read is also accepted with the low address bit clear, here at the full 64 bytes.
  EXPECT_EQ(ls_readi2c(0xA0, buffer, &count, &status, kTimeout), 0);
  EXPECT_EQ(count, 64);
}

TEST_F(FamilyTest, I2cNackFromAnAbsentAddress) {
  uint8_t buffer[8] = {};
  uint16_t count = 8;
  uint8_t status = 0;
  // Success here covers the USB transfer alone. Whether the slave answered is told by status 7 and
  // by the count dropping from 8 to 0, so a caller has to look at those too.
  EXPECT_EQ(ls_readi2c(0x42, buffer, &count, &status, kTimeout), 0) << "the USB side worked";
  EXPECT_EQ(status, 7);
  EXPECT_EQ(count, 0);
  EXPECT_STREQ(ls_geti2cstring(status), "I2C_NACK");
}

TEST_F(FamilyTest, I2cShortReadFetchesNoStatus) {
  const uint8_t two[2] = {1, 2};
  // Two of the four wanted bytes arrive. The count becomes 0, not 2, and the single log entry
  // shows that no status request followed.
  vcam_force_reply(cam, IN, 0x10, two, 2);
  uint8_t buffer[8] = {};
  uint16_t count = 4;
  uint8_t status = 0x55;
  EXPECT_EQ(ls_readi2c(0xA0, buffer, &count, &status, kTimeout), KT_ERR_CONTROL_TRANSFER);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(status, 0x55);
  EXPECT_EQ(control_log().size(), 1u);
}

TEST_F(FamilyTest, I2cStatusNames) {
  // Code 4 is a gap between named codes, and 10 and 255 lie beyond them; they share one fallback
  // name.
  const std::pair<int, const char *> names[] = {{0, "I2C_IDLE"},     {3, "I2C_PRIME"},    {4, "I2C_UNKNOWN"},
                                                {6, "I2C_BERROR"},   {8, "I2C_OK"},       {9, "I2C_WAITSTOP"},
                                                {10, "I2C_UNKNOWN"}, {255, "I2C_UNKNOWN"}};
  for (const auto &[status, name] : names) EXPECT_STREQ(ls_geti2cstring(status), name) << status;
}

TEST_F(FamilyTest, FlashReplyRules) {
  struct Case {
    const char *what;
    int step;  // 0 f0, 1 f1(1024), 2 f2, 3 f2_lastbyte
    const char *reply;
    int32_t code;
    int16_t value;  // expected caller variable (starts at 123)
  };
  // The letter and number before the colon must match the step, and the text after it is judged by
  // step. f2 delivers the low 16 bits: 70000 less 65536 is 4464. After the last byte an f2 echo
  // delivers its number, while an f3 echo gives -1 without its text being read.
  const Case cases[] = {
      {"f0 echo", 0, "f0:anything;", 0, 123},
      {"f0 foreign echo", 0, "f1:0;", KT_ERR_CPU2_REGISTER, 123},
      {"f0 other letter", 0, "g0:0;", KT_ERR_GET_INVALID_FORMAT, 123},
      {"f0 loader error", 0, "?f0:-7;", KT_ERR_CPU2_FLASH_F0_CMD, 123},
      {"f1 confirms size", 1, "f1:1024;", 0, 123},
      {"f1 other size", 1, "f1:1000;", KT_ERR_GET_INVALID_FORMAT, 123},
      {"f1 foreign echo", 1, "f2:1024;", KT_ERR_CPU2_REGISTER, 123},
      {"f1 write error", 1, "?:-12;", KT_ERR_CPU2_FLASH_WRITE, 123},
      {"f2 low 16 bits", 2, "f2:70000;", 0, 4464},
      {"f2 bad value", 2, "f2:7x;", KT_ERR_GET_INVALID_FORMAT, 123},
      {"f2 no semicolon", 2, "f2:7", KT_ERR_GET_INVALID_FORMAT, 123},
      {"last byte echo 2", 3, "f2:513;", 0, 513},
      {"last byte echo 3", 3, "f3:junk;", 0, -1},
      {"last byte echo 4", 3, "f4:1;", KT_ERR_CPU2_REGISTER, 123},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // The length leaves out the terminating zero, so the library has to find the end of the reply
    // by the byte count.
    vcam_force_reply(cam, IN, 0xF1, c.reply, static_cast<int>(std::strlen(c.reply)));
    int16_t value = 123;
    int32_t rc = 0;
    switch (c.step) {
      case 0: rc = ls_cpu2flash_f0(kTimeout); break;
      case 1: rc = ls_cpu2Flash_f1(1024, kTimeout); break;
      case 2: rc = ls_cpu2flash_f2(&value, kTimeout); break;
      default: rc = ls_cpu2flash_f2_lastbyte(0x5A, &value, kTimeout); break;
    }
    EXPECT_EQ(rc, c.code);
    EXPECT_EQ(value, c.value);
  }
}

TEST_F(FamilyTest, FlashTransferFailures) {
  int16_t value = 123;
  // The last argument sets the outcome of the transfer: 0 moves no byte, 100 is a short write of
  // the 512-byte block, and a negative value is a libusb error. The first two become the library's
  // own transfer error, the libusb code is passed on unchanged.
  vcam_force_reply(cam, IN, 0xF1, nullptr, 0);
  EXPECT_EQ(ls_cpu2flash_f2(&value, kTimeout), KT_ERR_CONTROL_TRANSFER);
  EXPECT_EQ(value, 123);

  uint8_t block[512] = {};
  vcam_force_reply(cam, OUT, 0xF1, nullptr, 100);
  EXPECT_EQ(ls_cpu2flashdata(sizeof block, block, kTimeout), KT_ERR_CONTROL_TRANSFER);
  vcam_force_reply(cam, OUT, 0xF1, nullptr, LIBUSB_ERROR_PIPE);
  EXPECT_EQ(ls_cpu2flashdata(sizeof block, block, kTimeout), LIBUSB_ERROR_PIPE);
}

// The simulated loader accepts a whole programming run in order.
TEST_F(FamilyTest, FlashDialogueAgainstTheCamera) {
  uint8_t image[1024];
  for (size_t i = 0; i < sizeof image; ++i) image[i] = static_cast<uint8_t>(i * 7);
  int16_t value = 0;
  ASSERT_EQ(ls_cpu2flash_f0(kTimeout), 0);
  ASSERT_EQ(ls_cpu2Flash_f1(sizeof image, kTimeout), 0);
  // Stops one byte short, since the last byte travels with the closing command. For 1024 bytes the
  // blocks are 256, 256, 256 and 255, which makes 1023.
  for (size_t off = 0; off + 1 < sizeof image; off += 256) {
    const uint16_t n = static_cast<uint16_t>(std::min<size_t>(256, sizeof image - 1 - off));
    ASSERT_EQ(ls_cpu2flashdata(n, image + off, kTimeout), 0);
  }
  // Has to come last, after the start, the size and the data blocks.
  EXPECT_EQ(ls_cpu2flash_f2_lastbyte(image[sizeof image - 1], &value, kTimeout), 0);
}

}  // namespace

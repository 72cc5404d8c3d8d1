// ls_geterrorstring through the shipping library.
#include <gtest/gtest.h>
#include <libusb.h>

#include <climits>
#include <string>
#include <thread>
#include <vector>

#include "ornis64.h"

namespace {

// Checks which text ls_geterrorstring gives for each range of codes: the library's own names from
// -10000 down, libusb's texts from -1 to -9999, and fixed or composed texts for positive codes.
// Tables of code and text pairs drive the fixed cases, and a threaded test covers the composed
// texts, which need storage of their own.
struct TextCase {
  int32_t code;
  const char *text;
};

TEST(ErrorString, NamedCodes) {
  // Two codes mean success: 0 and -10150, which lies between the unnamed -10149 and the named
  // -10151.
  const TextCase cases[] = {
      {0, "SUCCESS"},
      {-10150, "SUCCESS"},
      {-10001, "KT_ERR_NO_DEVICES_ATTACHED"},
      {-10002, "KT_ERR_DEVICE_INDEX_OUT_OF_RANGE"},
      {-10003, "KT_ERR_SERIAL_NUM_NOT_FOUND"},
      {-10004, "KT_ERR_USB_INVALID_HANDLE"},
      {-10005, "KT_ERR_DEVICE_ACTIVE"},
      {-10006, "KT_ERR_CONTROL_TRANSFER"},
      {-10051, "KT_ERR_I2C_INVALID_SIZE"},
      {-10052, "KT_ERR_SER_INVALID_SIZE"},
      {-10053, "KT_ERR_SER_READ_ZERO_LENGTH"},
      {-10054, "KT_ERR_LENGTH_FLASH_FILE"},
      {-10055, "KT_ERR_OPEN_FLASH_FILE"},
      {-10056, "KT_ERR_GET_INVALID_FORMAT"},
      {-10057, "KT_ERR_CPU2_REGISTER"},
      {-10151, "KT_ERR_CPU2_UNKNOWN_CMD"},
      {-10152, "KT_ERR_CPU2_UNKNOWN_SET_CMD"},
      {-10153, "KT_ERR_CPU2_UNKNOWN_GET_CMD"},
      {-10154, "KT_ERR_CPU2_SET_CMD_PARAM"},
      {-10155, "KT_ERR_CPU2_GET_CMD_PARAM"},
      {-10156, "KT_ERR_CPU2_SET_CMD_VALUE"},
      {-10157, "KT_ERR_CPU2_FLASH_F0_CMD"},
      {-10158, "KT_ERR_CPU2_FLASH_F1_CMD"},
      {-10159, "KT_ERR_CPU2_FLASH_F1_PARAM"},
      {-10160, "KT_ERR_CPU2_FLASH_SIZE"},
      {-10161, "KT_ERR_CPU2_FLASH_F2_CMD"},
      {-10162, "KT_ERR_CPU2_FLASH_WRITE"},
      {-10201, "KT_ERROR_SENSOR_TYPE"},
      {-10202, "KT_ERROR_SENSOR_NOT_CONNECTED"},
      {-10203, "KT_ERROR_SENSOR_EEP_INVALID"},
      {-10251, "KT_ERR_POWER_SECURITY"},
      // Codes in the library's ranges without a name, and the boundary.
      {-10000, "KT_ERR_UNKNOWN"},
      {-10007, "KT_ERR_UNKNOWN"},
      {-10149, "KT_ERR_UNKNOWN"},
      {-10163, "KT_ERR_UNKNOWN"},
      {-10250, "KT_ERR_UNKNOWN"},
      {INT32_MIN, "KT_ERR_UNKNOWN"},
  };
  for (const TextCase &c : cases) EXPECT_STREQ(ls_geterrorstring(c.code), c.text) << c.code;
}

TEST(ErrorString, ErrnoTexts) {
  const TextCase cases[] = {
#include "errno_texts.inc"
  };
  // The loop below would also pass on a shortened list, so the entry count is pinned first.
  ASSERT_EQ(std::size(cases), 124u);
  for (const TextCase &c : cases) EXPECT_STREQ(ls_geterrorstring(c.code), c.text) << c.code;
}

TEST(ErrorString, ComposedTextsForLargePositiveCodes) {
  EXPECT_STREQ(ls_geterrorstring(125), "Unknown Error (125)");
  EXPECT_STREQ(ls_geterrorstring(200), "Unknown Error (200)");
  // The largest code gives the longest number, ten digits, which must not be cut off.
  EXPECT_STREQ(ls_geterrorstring(INT32_MAX), "Unknown Error (2147483647)");
}

TEST(ErrorString, LibusbRangeUsesLibusbTexts) {
  // The expected text comes from libusb itself, so its wording is not fixed here. -9999 is the
  // last code before the library's own range begins at -10000.
  for (int32_t code : {-1, -4, -7, -9, -12, -99, -100, -9999})
    EXPECT_STREQ(ls_geterrorstring(code), libusb_strerror(code)) << code;
}

// Each thread's composed text stays valid and its own until that thread asks
// again, while other threads compose theirs.
TEST(ErrorString, ComposedTextsArePerThread) {
  std::vector<std::thread> threads;
  // One counter per thread, so no two threads write the same element and no lock is needed.
  std::vector<int> failures(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &failures] {
      for (int i = 0; i < 20000; ++i) {
        // The ranges do not overlap: thread 0 uses 1000 to 20999 and thread 1 uses 101000 to
        // 120999. A text taken from another thread therefore cannot match.
        const int32_t code = 1000 + t * 100000 + i;
        const char *text = ls_geterrorstring(code);
        const std::string expected = "Unknown Error (" + std::to_string(code) + ")";
        // Yielding between the call and the comparison gives other threads a chance to overwrite
        // the text if the buffer were shared.
        std::this_thread::yield();
        if (expected != text) ++failures[static_cast<size_t>(t)];
      }
    });
  }
  // All threads must have ended before their counters are read.
  for (auto &thread : threads) thread.join();
  for (int f : failures) EXPECT_EQ(f, 0);
}

}  // namespace

// The vendor-request transport and the MCU2 text protocol, seen on the wire
// of the virtual camera through register exports of the shipping library.
#include <libusb.h>

#include <string>
#include <vector>

#include "lib_camera.h"
#include "wire_log_entries.h"

namespace {

using libtest::LibCamera;

std::string out_text(const vcam_log_entry &entry) {
  return std::string(reinterpret_cast<const char *>(entry.data), static_cast<size_t>(entry.data_length));
}

constexpr int kReplyBytes = 64;

class Transport : public LibCamera {
 protected:
  void SetUp() override {
    LibCamera::SetUp();
    camera_ = open_camera();
    vcam_log_clear();
  }
  int camera_ = -1;
};

TEST_F(Transport, RegisterSetSendsTheTextThenReadsTheStatus) {
  const struct {
    int32_t (*set)(uint32_t);
    const char *text;
  } cases[] = {
      {[](uint32_t) { return ls_setinttime(4294967295u, 1000); }, "s3:4294967295\r"},
      {[](uint32_t) { return ls_setstate(0, 1000); }, "s2:0\r"},
      {[](uint32_t) { return ls_setmode(2, 1000); }, "s1:2\r"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    vcam_log_clear();
    // The status read is answered here, whatever the camera makes of the value.
    vcam_force_text_reply(camera_, "g255:0;");
    ASSERT_EQ(c.set(0), 0);
    const auto log = control_log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].bm_request_type, 0x40);
    EXPECT_EQ(log[0].b_request, 0x20);
    EXPECT_EQ(log[0].w_value, 0);
    EXPECT_EQ(log[0].w_index, 0);
    EXPECT_EQ(log[0].w_length, std::string(c.text).size());
    EXPECT_EQ(out_text(log[0]), c.text);
    EXPECT_EQ(log[0].timeout, 1000u);
    EXPECT_EQ(log[1].bm_request_type, 0xC0);
    EXPECT_EQ(log[1].b_request, 0x20);
    EXPECT_EQ(log[1].w_value, 255 | (8 << 8));
    EXPECT_EQ(log[1].w_length, 64);
  }
}

// The reply read bounds MCU2's wait with a code from the clamped timeout.
TEST_F(Transport, RegisterGetCarriesTheTimeoutCode) {
  const struct {
    uint32_t timeout;
    uint8_t code;
    uint32_t waited;
  } cases[] = {{0, 8, 1000},        {999, 8, 1000},      {1000, 8, 1000},     {2550, 23, 2550},
               {25500, 253, 25500}, {25599, 253, 25500}, {60000, 253, 25500}, {0xFFFFFFFF, 253, 25500}};
  vcam_set_register(camera_, 3, 777);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.timeout);
    vcam_log_clear();
    uint32_t value = 0;
    ASSERT_EQ(ls_getinttime(&value, c.timeout), 0);
    EXPECT_EQ(value, 777u);
    const auto log = control_log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].bm_request_type, 0xC0);
    EXPECT_EQ(log[0].b_request, 0x20);
    EXPECT_EQ(log[0].w_value, 3 | (c.code << 8));
    EXPECT_EQ(log[0].w_index, 0);
    EXPECT_EQ(log[0].w_length, 64);
    EXPECT_EQ(log[0].timeout, c.waited);
  }
}

struct ReplyCase {
  std::string reply;  // delivered as sent, without a NUL unless it holds one
  int32_t result;
  uint32_t value;
};

// Every reply to a read of register 3 and what the getter makes of it. The
// out-value is 0 whenever the result is not 0.
TEST_F(Transport, ReplyGrammar) {
  const std::string full64 = "g3:5;" + std::string(59, 'x');
  const std::string no_end64 = "g3:" + std::string(61, '5');
  const ReplyCase cases[] = {
      {"g3:7;", 0, 7},
      {"x3:7;", 0, 7},             // the leading character is not examined
      {"g3:7;tail:1;", 0, 7},      // text after the first ';' is ignored
      {"g3: 12;", 0, 12},          // leading blanks
      {"g3:-1;", 0, 0xFFFFFFFFu},  // low 32 bits of the 64-bit number
      {"g3:4294967298;", 0, 2},
      {"g+3:7;", 0, 7},
      {full64, 0, 5},  // 64 bytes, no NUL
      {std::string("g3:9;\0g3:8;", 11), 0, 9},
      {"g3:7", KT_ERR_GET_INVALID_FORMAT, 0},
      {"g3;7:", KT_ERR_GET_INVALID_FORMAT, 0},
      {"g37", KT_ERR_GET_INVALID_FORMAT, 0},
      {no_end64, KT_ERR_GET_INVALID_FORMAT, 0},                   // must not be read past its end
      {std::string("g3:9\0;", 6), KT_ERR_GET_INVALID_FORMAT, 0},  // bytes after a NUL do not count
      {"g:7;", KT_ERR_GET_INVALID_FORMAT, 0},
      {"gx:7;", KT_ERR_GET_INVALID_FORMAT, 0},
      {"g3:;", KT_ERR_GET_INVALID_FORMAT, 0},
      {"g3:7x;", KT_ERR_GET_INVALID_FORMAT, 0},
      {"g3:99999999999999999999;", KT_ERR_GET_INVALID_FORMAT, 0},  // beyond 64 bits
      {"g4:7;", KT_ERR_CPU2_REGISTER, 0},
      {"g03:7;", 0, 7},
      {"?3:3;", KT_ERR_CPU2_UNKNOWN_GET_CMD, 0},
      {"?:6;", KT_ERR_CPU2_SET_CMD_VALUE, 0},
      {"?3:0;", KT_ERR_CPU2_BASE, 0},
      {"?3:20;", -10170, 0},
      {"?3:-10150;", 0, 0},  // -10150 - n in 32 bits
      {"?3:x;", KT_ERR_GET_INVALID_FORMAT, 0},
      {"?3:99999999999999999999;", KT_ERR_GET_INVALID_FORMAT, 0},
  };
  for (const ReplyCase &c : cases) {
    SCOPED_TRACE(c.reply);
    vcam_force_reply(camera_, 0xC0, 0x20, c.reply.data(), static_cast<int>(c.reply.size()));
    uint32_t value = 12345;
    EXPECT_EQ(ls_getinttime(&value, 1000), c.result);
    EXPECT_EQ(value, c.value);
  }
}

TEST_F(Transport, TransferOutcomes) {
  const uint8_t nothing[kReplyBytes] = {};
  uint32_t value = 12345;
  vcam_force_reply(camera_, 0xC0, 0x20, nothing, 0);
  EXPECT_EQ(ls_getinttime(&value, 1000), KT_ERR_CONTROL_TRANSFER);
  EXPECT_EQ(value, 0u);

  value = 12345;
  vcam_force_reply(camera_, 0xC0, 0x20, nothing, LIBUSB_ERROR_TIMEOUT);
  EXPECT_EQ(ls_getinttime(&value, 1000), LIBUSB_ERROR_TIMEOUT);
  EXPECT_EQ(value, 0u);

  // A set whose text is not taken whole, or fails, sends no status read.
  for (int result : {3, 0, static_cast<int>(LIBUSB_ERROR_PIPE)}) {
    SCOPED_TRACE(result);
    vcam_log_clear();
    vcam_force_reply(camera_, 0x40, 0x20, nothing, result);
    EXPECT_EQ(ls_setinttime(5000, 1000), result < 0 ? result : KT_ERR_CONTROL_TRANSFER);
    EXPECT_EQ(control_log().size(), 1u);
  }

  // The status register decides the result of a set.
  const std::string status6 = "g255:6;";
  vcam_force_reply(camera_, 0xC0, 0x20, status6.data(), static_cast<int>(status6.size()));
  EXPECT_EQ(ls_setinttime(5000, 1000), KT_ERR_CPU2_SET_CMD_VALUE);
  const std::string other = "g254:0;";
  vcam_force_reply(camera_, 0xC0, 0x20, other.data(), static_cast<int>(other.size()));
  EXPECT_EQ(ls_setinttime(5000, 1000), KT_ERR_CPU2_REGISTER);
}

TEST_F(Transport, NothingIsSentWithoutAnOpenDevice) {
  ASSERT_EQ(ls_closedevice(), 0);
  vcam_log_clear();
  uint32_t value = 12345;
  EXPECT_EQ(ls_getinttime(&value, 1000), KT_ERR_USB_INVALID_HANDLE);
  EXPECT_EQ(value, 0u);
  EXPECT_EQ(ls_setinttime(1, 1000), KT_ERR_USB_INVALID_HANDLE);
  EXPECT_EQ(vcam_log_count(), 0);
}

}  // namespace

// The redir server's side channel in process: the reply line of each command
// line, as the guest programs of the real USB stack read them. The lines run
// in order on one channel, so that a set is seen by the get after it.
#include <gtest/gtest.h>

#include <string>

#include "side_channel.h"

namespace {

using vcam::redir::CameraSlot;
using vcam::redir::SideChannel;

struct Exchange {
  const char *line;
  const char *reply;
};

TEST(SideChannel, RepliesLineByLine) {
  // clang-format off
  const Exchange dialogue[] = {
      {"ping", "ok"},
      {"ping extra words", "ok"},
      {"", "err unknown command "},
      {"pong", "err unknown command pong"},
      {"set_reg 3 5000", "ok"},
      {"get_reg 3", "ok 5000"},
      {"set_reg 3", "err usage: set_reg REG VALUE"},
      {"get_reg x", "err usage: get_reg REG"},
      {"adc_set 2 300", "ok"},
      {"adc_get 2", "ok 300"},
      {"adc_set 2", "err usage: adc_set REG VALUE"},
      {"adc_get", "err usage: adc_get REG"},
      {"i2c_peek 160 0", "ok 79"},  // the EEPROM's first byte, 'O'
      {"i2c_peek 34 0", "ok -1"},   // nothing answers there
      {"i2c_peek 160", "err usage: i2c_peek ADDRESS OFFSET"},
      {"sensor_record 8 42405 4096 2048", "ok"},
      {"sensor_record 8 42405", "err usage: sensor_record STATUS MARKER TYPE PIXELS"},
      {"readout 100", "ok"},
      {"readout", "err usage: readout MICROSECONDS"},
      {"trigger 10.5", "ok"},
      {"trigger fast", "err usage: trigger HZ"},
      {"stream_test 1", "ok"},
      {"stream_test", "err usage: stream_test 0|1"},
      {"produced", "ok 0"},
      {"dropped", "ok 0"},
      {"bus_rate 1e6", "ok"},
      {"bus_rate", "err usage: bus_rate BYTES_PER_SECOND"},
      {"fail_strings -9", "ok"},
      {"fail_strings", "err usage: fail_strings ERROR"},
      {"force 192 32 3 673132", "ok"},
      {"force 192 32 -9 -", "ok"},
      {"force 192 32 3 zz", "err bad hex"},
      {"force 192 32 3", "err usage: force TYPE REQUEST RESULT HEX|-"},
      {"bulk_fault 1 0 1", "ok"},
      {"bulk_fault 1 0", "err usage: bulk_fault FAULT AFTER COUNT"},
      {"log_bulk 1", "ok"},
      {"log_bulk", "err usage: log_bulk 0|1"},
      {"log_count", "ok 1"},
      {"log_get 0", "ok 1 192 32 3 0 64 0 0 2 0 6731 0 2"},
      {"log_get 1", "err no such entry"},
      {"log_get", "err usage: log_get INDEX"},
      {"log_clear", "ok"},
      {"log_count", "ok 0"},
      {"add - - - 4096 2048 259", "ok 0 1"},        // another identity: the device reconnects
      {"add - - - 4096 2048 259 0 0", "ok 0 0"},    // the same one again
      {"add x41 x x4c31 4096 2048 258 4660 22136", "ok 0 1"},
      {"add a - - 1 2 3", "err bad text"},
      {"add x4 - - 1 2 3", "err bad text"},
      {"add - - - 1 2", "err usage: add MANUF PRODUCT SERIAL SENSOR PIXELS BCD [VID PID]"},
      {"set_reg 3 5000", "ok"},
      {"reset", "ok"},
      {"get_reg 3", "ok 10000"},  // a fresh model of the same identity
      {"unplug", "ok"},
      {"plug", "ok"},
  };
  // clang-format on
  CameraSlot slot;
  vcam::WireLog log(16, vcam::WireLog::WhenFull::kDropOldest);
  const uint8_t reply_text[] = {'g', '1'};  // what the log's one control entry carried
  log.add_control(0, {0xC0, 0x20, 3, 0, 64}, reply_text, 1000, 2);
  SideChannel channel(slot, log);
  for (const Exchange &e : dialogue) EXPECT_EQ(channel.execute(e.line), e.reply) << "line: " << e.line;
}

}  // namespace

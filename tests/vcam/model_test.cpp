// The camera model's parts, without any USB front end: MCU2's text protocol,
// the boot loader's dialogue, the I2C devices and the packet rules.
#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "flash_loader.h"
#include "frame_buffer.h"
#include "i2c_bus.h"
#include "mcu2.h"
#include "usb_types.h"

namespace {

using namespace vcam;

// Feeds commands, bytes and frames straight into Mcu2, FlashLoader, I2cBus and FrameBuffer and
// checks the replies, status codes and counts they return. Tables cover the inputs that need no
// history, with a new object for each row. The other tests are sequences on one object, where
// order counts: the loader expects its steps in turn, the EEPROM remembers its address between
// transfers, and the frame buffer remembers how much of a frame was sent.
struct CommandCase {
  const char *text;
  uint32_t status;  // register 255 afterwards
  int reg;          // register written, -1 for a refusal
};

TEST(Mcu2, CommandsAndRefusals) {
  // The rows fix which refusal applies. 4294967295 fits 32 bits and is refused for its value,
  // while one more no longer parses and counts as a bad parameter. A malformed number, a missing
  // carriage return and an extra one are bad parameters too.
  const CommandCase cases[] = {
      {"s1:2\r", 0, 1},
      {"s1:3\r", 0, 1},
      {"s1:4\r", mcu2_error::kSetValue, -1},
      {"s2:1\r", 0, 2},
      {"s2:2\r", mcu2_error::kSetValue, -1},
      {"s3:1053\r", 0, 3},  // ILX554B shortest integration time
      {"s3:1052\r", mcu2_error::kSetValue, -1},
      {"s3:2100000000\r", 0, 3},  // longest
      {"s3:2100000001\r", mcu2_error::kSetValue, -1},
      {"s3:4294967295\r", mcu2_error::kSetValue, -1},
      {"s3:4294967296\r", mcu2_error::kSetParameter, -1},  // does not fit 32 bits
      {"s0:5\r", mcu2_error::kUnknownSetRegister, -1},     // read-only
      {"s253:5\r", mcu2_error::kUnknownSetRegister, -1},
      {"s99:1\r", mcu2_error::kUnknownSetRegister, -1},
      {"s1:2", mcu2_error::kSetParameter, -1},  // no carriage return
      {"s1:\r", mcu2_error::kSetParameter, -1},
      {"s:2\r", mcu2_error::kSetParameter, -1},
      {"s1:-2\r", mcu2_error::kSetParameter, -1},
      {"s1:2\r\r", mcu2_error::kSetParameter, -1},
      {"s1=2\r", mcu2_error::kSetParameter, -1},
      {"g1\r", mcu2_error::kUnknownCommand, -1},
      {"", mcu2_error::kUnknownCommand, -1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string("command ") + c.text);
    Mcu2 mcu2(0x1000, 4096);
    // Plants a status that no row expects, so a command that forgets to write register 255 fails
    // even where 0 is expected.
    mcu2.put(mcu2_reg::kStatus, 99);
    EXPECT_EQ(mcu2.command(c.text), c.reg);
    EXPECT_EQ(mcu2.get(mcu2_reg::kStatus), c.status);
  }
}

TEST(Mcu2, RepliesEchoTheRegister) {
  Mcu2 mcu2(0x1004, 7296);
  // The lower limit follows from the sensor type given to the constructor: 10 passes for 0x1004,
  // while type 0x1000 refuses anything below 1053.
  ASSERT_EQ(mcu2.command("s3:10\r"), 3);  // TCD1304 allows 10 us
  EXPECT_EQ(mcu2.reply(3), "g3:10;");
  EXPECT_EQ(mcu2.reply(253), "g253:7296;");
  EXPECT_EQ(mcu2.reply(254), "g254:4100;");
  EXPECT_EQ(mcu2.reply(255), "g255:0;");
  EXPECT_EQ(mcu2.reply(1), "g1:2;");
  // An unknown register is answered with a question mark, its own number and code 3, so the host
  // can still match the reply to its request.
  EXPECT_EQ(mcu2.reply(4), "?4:3;");
  EXPECT_EQ(mcu2.reply(251), "?251:3;");
  mcu2.command("s3:9\r");
  EXPECT_EQ(mcu2.reply(255), "g255:6;");
  EXPECT_EQ(mcu2.reply(3), "g3:10;") << "a refused set leaves the register";
}

// Values wrap after 255: 300 bytes starting at 1 run 1 to 255, then 0, then 1 to 44.
std::vector<uint8_t> iota_bytes(size_t n, uint8_t first) {
  std::vector<uint8_t> v(n);
  std::iota(v.begin(), v.end(), first);
  return v;
}

TEST(FlashLoader, ProgrammingRun) {
  FlashLoader loader;
  const auto image = iota_bytes(300, 1);
  // The loader's checksum is the byte sum modulo 65536. Here it is 32640 + 990 = 33630, so the
  // mask changes nothing.
  uint32_t sum = std::accumulate(image.begin(), image.end(), 0u) & 0xFFFF;

  EXPECT_EQ(loader.command(0x00, 0, 0, true), "f0:0;");
  EXPECT_EQ(loader.command(0x01, 0, 300, true), "f1:300;");
  EXPECT_EQ(loader.data({image.data(), 200}), 200);
  // The early f2 is refused but does not end the run; the next block is still accepted.
  EXPECT_EQ(loader.command(0x02, 0, 0, true), "?2:-11;") << "f2 before all bytes came";
  EXPECT_EQ(loader.data({image.data() + 200, 98}), 98);
  // The last two bytes travel in the 0xAA command itself, one each: 200 + 98 + 1 + 1 = 300. The
  // first is answered with the count still missing, the second with the checksum.
  EXPECT_EQ(loader.command(0xAA, image[298], 0, true), "f3:1;") << "one byte still missing";
  EXPECT_EQ(loader.command(0xAA, image[299], 0, true), "f2:" + std::to_string(sum) + ";");
  EXPECT_EQ(loader.programmed(), image);
  EXPECT_FALSE(loader.in_loader());
}

TEST(FlashLoader, OutOfSequenceSteps) {
  const uint8_t block[4] = {1, 2, 3, 4};
  FlashLoader loader;
  EXPECT_EQ(loader.command(0x01, 0, 16, true), "?1:-8;") << "f1 before f0";
  EXPECT_EQ(loader.command(0x02, 0, 0, true), "?2:-11;");
  EXPECT_EQ(loader.command(0xAA, 7, 0, true), "?2:-11;");
  EXPECT_EQ(loader.data(block), usb_error::kPipe) << "data outside a run stall";
  // The last argument tells whether the loader may be entered. A refusal leaves it outside, and
  // the same step with true then succeeds.
  EXPECT_EQ(loader.command(0x00, 0, 0, false), "?0:-7;") << "loader refused while acquiring";
  EXPECT_EQ(loader.command(0x00, 0, 0, true), "f0:0;");
  // A bad size or an unknown step does not leave the loader: a valid f1 is still accepted after
  // these three refusals.
  EXPECT_EQ(loader.command(0x01, 0, 0, true), "?1:-9;");
  EXPECT_EQ(loader.command(0x01, 0, FlashLoader::kFlashSize + 1, true), "?1:-10;");
  EXPECT_EQ(loader.command(0x07, 0, 0, true), "?7:-1;");
  EXPECT_EQ(loader.command(0x01, 0, 3, true), "f1:3;");
  // Four bytes against three announced are refused as a block. The run is then spoiled: the next
  // byte gets -12, and nothing counts as programmed.
  EXPECT_EQ(loader.data(block), usb_error::kPipe) << "more than announced";
  EXPECT_EQ(loader.command(0xAA, 7, 0, true), "?2:-12;");
  EXPECT_TRUE(loader.programmed().empty());
}

TEST(I2c, EepromPageWriteWrapsInsideThePage) {
  I2cBus bus;
  // The write goes to 14 and 15, then wraps to 8 and 9 because the page is 8 bytes long.
  const uint8_t write[] = {0x0E, 0xA1, 0xA2, 0xA3, 0xA4};  // address 14, page 8..15
  EXPECT_EQ(bus.write(0x50, write), i2c_status::kOk);
  EXPECT_EQ(bus.peek(0xA0, 0x0E), 0xA1);
  EXPECT_EQ(bus.peek(0xA0, 0x0F), 0xA2);
  EXPECT_EQ(bus.peek(0xA0, 0x08), 0xA3) << "wrapped to the start of the page";
  EXPECT_EQ(bus.peek(0xA0, 0x09), 0xA4);
  EXPECT_EQ(bus.peek(0xA0, 0x10), 0xFF) << "next page untouched";

  // A write of the address byte alone stores nothing and only sets where the next read begins.
  const uint8_t pointer[] = {0x0E};
  ASSERT_EQ(bus.write(0x50, pointer), i2c_status::kOk);
  uint8_t read[4] = {};
  EXPECT_EQ(bus.read(0x50, read), i2c_status::kOk);
  EXPECT_EQ(read[0], 0xA1);
  EXPECT_EQ(read[1], 0xA2);
  EXPECT_EQ(read[2], 0xFF) << "sequential reads cross pages";

  // The read begins at 255, so its second byte comes from address 0, which holds 'O' in a new
  // EEPROM.
  const uint8_t last[] = {0xFF};
  bus.write(0x50, last);
  bus.read(0x50, read);
  EXPECT_EQ(read[1], 'O') << "reads wrap from 255 to 0";
}

TEST(I2c, AbsentAddressNacksAndThermometerAnswers) {
  I2cBus bus;
  // Starts at zero so that the 0xFF seen after the refused read must have been filled in by the
  // bus.
  uint8_t read[2] = {0, 0};
  EXPECT_EQ(bus.read(0x22, read), i2c_status::kNack);
  EXPECT_EQ(bus.status(), i2c_status::kNack);
  EXPECT_EQ(read[0], 0xFF);
  const uint8_t probe[] = {0x00};
  EXPECT_EQ(bus.write(0x22, probe), i2c_status::kNack);
  EXPECT_FALSE(bus.peek(0x44, 0).has_value());

  bus.set_temperature(-10.5);
  ASSERT_EQ(bus.write(0x48, probe), i2c_status::kOk);
  EXPECT_EQ(bus.read(0x48, read), i2c_status::kOk);
  // -10.5 * 256 is -2688, sent as F5 80. Without the cast to 16 bits the two bytes would read as
  // 62848.
  EXPECT_EQ(static_cast<int16_t>(read[0] << 8 | read[1]), -10.5 * 256);
}

// One transfer from a prepared buffer. The byte count is what arrived before any error, and an
// incomplete transfer is one that still waits for data.
struct PacketCase {
  const char *name;
  std::vector<size_t> frames;  // frame sizes in the buffer
  size_t space;                // transfer length
  int error;
  size_t bytes;
  bool complete;
  size_t frames_left;
};

TEST(FrameBuffer, PacketRules) {
  // Packets hold 512 bytes. 4096 is eight full ones, so nothing marks the frame's end and the next
  // frame may follow in the same transfer; 2000 is three full ones and 464 bytes, which end it.
  // With space for 1000, one packet fits and the next overflows the remaining 488.
  const PacketCase cases[] = {
      {"exactly one frame", {4096, 4096}, 4096, 0, 4096, true, 1},
      {"frames of whole packets run together", {4096, 4096}, 8192, 0, 8192, true, 0},
      {"whole packets, then waits for more", {4096}, 8192, 0, 4096, false, 0},
      {"short last packet ends the transfer", {2000, 2000}, 4096, 0, 2000, true, 1},
      {"a full buffer ends mid-frame", {7296}, 4096, 0, 4096, true, 1},
      {"a packet larger than the space overflows", {4096}, 100, usb_error::kOverflow, 0, true, 1},
      {"overflow after whole packets", {4096}, 1000, usb_error::kOverflow, 512, true, 1},
      {"nothing buffered", {}, 4096, 0, 0, false, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    FrameBuffer buffer;
    for (size_t size : c.frames) buffer.push(std::vector<uint8_t>(size, 0x5A));
    std::vector<uint8_t> space(c.space);
    auto take = buffer.take(space);
    EXPECT_EQ(take.error, c.error);
    EXPECT_EQ(take.bytes, c.bytes);
    EXPECT_EQ(take.complete, c.complete);
    // A partly sent frame still counts as one frame.
    EXPECT_EQ(buffer.frames(), c.frames_left);
  }
}

TEST(FrameBuffer, ARemainderContinuesWhereTheLastTransferStopped) {
  FrameBuffer buffer;
  std::vector<uint8_t> frame(7296);
  std::iota(frame.begin(), frame.end(), 0);
  buffer.push(frame);
  std::vector<uint8_t> space(4096);
  ASSERT_EQ(buffer.take(space).bytes, 4096u);
  auto rest = buffer.take(space);
  // The remaining 3200 bytes are six full packets and one of 128, so the short packet completes
  // the transfer.
  EXPECT_EQ(rest.bytes, 3200u);
  EXPECT_TRUE(rest.complete);
  EXPECT_TRUE(std::equal(space.begin(), space.begin() + 3200, frame.begin() + 4096));
  EXPECT_TRUE(buffer.empty());
}

// Room is counted in bytes not yet sent: a partly sent frame frees its sent
// part, and a frame larger than the whole buffer still fits into an empty one.
TEST(FrameBuffer, RoomIsCountedInBytes) {
  FrameBuffer by_default;
  for (int i = 0; i < 4; ++i) {
    EXPECT_TRUE(by_default.has_room(4096)) << i;
    by_default.push(std::vector<uint8_t>(4096));
  }
  EXPECT_FALSE(by_default.has_room(16)) << "four frames, whatever their size";

  FrameBuffer two_frames(8192);
  two_frames.push(std::vector<uint8_t>(4096));
  two_frames.push(std::vector<uint8_t>(4096));
  EXPECT_FALSE(two_frames.has_room(4096));
  std::vector<uint8_t> space(1024);
  // After 1024 bytes, 3072 + 4096 = 7168 are still unsent, which leaves exactly 1024 of the 8192
  // free.
  ASSERT_EQ(two_frames.take(space).bytes, 1024u);
  EXPECT_TRUE(two_frames.has_room(1024)) << "the sent part is free again";
  EXPECT_FALSE(two_frames.has_room(1025));
  two_frames.clear();

  FrameBuffer tiny(100);
  EXPECT_TRUE(tiny.has_room(4096)) << "an empty buffer takes one frame";
  tiny.push(std::vector<uint8_t>(4096));
  EXPECT_FALSE(tiny.has_room(1));
}

}  // namespace

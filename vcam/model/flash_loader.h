// MCU2's boot loader, reached through request 0xF1.
//
// A programming run:
//   f0  (IN, sub-command 0x00)        enter the loader          -> "f0:0;"
//   f1  (IN, 0x01, wIndex = size)     announce the image size   -> "f1:<size>;"
//   data blocks (OUT 0xF1)            the image, any block sizes
//   f2  (IN, 0x02)                    finish once all bytes came -> "f2:<checksum>;"
//   or last byte (IN, 0xAA, wValue high byte = the image's last byte):
//        completes the image           -> "f2:<checksum>;"
//        or, while bytes are missing   -> "f3:<bytes missing>;"
// The checksum is the 16-bit sum of the image's bytes. Out-of-sequence steps
// get error replies "?<sub>:<n>;" with the negative flash error numbers of
// flash_error (wire_protocol.h): -7 (f0 refused: acquisition running or MCU2
// write-protected), -8 (f1 before f0), -9 (size 0), -10 (size above the
// flash), -11 (finish without a run), -12 (write error: more data than
// announced). A data block outside a run, or one that overruns the size, is
// stalled.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vcam {

class FlashLoader {
 public:
  static constexpr int kFlashSize = 32768;

  std::string command(uint8_t sub, uint8_t param_byte, uint16_t param_word, bool may_enter);
  // Returns the bytes accepted, or a negative USB error (stall).
  int data(std::span<const uint8_t> bytes);

  // Power loss: a run in progress is abandoned; programmed flash stays.
  void abort_run() {
    state_ = State::kIdle;
    received_.clear();
    write_error_ = false;
  }
  bool in_loader() const { return state_ != State::kIdle; }
  // The image of the last completed run.
  const std::vector<uint8_t> &programmed() const { return programmed_; }

 private:
  enum class State { kIdle, kLoader, kReceiving };
  std::string finish();

  State state_ = State::kIdle;
  uint32_t expected_ = 0;
  bool write_error_ = false;
  std::vector<uint8_t> received_;
  std::vector<uint8_t> programmed_;
};

}  // namespace vcam

/*
 * Runs image programming as a state machine: entering the loader, announcing a size, then
 * collecting bytes in received_ until they number expected_. Both ways of ending a run go through
 * finish(), which turns the collected bytes into the programmed image or reports a write error.
 * command() answers with reply texts, while data() answers with a byte count or a stall.
 */
#include "flash_loader.h"

#include "reply_text.h"
#include "usb_types.h"

namespace vcam {
namespace {

std::string ok(int echo, long value) { return reply_text(text_tag::kFlash, echo, value); }
std::string refused(int sub, int error) { return reply_text(text_tag::kRefused, sub, error); }

constexpr int kErrF0 = -7;
constexpr int kErrF1 = -8;
constexpr int kErrF1Param = -9;
constexpr int kErrSize = -10;
constexpr int kErrF2 = -11;
constexpr int kErrWrite = -12;
constexpr int kErrUnknown = -1;

}  // namespace

// Callers have already checked that a run is active. After a write error the old programmed image
// stays, and the state falls back to kLoader, so a new size can be announced without entering
// again.
std::string FlashLoader::finish() {
  if (write_error_) {
    state_ = State::kLoader;
    return refused(flash_sub::kFinish, kErrWrite);
  }
  uint32_t sum = 0;
  for (uint8_t b : received_) sum += b;
  programmed_ = std::move(received_);
  // A moved-from vector has unspecified contents, so it is emptied explicitly.
  received_.clear();
  state_ = State::kIdle;
  return ok(flash_sub::kFinish, sum & 0xFFFF);
}

std::string FlashLoader::command(uint8_t sub, uint8_t param_byte, uint16_t param_word, bool may_enter) {
  switch (sub) {
    case flash_sub::kEnter:
      if (!may_enter) return refused(flash_sub::kEnter, kErrF0);
      state_ = State::kLoader;
      received_.clear();
      write_error_ = false;
      return ok(flash_sub::kEnter, 0);
    case flash_sub::kSize:
      // A size is also accepted in the middle of a run, which then restarts with nothing received.
      if (state_ == State::kIdle) return refused(flash_sub::kSize, kErrF1);
      if (param_word == 0) return refused(flash_sub::kSize, kErrF1Param);
      if (param_word > kFlashSize) return refused(flash_sub::kSize, kErrSize);
      state_ = State::kReceiving;
      expected_ = param_word;
      received_.clear();
      write_error_ = false;
      return ok(flash_sub::kSize, param_word);
    case flash_sub::kFinish:
      if (state_ != State::kReceiving || received_.size() != expected_)
        return refused(flash_sub::kFinish, kErrF2);
      return finish();
    case flash_sub::kLastByte:
      if (state_ != State::kReceiving) return refused(flash_sub::kFinish, kErrF2);
      // An earlier overrun in data() has the same effect as a byte too many here: the byte is not
      // stored and finish() reports the write error.
      if (received_.size() >= expected_) write_error_ = true;
      if (!write_error_) received_.push_back(param_byte);
      if (write_error_ || received_.size() == expected_) return finish();
      // With 512 bytes announced and 509 held, the byte just stored makes 510 and the reply says
      // 2.
      return ok(flash_sub::kMissingEcho, static_cast<long>(expected_ - received_.size()));
    default: return refused(sub, kErrUnknown);
  }
}

int FlashLoader::data(std::span<const uint8_t> bytes) {
  if (state_ != State::kReceiving) return usb_error::kPipe;
  if (received_.size() + bytes.size() > expected_) {
    // The block is refused whole, and the flag stays set until the loader is entered or a size is
    // announced again, or the run is aborted.
    write_error_ = true;
    return usb_error::kPipe;
  }
  received_.insert(received_.end(), bytes.begin(), bytes.end());
  return static_cast<int>(bytes.size());
}

}  // namespace vcam

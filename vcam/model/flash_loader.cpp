/*
 * Steps a programming run through idle, loader and receiving states, answering each command with a
 * reply text. command() enters the loader, announces the size and closes the run; data() appends
 * blocks to received_ in between. Both ways of closing go through finish(), which moves received_
 * to programmed_ unless write_error_ is set.
 */
#include "flash_loader.h"

#include "reply_text.h"
#include "usb_types.h"
#include "wire_protocol.h"

namespace vcam {
namespace {

std::string ok(int echo, long value) { return reply_text(text_tag::kFlash, echo, value); }
std::string refused(int sub, int error) { return reply_text(text_tag::kRefused, sub, error); }

}  // namespace

std::string FlashLoader::finish() {
  // A failed run drops back to the loader, so a new size can be announced without entering again,
  // and programmed_ keeps the previous image.
  if (write_error_) {
    state_ = State::kLoader;
    return refused(flash_sub::kFinish, flash_error::kWrite);
  }
  uint32_t sum = 0;
  for (uint8_t b : received_) sum += b;
  programmed_ = std::move(received_);
  received_.clear();
  state_ = State::kIdle;
  // 300 bytes of 0xFF sum to 76500, reported as 10964.
  return ok(flash_sub::kFinish, sum & 0xFFFF);
}

std::string FlashLoader::command(uint8_t sub, uint8_t param_byte, uint16_t param_word, bool may_enter) {
  switch (sub) {
    case flash_sub::kEnter:
      if (!may_enter) return refused(flash_sub::kEnter, flash_error::kEnterRefused);
      state_ = State::kLoader;
      received_.clear();
      write_error_ = false;
      return ok(flash_sub::kEnter, 0);
    case flash_sub::kSize:
      if (state_ == State::kIdle) return refused(flash_sub::kSize, flash_error::kSizeOutsideLoader);
      if (param_word == 0) return refused(flash_sub::kSize, flash_error::kZeroSize);
      if (param_word > kFlashSize) return refused(flash_sub::kSize, flash_error::kTooLarge);
      state_ = State::kReceiving;
      expected_ = param_word;
      received_.clear();
      write_error_ = false;
      return ok(flash_sub::kSize, param_word);
    case flash_sub::kFinish:
      if (state_ != State::kReceiving || received_.size() != expected_)
        return refused(flash_sub::kFinish, flash_error::kFinishOutsideRun);
      return finish();
    case flash_sub::kLastByte:
      // The refusal echoes sub-command 2, not 0xAA: "?2:-11;".
      if (state_ != State::kReceiving) return refused(flash_sub::kFinish, flash_error::kFinishOutsideRun);
      if (received_.size() >= expected_) write_error_ = true;
      if (!write_error_) received_.push_back(param_byte);
      if (write_error_ || received_.size() == expected_) return finish();
      // With 100 bytes announced and 97 held, this byte makes 98 and the reply is "f3:2;".
      return ok(flash_sub::kMissingEcho, static_cast<long>(expected_ - received_.size()));
    default: return refused(sub, flash_error::kUnknownSub);
  }
}

int FlashLoader::data(std::span<const uint8_t> bytes) {
  if (state_ != State::kReceiving) return usb_error::kPipe;
  // An overrunning block is dropped whole, so received_ never exceeds expected_.
  if (received_.size() + bytes.size() > expected_) {
    write_error_ = true;
    return usb_error::kPipe;
  }
  received_.insert(received_.end(), bytes.begin(), bytes.end());
  return static_cast<int>(bytes.size());
}

}  // namespace vcam

#include "flash_loader.h"

#include "reply_text.h"
#include "usb_types.h"

namespace vcam {
namespace {

std::string ok(int echo, long value) { return reply_text('f', echo, value); }
std::string refused(int sub, int error) { return reply_text('?', sub, error); }

constexpr int kErrF0 = -7;
constexpr int kErrF1 = -8;
constexpr int kErrF1Param = -9;
constexpr int kErrSize = -10;
constexpr int kErrF2 = -11;
constexpr int kErrWrite = -12;
constexpr int kErrUnknown = -1;

}  // namespace

std::string FlashLoader::finish() {
  if (write_error_) {
    state_ = State::kLoader;
    return refused(2, kErrWrite);
  }
  uint32_t sum = 0;
  for (uint8_t b : received_) sum += b;
  programmed_ = std::move(received_);
  received_.clear();
  state_ = State::kIdle;
  return ok(2, sum & 0xFFFF);
}

std::string FlashLoader::command(uint8_t sub, uint8_t param_byte, uint16_t param_word, bool may_enter) {
  switch (sub) {
    case 0x00:
      if (!may_enter) return refused(0, kErrF0);
      state_ = State::kLoader;
      received_.clear();
      write_error_ = false;
      return ok(0, 0);
    case 0x01:
      if (state_ == State::kIdle) return refused(1, kErrF1);
      if (param_word == 0) return refused(1, kErrF1Param);
      if (param_word > kFlashSize) return refused(1, kErrSize);
      state_ = State::kReceiving;
      expected_ = param_word;
      received_.clear();
      write_error_ = false;
      return ok(1, param_word);
    case 0x02:
      if (state_ != State::kReceiving || received_.size() != expected_) return refused(2, kErrF2);
      return finish();
    case 0xAA:
      if (state_ != State::kReceiving) return refused(2, kErrF2);
      if (received_.size() >= expected_) write_error_ = true;
      if (!write_error_) received_.push_back(param_byte);
      if (write_error_ || received_.size() == expected_) return finish();
      return ok(3, static_cast<long>(expected_ - received_.size()));
    default:
      return refused(sub, kErrUnknown);
  }
}

int FlashLoader::data(std::span<const uint8_t> bytes) {
  if (state_ != State::kReceiving) return usb_error::kPipe;
  if (received_.size() + bytes.size() > expected_) {
    write_error_ = true;
    return usb_error::kPipe;
  }
  received_.insert(received_.end(), bytes.begin(), bytes.end());
  return static_cast<int>(bytes.size());
}

}  // namespace vcam

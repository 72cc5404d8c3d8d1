// Feeds arbitrary received bytes to the reply grammar: the register reply
// rules (split, echo, value, error number) and the flash reply rules.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include "cmd_flash_reply.h"
#include "kt_reply.h"
#include "protocol.h"

namespace {

// The reply as the transport keeps it: at most 64 received bytes, up to the
// first NUL, in a buffer of exactly that size so any over-read is caught.
std::string_view reply_text(const uint8_t *data, size_t size, std::unique_ptr<char[]> &storage) {
  const size_t count = size < static_cast<size_t>(kt::kReplyMax) ? size : kt::kReplyMax;
  const void *nul = std::memchr(data, 0, count);
  const size_t length = nul != nullptr ? static_cast<const uint8_t *>(nul) - data : count;
  storage = std::make_unique<char[]>(length);
  std::memcpy(storage.get(), data, length);
  return {storage.get(), length};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::unique_ptr<char[]> storage;
  const std::string_view reply = reply_text(data, size, storage);
  // A reply may answer any register; the register asked comes from the input.
  const uint8_t reg = size > 0 ? data[size - 1] : 0;
  uint32_t value = 0xDEADBEEF;
  const int32_t rc = kt::read_register_reply(reply, reg, value);
  if (rc != 0 && value != 0xDEADBEEF) __builtin_trap();  // a value only on success
  const uint16_t size_sent = size >= 2 ? static_cast<uint16_t>(data[0] | (data[1] << 8)) : 0;
  for (kt::FlashStep step :
       {kt::FlashStep::Enter, kt::FlashStep::Announce, kt::FlashStep::Finish, kt::FlashStep::LastByte}) {
    const kt::FlashOutcome outcome = kt::interpret_flash_reply(reply, step, size_sent);
    if (outcome.has_value && outcome.code != 0) __builtin_trap();  // a value only on success
  }
  return 0;
}

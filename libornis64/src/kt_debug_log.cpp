#include "kt_debug_log.h"

#include <libusb.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "kt_errors.h"

namespace kt {
namespace {

constexpr const char *kLevelVariable = "ORNIS64_DEBUG";
constexpr int kHighestLevel = static_cast<int>(LogLevel::Transfer);
// Below PIPE_BUF, so that one write of a line to a pipe is atomic too.
constexpr size_t kLineMax = 512;

const char *level_name(LogLevel level) {
  switch (level) {
    case LogLevel::Error: return "error";
    case LogLevel::Warning: return "warning";
    case LogLevel::Info: return "info";
    case LogLevel::Transfer: return "debug";
    case LogLevel::Off: break;
  }
  return "";
}

// Unset, empty, negative or not a whole decimal number: off. Above the
// highest level: the highest.
int parse_level(const char *text) {
  if (text == nullptr || *text == '\0') return 0;
  char *end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (end == text || *end != '\0') return 0;
  return static_cast<int>(std::clamp<long>(value, 0, kHighestLevel));
}

// Read at load: a program that sets the variable later changes nothing.
[[maybe_unused]] const int g_level_at_load = read_log_level();

}  // namespace

constinit std::atomic<int> g_log_level{-1};

int read_log_level() {
  const int saved_errno = errno;
  // Two threads that both come here first store the same value.
  const int level = parse_level(std::getenv(kLevelVariable));
  g_log_level.store(level, std::memory_order_relaxed);
  errno = saved_errno;
  return level;
}

void log_line(LogLevel level, const char *format, ...) {
  const int saved_errno = errno;
  char line[kLineMax];
  const int lead = std::snprintf(line, sizeof line, "ornis64: [%s] ", level_name(level));
  size_t length = static_cast<size_t>(std::max(lead, 0));
  // Room is kept for the newline.
  const size_t room = sizeof line - length - 1;
  va_list arguments;
  va_start(arguments, format);
  const int text = std::vsnprintf(line + length, room, format, arguments);
  va_end(arguments);
  if (text > 0) length += std::min(static_cast<size_t>(text), room - 1);
  line[length++] = '\n';
  while (::write(STDERR_FILENO, line, length) < 0 && errno == EINTR) {
  }
  errno = saved_errno;
}

const char *result_name(int code) {
  // libusb's codes lie between -1 and -99, its transfer statuses between 1
  // and 6; libusb_error_name names both.
  if (code > -100 && code <= LIBUSB_TRANSFER_OVERFLOW) return libusb_error_name(code);
  return error_text(code);
}

}  // namespace kt

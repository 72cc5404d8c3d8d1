// The library's debug log: one line on standard error for each thing worth
// knowing that the result codes do not tell, as
//   ornis64: [warning] reader: transfer failed (LIBUSB_TRANSFER_ERROR), pausing 100 ms
// The environment variable ORNIS64_DEBUG chooses how much: 1 errors, 2 also
// warnings, 3 also info, 4 also every transfer; unset, 0 or anything that is
// not a number is off, a number above 4 is 4. It is read once, when the
// library is loaded (or at the first log line, should one come earlier).
//
// Off, a log line costs one relaxed load and a comparison: KT_LOG tests the
// level before it evaluates its arguments, so nothing is formatted.
#pragma once

#include <atomic>

namespace kt {

enum class LogLevel : int { Off = 0, Error = 1, Warning = 2, Info = 3, Transfer = 4 };

// The level in effect; -1 until ORNIS64_DEBUG has been read.
extern std::atomic<int> g_log_level;

// Reads ORNIS64_DEBUG and keeps its level; returns it.
int read_log_level();

// True when lines of `level` are written. Any thread.
inline bool log_enabled(LogLevel level) {
  int current = g_log_level.load(std::memory_order_relaxed);
  if (current < 0) current = read_log_level();
  return static_cast<int>(level) <= current;
}

// Writes "ornis64: [<level>] <text>\n" to standard error with one write(2),
// so that the lines of several threads never interleave. A text longer than
// a line's buffer is cut. Leaves errno as it was.
void log_line(LogLevel level, const char *format, ...) __attribute__((format(printf, 2, 3)));

// The name of a libusb result or transfer status (LIBUSB_ERROR_PIPE,
// LIBUSB_TRANSFER_STALL), or the text of one of the library's own codes.
const char *result_name(int code);

}  // namespace kt

// KT_LOG(Warning, "reader: ...", ...): a line at LogLevel::Warning; the
// arguments are evaluated only when the level is on.
#define KT_LOG(level, ...)                                                                            \
  do {                                                                                                \
    if (::kt::log_enabled(::kt::LogLevel::level)) ::kt::log_line(::kt::LogLevel::level, __VA_ARGS__); \
  } while (0)

// SPDX-License-Identifier: LGPL-2.1-or-later
// Failures of the command-line tool and how they end the program.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace cli {

// Exit statuses that scripts can test.
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;  // a library call, the camera or a file failed
constexpr int kExitUsage = 2;    // bad arguments
constexpr int kExitSuspect = 3;  // the data were written but frames were lost
// An interrupted grab exits with 128 + the signal's number (130 for SIGINT,
// 143 for SIGTERM) after writing what it collected.
constexpr int kExitSignalBase = 128;

// The worse of two exit statuses, for a run of several cameras: bad
// arguments, then failure, then a signal, then lost frames, then success
// ("1 wins over 130/143, which win over 3").
int WorstStatus(int a, int b);

// Bad arguments: the message names what is wrong, the caller adds the usage.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A value the camera cannot take (an exposure outside the sensor's limits):
// bad arguments, but found only once the camera is known, so the usage is not
// repeated.
class ValueError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Any failure at run time; what() is the full line to print.
class Failure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// "OPERATION: <library text of the result code>", the window program's form.
std::string ResultText(const char *operation, int32_t result);

// Throws Failure with ResultText when result is not 0.
void Check(int32_t result, const char *operation);

}  // namespace cli

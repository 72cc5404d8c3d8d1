// SPDX-License-Identifier: LGPL-2.1-or-later
// ornis64 i2c read|write: the camera's I2C bus by hand.
#include <ornis64.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "camera_defaults.h"
#include "camera_session.h"
#include "cli_errors.h"
#include "commands.h"

namespace cli {
namespace {

using camera_defaults::kCommandTimeoutMs;

// Also sizes the read buffer and bounds COUNT and HEXBYTES, so a change here moves all of them
// together.
constexpr uint16_t kMaxTransfer = 64;  // the most the library moves at once
// The only state taken as success. Read and Write start state at 0, so a state that was never
// filled in counts as a refusal.
constexpr uint8_t kI2cOk = 8;

// Bytes 0x0A and 0x1B give "0A 1B"; a count of 0 gives an empty string.
std::string HexLine(const uint8_t *data, std::size_t count) {
  std::string line;
  char pair[4];
  for (std::size_t i = 0; i < count; ++i) {
    std::snprintf(pair, sizeof pair, "%02X", data[i]);
    if (i > 0) line += ' ';
    line += pair;
  }
  return line;
}

// A transfer that the library accepted but the bus refused.
void CheckBusState(const char *operation, uint8_t state) {
  if (state != kI2cOk) throw Failure(std::string(operation) + ": bus state " + ls_geti2cstring(state));
}

// count must not exceed kMaxTransfer, the size of buffer; RunI2c sees to that. It is passed by
// address, so the line printed uses the value the call leaves in it.
int Read(const DeviceChoice &choice, uint8_t address, uint16_t count) {
  CameraSession session(choice);
  uint8_t buffer[kMaxTransfer] = {};
  uint8_t state = 0;
  // Two checks in this order: first whether the library call worked, then whether the bus accepted
  // the transfer.
  Check(ls_readi2c(address, buffer, &count, &state, kCommandTimeoutMs), "I2C READ");
  CheckBusState("I2C READ", state);
  std::cout << HexLine(buffer, count) << '\n';
  return kExitOk;
}

int Write(const DeviceChoice &choice, uint8_t address, const std::vector<uint8_t> &data) {
  CameraSession session(choice);
  uint8_t state = 0;
  // The cast loses nothing, as RunI2c limits data to 64 bytes.
  Check(ls_writei2c(address, data.data(), static_cast<uint16_t>(data.size()), &state, kCommandTimeoutMs),
        "I2C WRITE");
  CheckBusState("I2C WRITE", state);
  std::cout << ResultText("I2C WRITE", 0) << " (" << data.size() << " bytes)\n";
  return kExitOk;
}

}  // namespace

// All arguments are parsed before Read or Write opens the session, so a usage error never touches
// the camera.
int RunI2c(Arguments &args) {
  const DeviceChoice choice = TakeDeviceOptions(args);
  const std::string action = args.TakeWord("'read' or 'write'");
  if (action != "read" && action != "write")
    throw UsageError("unknown i2c action '" + action + "'; choose read or write");
  const auto address = static_cast<uint8_t>(ParseHex(args.TakeWord("ADDR"), 0xFF, "ADDR"));

  if (action == "read") {
    const auto count = static_cast<uint16_t>(ParseInteger(args.TakeWord("COUNT"), 1, kMaxTransfer, "COUNT"));
    args.ExpectEnd();
    return Read(choice, address, count);
  }
  // The bytes may come as one word or several ("0a 1b" unquoted).
  std::string hex = args.TakeWord("HEXBYTES");
  while (!args.Empty()) {
    // The space keeps the words apart: "0a" and "1b" become "0a 1b".
    hex += ' ';
    hex += args.TakeWord("HEXBYTES");
  }
  const std::vector<uint8_t> data = ParseHexBytes(hex, "HEXBYTES");
  if (data.size() > kMaxTransfer)
    throw UsageError("HEXBYTES holds " + std::to_string(data.size()) + " bytes; at most " +
                     std::to_string(kMaxTransfer) + " go in one write");
  return Write(choice, address, data);
}

}  // namespace cli

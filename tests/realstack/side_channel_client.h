// The guest's end of the line to the camera model (a serial port of the
// virtual machine): one command line out, one reply line back. Each camera
// has a port of its own; the bench camera's is /dev/ttyS1
// (REALSTACK_SIDE_CHANNEL to change).
#pragma once

#include <string>

namespace realstack {

// Sends one command; returns the reply's values after "ok", or aborts the
// test program with the server's reason: a broken side channel makes every
// later check meaningless.
std::string command(const std::string &line);
// The same, but returns false instead of aborting on an "err" reply.
bool try_command(const std::string &line, std::string &reply);
// The same on the side channel of the camera at serial port `port_path`.
std::string command_at(const std::string &port_path, const std::string &line);
bool try_command_at(const std::string &port_path, const std::string &line, std::string &reply);

}  // namespace realstack

/*
 * Sends a command line over a serial port and blocks for the one-line answer. The command
 * functions all end in try_command_at, which fetches the path's shared Port, runs one exchange and
 * tells success from refusal. A missing answer aborts the program in every variant; a refusal does
 * so only through command and command_at.
 */
#include "side_channel_client.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>

namespace realstack {
namespace {

constexpr int kReplyTimeoutMs = 10000;

class Port {
 public:
  explicit Port(const std::string &path) {
    fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd_ < 0) return;
    termios t{};
    if (tcgetattr(fd_, &t) == 0) {
      // Without raw mode the terminal layer could echo replies back or alter their line ends.
      cfmakeraw(&t);
      cfsetispeed(&t, B115200);
      cfsetospeed(&t, B115200);
      tcsetattr(fd_, TCSANOW, &t);
    }
  }
  ~Port() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool exchange(const std::string &line, std::string &reply) {
    // Held from the first byte written to the end of the reply, so threads sharing a port cannot
    // read each other's answers.
    std::lock_guard lock(mutex_);
    if (fd_ < 0) return false;
    std::string out = line;
    out.push_back('\n');
    size_t done = 0;
    while (done < out.size()) {
      ssize_t n = ::write(fd_, out.data() + done, out.size() - done);
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    reply.clear();
    for (;;) {
      pollfd p{fd_, POLLIN, 0};
      // The limit applies to each wait for a byte, not to the whole reply.
      if (::poll(&p, 1, kReplyTimeoutMs) <= 0) return false;
      char c;
      if (::read(fd_, &c, 1) != 1) return false;
      if (c == '\n') return true;
      if (c != '\r') reply.push_back(c);
    }
  }

 private:
  int fd_ = -1;
  std::mutex mutex_;
};

Port &port(const std::string &path) {
  static std::mutex mutex;
  static std::map<std::string, std::unique_ptr<Port>> ports;
  std::lock_guard lock(mutex);
  // A new path yields a null entry, filled once; entries are never erased, so the returned
  // reference stays valid.
  std::unique_ptr<Port> &p = ports[path];
  if (!p) p = std::make_unique<Port>(path);
  return *p;
}

std::string default_port() {
  const char *path = std::getenv("REALSTACK_SIDE_CHANNEL");
  return path ? path : "/dev/ttyS1";
}

}  // namespace

bool try_command_at(const std::string &port_path, const std::string &line, std::string &reply) {
  std::string raw;
  if (!port(port_path).exchange(line, raw)) {
    std::fprintf(stderr, "side channel %s: no answer to \"%s\"\n", port_path.c_str(), line.c_str());
    std::abort();
  }
  // "ok 0 1" gives "0 1" and a bare "ok" gives an empty reply; anything else is handed back whole
  // as a refusal.
  if (raw == "ok" || raw.rfind("ok ", 0) == 0) {
    reply = raw.size() > 3 ? raw.substr(3) : std::string();
    return true;
  }
  reply = raw;
  return false;
}

bool try_command(const std::string &line, std::string &reply) {
  return try_command_at(default_port(), line, reply);
}

std::string command_at(const std::string &port_path, const std::string &line) {
  std::string reply;
  if (!try_command_at(port_path, line, reply)) {
    std::fprintf(stderr, "side channel %s: \"%s\" refused: %s\n", port_path.c_str(), line.c_str(),
                 reply.c_str());
    std::abort();
  }
  return reply;
}

std::string command(const std::string &line) { return command_at(default_port(), line); }

}  // namespace realstack

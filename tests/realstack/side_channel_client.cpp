#include "side_channel_client.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace realstack {
namespace {

constexpr int kReplyTimeoutMs = 10000;

class Port {
 public:
  Port() {
    const char *path = std::getenv("REALSTACK_SIDE_CHANNEL");
    fd_ = ::open(path ? path : "/dev/ttyS1", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd_ < 0) return;
    termios t{};
    if (tcgetattr(fd_, &t) == 0) {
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

Port &port() {
  static Port p;
  return p;
}

}  // namespace

bool try_command(const std::string &line, std::string &reply) {
  std::string raw;
  if (!port().exchange(line, raw)) {
    std::fprintf(stderr, "side channel: no answer to \"%s\"\n", line.c_str());
    std::abort();
  }
  if (raw == "ok" || raw.rfind("ok ", 0) == 0) {
    reply = raw.size() > 3 ? raw.substr(3) : std::string();
    return true;
  }
  reply = raw;
  return false;
}

std::string command(const std::string &line) {
  std::string reply;
  if (!try_command(line, reply)) {
    std::fprintf(stderr, "side channel: \"%s\" refused: %s\n", line.c_str(), reply.c_str());
    std::abort();
  }
  return reply;
}

}  // namespace realstack

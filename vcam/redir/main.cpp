// vcam-redir-server: serves the virtual camera to a virtual machine as a real
// USB device over usbredir, and offers the guest tests a side channel to the
// camera model.
//
//   vcam-redir-server [--unplugged] USB_SOCKET CONTROL_SOCKET
//
// Both are Unix socket paths on which the server listens; qemu connects to
// the first with its usb-redir device and to the second with a serial port.
// With --unplugged the camera stays off the guest's bus until the side
// channel plugs it (a second camera that only some tests want). One server
// serves one camera; a guest with two cameras talks to two servers.
// The server ends when the usbredir connection closes, or on SIGTERM/SIGINT.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "camera_slot.h"
#include "redir_device.h"
#include "side_channel.h"
#include "unique_fd.h"
#include "wire_log.h"

using namespace vcam;
using namespace vcam::redir;

namespace {

volatile sig_atomic_t g_stop = 0;
void on_signal(int) { g_stop = 1; }

UniqueFd listen_unix(const std::string &path) {
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (!fd || path.size() >= sizeof addr.sun_path) return {};
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  ::unlink(path.c_str());
  if (::bind(fd.get(), reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || ::listen(fd.get(), 1) != 0)
    return {};
  return fd;
}

UniqueFd accept_nonblocking(int listen_fd) {
  return UniqueFd(::accept4(listen_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
}

// Lines from the guest's serial port; serial lines may carry CR as well.
class ControlConnection {
 public:
  explicit ControlConnection(UniqueFd fd) : fd_(std::move(fd)) {}
  int fd() const { return fd_.get(); }
  bool read_ready(SideChannel &channel) {
    char buf[4096];
    ssize_t n = ::read(fd_.get(), buf, sizeof buf);
    if (n == 0) return false;
    if (n < 0) return errno == EAGAIN || errno == EINTR;
    for (ssize_t i = 0; i < n; ++i) {
      char c = buf[i];
      if (c == '\r') continue;
      if (c != '\n') {
        line_.push_back(c);
        continue;
      }
      if (!line_.empty()) reply(channel.execute(line_));
      line_.clear();
    }
    return true;
  }

 private:
  void reply(const std::string &text) {
    std::string out = text + "\n";
    size_t done = 0;
    while (done < out.size()) {
      ssize_t n = ::write(fd_.get(), out.data() + done, out.size() - done);
      if (n > 0) {
        done += static_cast<size_t>(n);
      } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
        pollfd p{fd_.get(), POLLOUT, 0};
        ::poll(&p, 1, 1000);
      } else {
        return;
      }
    }
  }
  UniqueFd fd_;
  std::string line_;
};

int poll_timeout_ms(std::optional<TimePoint> wake) {
  if (!wake) return 1000;
  auto left = std::chrono::duration_cast<std::chrono::microseconds>(*wake - Clock::now()).count();
  if (left <= 0) return 0;
  return static_cast<int>(std::min<long long>(1000, (left + 999) / 1000));
}

}  // namespace

int main(int argc, char **argv) {
  const bool start_unplugged = argc > 1 && std::strcmp(argv[1], "--unplugged") == 0;
  if (start_unplugged) {
    --argc;
    ++argv;
  }
  if (argc != 3) {
    std::fprintf(stderr, "usage: vcam-redir-server [--unplugged] USB_SOCKET CONTROL_SOCKET\n");
    return 2;
  }
  signal(SIGTERM, on_signal);
  signal(SIGINT, on_signal);
  signal(SIGPIPE, SIG_IGN);

  UniqueFd usb_listen = listen_unix(argv[1]);
  UniqueFd ctl_listen = listen_unix(argv[2]);
  if (!usb_listen || !ctl_listen) {
    std::fprintf(stderr, "vcam-redir: cannot listen on %s / %s: %s\n", argv[1], argv[2],
                 std::strerror(errno));
    return 1;
  }

  CameraSlot slot;
  if (start_unplugged) slot.camera().unplug();
  // A long stream's log stops growing here; the entries kept are the first ones.
  WireLog log(100000, WireLog::WhenFull::kKeepFirst);
  SideChannel channel(slot, log);
  std::unique_ptr<RedirDevice> device;
  std::unique_ptr<ControlConnection> control;
  bool served = false;

  while (!g_stop) {
    std::optional<TimePoint> wake = device ? device->service(Clock::now()) : std::nullopt;
    pollfd fds[4];
    int n = 0;
    fds[n++] = {usb_listen.get(), static_cast<short>(device ? 0 : POLLIN), 0};
    fds[n++] = {ctl_listen.get(), static_cast<short>(control ? 0 : POLLIN), 0};
    fds[n++] = {device ? device->fd() : -1,
                static_cast<short>(POLLIN | (device && device->wants_write() ? POLLOUT : 0)), 0};
    fds[n++] = {control ? control->fd() : -1, POLLIN, 0};
    int r = ::poll(fds, n, poll_timeout_ms(wake));
    if (r < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[0].revents & POLLIN) {
      UniqueFd fd = accept_nonblocking(usb_listen.get());
      if (fd) {
        device = std::make_unique<RedirDevice>(std::move(fd), slot, log);
        channel.attach(device.get());
        served = true;
      }
    }
    if (fds[1].revents & POLLIN) {
      UniqueFd fd = accept_nonblocking(ctl_listen.get());
      if (fd) control = std::make_unique<ControlConnection>(std::move(fd));
    }
    if (device) {
      bool alive = true;
      if (fds[2].revents & (POLLIN | POLLHUP | POLLERR)) alive = device->read_ready();
      if (alive && device->wants_write()) alive = device->write_ready();
      if (!alive) {
        channel.attach(nullptr);
        device.reset();
        if (served) break;  // the virtual machine has gone
      }
    }
    if (control && (fds[3].revents & (POLLIN | POLLHUP | POLLERR))) {
      if (!control->read_ready(channel)) control.reset();
      if (device && device->wants_write()) device->write_ready();
    }
  }
  ::unlink(argv[1]);
  ::unlink(argv[2]);
  return 0;
}

// SPDX-License-Identifier: GPL-3.0-or-later
// ornis64 list --watch in this process, on a virtual bus the test changes
// while it runs: a line for each camera that arrives or leaves, until Ctrl-C.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>
#include <vcam.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <iostream>
#include <string>

#include "tool_main.h"
#include "tool_text.h"

namespace {

// Standard output into a pipe that the test reads line by line while the
// tool runs.
class StdoutPipe {
 public:
  StdoutPipe() {
    std::fflush(stdout);
    saved_ = dup(STDOUT_FILENO);
    EXPECT_EQ(pipe(fds_), 0);
    dup2(fds_[1], STDOUT_FILENO);
  }
  ~StdoutPipe() {
    std::cout.flush();
    std::fflush(stdout);
    dup2(saved_, STDOUT_FILENO);
    close(saved_);
    close(fds_[0]);
    close(fds_[1]);
  }
  // The next line, without its end; "" after `seconds` without one.
  std::string Line(double seconds = 10) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
      if (const auto end = buffer_.find('\n'); end != std::string::npos) {
        std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        // Echoed, since the test's own report goes into the pipe meanwhile.
        std::fprintf(stderr, "stdout: %s\n", line.c_str());
        return line;
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd readable = {fds_[0], POLLIN, 0};
      if (left.count() <= 0 || poll(&readable, 1, static_cast<int>(left.count())) <= 0) return "";
      char chunk[512];
      const ssize_t got = read(fds_[0], chunk, sizeof chunk);
      if (got <= 0) return "";
      buffer_.append(chunk, static_cast<std::size_t>(got));
    }
  }

 private:
  int saved_ = -1;
  int fds_[2] = {-1, -1};
  std::string buffer_;
};

class ListWatchTest : public testing::Test {
 protected:
  void SetUp() override { vcam_reset(); }
  void TearDown() override { vcam_reset(); }
};

TEST_F(ListWatchTest, PrintsEachArrivalAndDepartureUntilInterrupted) {
  vcam_camera_config config = {};
  config.serial = "W-1";
  vcam_add_camera(&config);
  StdoutPipe out;
  auto watching = std::async(std::launch::async, [] { return cli::ToolMain({"list", "--watch"}); });

  // The listing comes after the watch is registered: nothing falls between.
  EXPECT_TRUE(out.Line().starts_with("INDEX"));
  EXPECT_TRUE(Contains(out.Line(), "W-1"));
  config.serial = "W-2";
  const int second = vcam_add_camera(&config);
  EXPECT_EQ(out.Line(), "arrived: W-2 (ornis64 virtual line camera, MCU1 01.02)");
  vcam_unplug(second);
  EXPECT_EQ(out.Line(), "left: W-2");
  config.serial = "W-3";
  const int refused = vcam_add_camera(&config);
  EXPECT_EQ(out.Line(), "arrived: W-3 (ornis64 virtual line camera, MCU1 01.02)");
  vcam_fail_open(refused, -3);  // LIBUSB_ERROR_ACCESS
  vcam_unplug(refused);
  EXPECT_EQ(out.Line(), "left: W-3");
  vcam_plug(refused);
  const std::string arrival = out.Line();
  EXPECT_TRUE(arrival.starts_with("arrived: bus ")) << arrival;
  EXPECT_TRUE(Contains(arrival, ", not accessible: permission denied")) << arrival;

  kill(getpid(), SIGINT);
  ASSERT_EQ(watching.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(watching.get(), 130);
}

}  // namespace

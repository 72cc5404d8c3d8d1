// The watchdog ends the soak when a call outlives its limit and its grace,
// and leaves a call alone that returns in time.
#include "watchdog.h"

#include <gtest/gtest.h>

#include <thread>

namespace soak {
namespace {

using std::chrono::milliseconds;

TEST(Watchdog, LetsACallThatReturnsWithinItsLimitAndGraceGoOn) {
  SoakReport report(7, 1);
  Watchdog watchdog(report);
  const int thread = watchdog.AddThread("A");
  {
    Watchdog::Call call(watchdog, thread, "a quick call", milliseconds(0));
    std::this_thread::sleep_for(milliseconds(200));
  }
  std::this_thread::sleep_for(Watchdog::kGrace + milliseconds(300));
  EXPECT_EQ(report.Failures(), 0);
}

TEST(WatchdogDeathTest, EndsTheSoakWithTheCallAndTheSeedWhenACallHangs) {
  EXPECT_DEATH(
      {
        SoakReport report(7, 1);
        Watchdog watchdog(report);
        const int thread = watchdog.AddThread("B");
        Watchdog::Call call(watchdog, thread, "a call that hangs", milliseconds(100));
        std::this_thread::sleep_for(Watchdog::kGrace + milliseconds(2000));
      },
      "FAIL hang .* seed 7: camera B: a call that hangs has not returned");
}

}  // namespace
}  // namespace soak

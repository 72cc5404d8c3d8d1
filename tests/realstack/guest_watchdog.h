// Runs a call that must not hang on a thread of its own and fails the test
// when it has not returned after a generous bound. This detects a hang; it
// is no measure of speed (the figure is printed, never compared).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>

namespace realstack {

template <typename Call>
auto must_return(const char *what, Call call, std::chrono::seconds bound = std::chrono::seconds(20)) {
  const auto start = std::chrono::steady_clock::now();
  auto result = std::async(std::launch::async, call);
  if (result.wait_for(bound) != std::future_status::ready) {
    std::fprintf(stderr, "%s did not return within %lld s\n", what, static_cast<long long>(bound.count()));
    std::fflush(stderr);
    std::_Exit(1);  // the call still runs on its thread: nothing sound is left to test
  }
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  std::printf("[ measure  ] %s returned after %.1f ms\n", what, ms);
  return result.get();
}

}  // namespace realstack

/*
 * Reads the arguments left to right, so a repeated option keeps its last value; the first bad one
 * ends the parse, with earlier values already stored.
 */
#include "soak_options.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace soak {

bool ParseOptions(int argc, char **argv, SoakOptions &options) {
  options.seed =
      static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch().count()) % 1000000007u;
  for (int i = 1; i < argc; ++i) {
    // False for the last argument, so an option without its value ends in the usage message.
    const bool has_value = i + 1 < argc;
    char *end = nullptr;
    if (std::strcmp(argv[i], "--minutes") == 0 && has_value) {
      options.minutes = std::strtod(argv[++i], &end);
      // The negated test also refuses NaN, which compares false with 0.
      if (*end != '\0' || !(options.minutes > 0)) {
        std::fprintf(stderr, "soak: --minutes takes a number above 0\n");
        return false;
      }
    } else if (std::strcmp(argv[i], "--seed") == 0 && has_value) {
      options.seed = std::strtoull(argv[++i], &end, 10);
      if (*end != '\0') {
        std::fprintf(stderr, "soak: --seed takes a whole number\n");
        return false;
      }
    } else {
      std::fprintf(stderr, "usage: %s [--minutes N] [--seed S]\n", argv[0]);
      return false;
    }
  }
  return true;
}

}  // namespace soak

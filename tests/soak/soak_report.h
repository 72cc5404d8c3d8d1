// What the soak tells: the numbered events each camera went through, and
// its failures. The first failure is printed at once with the seed and the
// camera's latest events, so that a run can be replayed from the seed.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

namespace soak {

class SoakReport {
 public:
  explicit SoakReport(uint64_t seed, double minutes);

  // Seconds since the soak began.
  double Elapsed() const;

  // A camera's next event, numbered per camera from 1; returns its number.
  int Event(const std::string &camera, const std::string &what);
  // Something the camera did that is not a fault (a reopen after one, a
  // report the library gave): kept with the events, not counted.
  void Note(const std::string &camera, const std::string &what);
  // A failure: a silent gap, a torn or out-of-order frame, a call that
  // failed where it may not, a leak. The first one is printed with the seed
  // and the camera's latest events; all are counted.
  void Fail(const std::string &camera, const std::string &what);

  int Faults() const;
  int Failures() const;
  const std::string &FirstFailure() const { return first_failure_; }
  // The camera's latest events, one a line, for a failure or a hang.
  std::string LatestEvents(const std::string &camera) const;
  uint64_t Seed() const { return seed_; }
  std::string ReplayCommand() const;

 private:
  struct Entry {
    std::string camera;
    double at = 0;
    int number = 0;  // 0 for a note
    std::string what;
  };
  static constexpr size_t kKept = 400;

  const uint64_t seed_;
  const double minutes_;
  const int64_t start_ns_;
  mutable std::mutex mutex_;
  std::deque<Entry> latest_;
  int faults_ = 0;
  int failures_ = 0;
  std::string first_failure_;
  std::deque<std::pair<std::string, int>> event_numbers_;
};

}  // namespace soak

/*
 * Collects events, notes and failures from several threads under one mutex, in a single bounded
 * log shared by the cameras. The first failure prints that log filtered to its camera, and later
 * ones print one line each. Methods that take the mutex must not call each other while they hold
 * it, since it is not recursive; Elapsed reads only a constant start time and needs no lock.
 */
#include "soak_report.h"

#include <cstdio>
#include <ctime>
#include <sstream>

namespace soak {
namespace {

int64_t MonotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

}  // namespace

SoakReport::SoakReport(uint64_t seed, double minutes)
    : seed_(seed), minutes_(minutes), start_ns_(MonotonicNs()) {}

double SoakReport::Elapsed() const { return static_cast<double>(MonotonicNs() - start_ns_) / 1e9; }

int SoakReport::Event(const std::string &camera, const std::string &what) {
  std::lock_guard<std::mutex> lock(mutex_);
  int number = 1;
  bool found = false;
  for (auto &[name, count] : event_numbers_) {
    if (name != camera) continue;
    number = ++count;
    found = true;
  }
  // The first event is stored as 1 and returns 1, so the next one increments to 2.
  if (!found) event_numbers_.emplace_back(camera, 1);
  ++faults_;
  latest_.push_back({camera, Elapsed(), number, what});
  // The oldest entry goes whichever camera it belongs to; numbering is unaffected, as the counts
  // are held apart from the log.
  if (latest_.size() > kKept) latest_.pop_front();
  return number;
}

void SoakReport::Note(const std::string &camera, const std::string &what) {
  std::lock_guard<std::mutex> lock(mutex_);
  latest_.push_back({camera, Elapsed(), 0, what});
  if (latest_.size() > kKept) latest_.pop_front();
}

std::string SoakReport::LatestEvents(const std::string &camera) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::ostringstream out;
  int shown = 0;
  // Entries of other cameras are skipped without using up the 30.
  for (auto it = latest_.rbegin(); it != latest_.rend() && shown < 30; ++it) {
    if (it->camera != camera) continue;
    char line[64];
    std::snprintf(line, sizeof line, "  %9.3f s ", it->at);
    out << line << (it->number > 0 ? "event #" + std::to_string(it->number) + " " : "") << it->what << '\n';
    ++shown;
  }
  return out.str();
}

std::string SoakReport::ReplayCommand() const {
  std::ostringstream out;
  out << "scripts/soak.sh --seed " << seed_ << " --minutes " << minutes_;
  return out.str();
}

void SoakReport::Fail(const std::string &camera, const std::string &what) {
  bool first = false;
  {
    // Deciding under the lock makes exactly one caller the first. The scope must end before
    // LatestEvents below, which locks the same mutex and would deadlock.
    std::lock_guard<std::mutex> lock(mutex_);
    first = ++failures_ == 1;
    if (first) first_failure_ = "camera " + camera + ": " + what;
  }
  if (!first) {
    std::fprintf(stderr, "soak: also failed: camera %s: %s\n", camera.c_str(), what.c_str());
    return;
  }
  std::fprintf(stderr,
               "soak: FAIL at %.3f s, seed %llu: camera %s: %s\n"
               "soak: the camera's latest events (newest first):\n%s"
               "soak: replay with %s\n",
               Elapsed(), static_cast<unsigned long long>(seed_), camera.c_str(), what.c_str(),
               LatestEvents(camera).c_str(), ReplayCommand().c_str());
}

int SoakReport::Faults() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return faults_;
}

int SoakReport::Failures() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return failures_;
}

}  // namespace soak

/*
 * Accounts for each jump in a camera's frame numbers by matching it with what the library or the
 * driver reported. Frame opens a gap and tests it against a flag, an unplug and the remembered
 * discards and drop reports; what stays uncovered waits in pending_ for a later report. A gap that
 * is resolved before it is fully covered is reported as a silent loss. Ranges are half-open
 * throughout, and PoweredOn must follow a replug because the numbering starts over.
 */
#include "loss_ledger.h"

#include <algorithm>
#include <cstring>
#include <sstream>

namespace soak {
namespace {

// Reports and discards older than this many are forgotten: a gap is seen
// long before so many further ones are made.
constexpr size_t kKept = 64;

template <typename T>
void Keep(std::vector<T> &list, const T &item) {
  list.push_back(item);
  if (list.size() > kKept) list.erase(list.begin());
}

}  // namespace

// The first four bytes hold the number, and each later byte must be the low byte of number plus
// position: in frame 300, byte 4 is 304 - 256 = 48. The length must be at least 4. seq is filled
// in even on failure, for the torn-frame report.
bool ReadTestFrame(const uint8_t *frame, size_t length, uint32_t &seq) {
  std::memcpy(&seq, frame, sizeof seq);
  for (size_t i = 4; i < length; ++i)
    if (frame[i] != static_cast<uint8_t>(seq + i)) return false;
  return true;
}

LossLedger::LossLedger(std::string camera, SoakReport &report)
    : camera_(std::move(camera)), report_(report) {}

// Cuts [from, to) out of the missing ranges and tells whether anything was cut. Covering [12, 15)
// in a gap of [10, 20) leaves [10, 12) and [15, 20).
bool LossLedger::Cover(Gap &gap, uint64_t from, uint64_t to) {
  bool covered = false;
  std::vector<Range> left;
  for (const Range &range : gap.missing) {
    if (to <= range.from || from >= range.to) {
      left.push_back(range);
      continue;
    }
    covered = true;
    if (range.from < from) left.push_back({range.from, from});
    if (to < range.to) left.push_back({to, range.to});
  }
  gap.missing = std::move(left);
  return covered;
}

// The reason is matched by its text, so a new or reworded one is counted as a discard.
void LossLedger::Settle(Gap &gap, const char *why) {
  if (std::strcmp(why, "flag") == 0)
    ++totals_.flagged;
  else if (std::strcmp(why, "camera drop report") == 0)
    ++totals_.camera_drops;
  else if (std::strcmp(why, "unplug") == 0)
    ++totals_.unplugged;
  else
    ++totals_.discarded;
  gap.covered_by = why;
}

bool LossLedger::Frame(uint32_t seq32, bool flagged) {
  ++totals_.frames;
  const uint64_t seq = seq32;
  if (seq < fresh_from_) {
    report_.Fail(camera_, "stale frame " + std::to_string(seq) +
                              " delivered after a call that discarded every frame before " +
                              std::to_string(fresh_from_));
    return false;
  }
  if (have_last_ && seq <= last_) {
    report_.Fail(camera_, "frame " + std::to_string(seq) + " delivered after frame " + std::to_string(last_) +
                              " (duplicate or out of order)");
    return false;
  }
  if (have_last_ && seq > last_ + 1) {
    Gap gap;
    gap.before = last_;
    gap.after = seq;
    gap.delivered_before = delivered_in_cycle_;
    // Frame 9 after frame 5 gives [6, 9), three missing frames.
    gap.missing.push_back({last_ + 1, seq});
    gap.seen = Clock::now();
    ++totals_.gaps;
    totals_.missing += seq - last_ - 1;
    const char *why = nullptr;
    if (flagged) {
      gap.missing.clear();
      why = "flag";
    }
    if (unplugged_ && !gap.missing.empty()) {
      gap.missing.clear();
      why = "unplug";
    }
    for (const DiscardMark &mark : discards_) {
      // A discard that emptied the camera applies by frame number. Any other applies only while no
      // frame has been accepted since it was noted, which the delivery counts show.
      const bool spans = mark.discard.empties_camera ? seq >= mark.discard.produced_before
                                                     : gap.delivered_before <= mark.delivered_at;
      // Covers from 0 up to produced_after, so frames produced later stay missing: with 104 there,
      // a gap of [96, 106) keeps [104, 106).
      if (spans && Cover(gap, 0, mark.discard.produced_after)) why = "discard";
    }
    for (const Reach &reach : drop_reports_)
      if (Cover(gap, reach.from, reach.to)) why = "camera drop report";
    // why is set here: the range began non-empty, so something above must have covered it.
    if (gap.missing.empty())
      Settle(gap, why);
    else
      pending_.push_back(std::move(gap));
  } else if (flagged) {
    // A flag without a gap: the library may mark loss it cannot place
    // exactly (a ring that was full); over-reporting is no fault.
  }
  have_last_ = true;
  last_ = seq;
  ++delivered_in_cycle_;
  return true;
}

// last_ is left alone, so the number of a torn frame can later turn up as missing too.
void LossLedger::TornFrame(uint32_t seq_field, const std::string &how) {
  ++totals_.frames;
  report_.Fail(camera_, "torn frame (first word " + std::to_string(seq_field) + "): " + how);
}

// Stores the delivery count with the discard for the test in Frame. Gaps already pending are not
// matched against it.
void LossLedger::Discarded(const Discard &discard) { Keep(discards_, {discard, delivered_in_cycle_}); }

// Works both ways: kept for gaps seen later, and cut out of those already pending, which stay
// pending with whatever remains.
void LossLedger::CameraDropReport(uint64_t from, uint64_t to) {
  Keep(drop_reports_, {from, to});
  std::vector<Gap> left;
  for (Gap &gap : pending_) {
    Cover(gap, from, to);
    if (gap.missing.empty())
      Settle(gap, "camera drop report");
    else
      left.push_back(std::move(gap));
  }
  pending_ = std::move(left);
}

void LossLedger::Unplugged() {
  unplugged_ = true;
  for (Gap &gap : pending_) Settle(gap, "unplug");
  pending_.clear();
}

void LossLedger::PoweredOn() {
  have_last_ = false;
  delivered_in_cycle_ = 0;
  fresh_from_ = 0;
  unplugged_ = false;
  discards_.clear();
  drop_reports_.clear();
  for (const Gap &gap : pending_) Silent(gap, "the camera was power-cycled");
  pending_.clear();
}

void LossLedger::Silent(const Gap &gap, const char *moment) {
  ++totals_.silent;
  std::ostringstream what;
  what << "silent gap: frames";
  // Printed with inclusive ends: [6, 9) reads 6..8, and [6, 7) just 6.
  for (const Range &range : gap.missing)
    what << ' ' << range.from << (range.to - range.from > 1 ? ".." + std::to_string(range.to - 1) : "");
  what << " missing between frames " << gap.before << " and " << gap.after << ", no report covers them ("
       << moment << "); the latest reports:";
  for (const DiscardMark &mark : discards_)
    what << " discard [" << mark.discard.produced_before << ", " << mark.discard.produced_after << ")";
  for (const Reach &reach : drop_reports_) what << " drop report [" << reach.from << ", " << reach.to << ")";
  report_.Fail(camera_, what.str());
}

void LossLedger::Resolve(const char *moment) { ResolveSeenBefore(Clock::time_point::max(), moment); }

// Gaps seen at or after the cutoff stay pending, so a late report can still cover them.
void LossLedger::ResolveSeenBefore(Clock::time_point cutoff, const char *moment) {
  std::vector<Gap> left;
  for (Gap &gap : pending_) {
    if (gap.seen < cutoff)
      Silent(gap, moment);
    else
      left.push_back(std::move(gap));
  }
  pending_ = std::move(left);
}

}  // namespace soak

// LossLedger: the frames one camera delivered, checked as they come, and
// every gap in their sequence numbers held against the reports that cover
// it. A frame must be whole (all its bytes agree with one stream-test
// number) and numbered above the one before it in the same power cycle of
// the camera. A gap's missing frames are covered only by a report whose
// reach includes them (see docs/testing-tiers.md, "The soak"):
//  - a loss flag on the frame after the gap (the whole gap);
//  - the camera's report of dropped frames, which reaches the frames
//    produced since its drop flag was last cleared and before the report;
//  - the library's report that the camera is gone (every gap of that power
//    cycle of the camera);
//  - a discard the soak asked for itself (a close, a start, a settings
//    change, a FIFO reset): the frames produced before it ended, for a gap
//    that spans it.
// A gap that is still not covered when the soak looks (resolve) is silent.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "soak_report.h"

namespace soak {

// A frame of the camera's stream test mode: a little-endian sequence number
// in the first four bytes, then byte i = (seq + i) & 0xFF. False when any
// byte disagrees, as in a frame torn from two or shifted.
bool ReadTestFrame(const uint8_t *frame, size_t length, uint32_t &seq);

class LossLedger {
 public:
  using Clock = std::chrono::steady_clock;

  // A discard the soak asked for. Counts are the camera's frames produced
  // (vcam_frames_produced) before the call began and after it ended.
  struct Discard {
    uint64_t produced_before = 0;
    uint64_t produced_after = 0;
    // It empties the camera's buffer: a frame after the gap is one produced
    // after the call began.
    bool empties_camera = false;
  };

  struct Totals {
    uint64_t frames = 0;
    uint64_t gaps = 0;
    uint64_t missing = 0;  // frames in all gaps
    uint64_t flagged = 0;  // gaps covered by a loss flag
    uint64_t camera_drops = 0;
    uint64_t unplugged = 0;
    uint64_t discarded = 0;
    uint64_t silent = 0;
  };

  LossLedger(std::string camera, SoakReport &report);

  // A whole frame numbered `seq`; `flagged`: the library marked frames lost
  // before it. Returns false when the frame failed a check.
  bool Frame(uint32_t seq, bool flagged);
  // Bytes of a frame that are not one stream-test frame.
  void TornFrame(uint32_t seq_field, const std::string &how);

  // After the discard's call has returned.
  void Discarded(const Discard &discard);
  // Frames numbered below `produced` must not come any more (a start or a
  // settings change of a handle).
  void ExpectFreshFrom(uint64_t produced) { fresh_from_ = produced; }
  // The camera reported dropped frames: it reaches those produced in [from, to).
  void CameraDropReport(uint64_t from, uint64_t to);
  // The library reported the camera gone.
  void Unplugged();
  // The camera came back: its numbering starts again at 0.
  void PoweredOn();

  // Gaps not covered by now are silent: all of them, or those seen before
  // `cutoff`.
  void Resolve(const char *moment);
  void ResolveSeenBefore(Clock::time_point cutoff, const char *moment);

  const Totals &totals() const { return totals_; }
  size_t Pending() const { return pending_.size(); }

 private:
  struct Range {
    uint64_t from, to;  // missing frames [from, to)
  };
  struct Gap {
    uint64_t before = 0, after = 0;  // the frames delivered around it
    uint64_t delivered_before = 0;   // frames delivered before it (the index of `before` + 1)
    std::vector<Range> missing;
    Clock::time_point seen;
    const char *covered_by = nullptr;  // the last report that covered a part
  };
  struct DiscardMark {
    Discard discard;
    uint64_t delivered_at = 0;  // frames delivered before the call
  };
  struct Reach {
    uint64_t from, to;
  };

  // Cuts [from, to) out of the gap's missing frames; true when it covered some.
  static bool Cover(Gap &gap, uint64_t from, uint64_t to);
  void Settle(Gap &gap, const char *why);
  void Silent(const Gap &gap, const char *moment);

  const std::string camera_;
  SoakReport &report_;
  Totals totals_;
  bool have_last_ = false;
  uint64_t last_ = 0;
  uint64_t delivered_in_cycle_ = 0;
  uint64_t fresh_from_ = 0;
  bool unplugged_ = false;
  std::vector<DiscardMark> discards_;
  std::vector<Reach> drop_reports_;
  std::vector<Gap> pending_;
};

}  // namespace soak

// The soak's judge: which reports cover a gap, and which leave it silent.
#include "loss_ledger.h"

#include <gtest/gtest.h>

#include <vector>

namespace soak {
namespace {

class LossLedgerTest : public ::testing::Test {
 protected:
  SoakReport report_{1, 1};
  LossLedger ledger_{"T", report_};

  void Deliver(std::initializer_list<uint32_t> numbers, bool flagged = false) {
    for (uint32_t n : numbers) ledger_.Frame(n, flagged);
  }
};

TEST(ReadTestFrame, AcceptsOneNumberedFrameAndRefusesATornOne) {
  std::vector<uint8_t> frame(64);
  const uint32_t number = 0x01020304;
  for (size_t i = 0; i < frame.size(); ++i)
    frame[i] = i < 4 ? uint8_t(number >> (8 * i)) : uint8_t(number + i);
  uint32_t seq = 0;
  EXPECT_TRUE(ReadTestFrame(frame.data(), frame.size(), seq));
  EXPECT_EQ(seq, number);
  // The second half from the next frame, as a transfer that began mid-frame gives.
  for (size_t i = 32; i < frame.size(); ++i) frame[i] = uint8_t(number + 1 + i);
  EXPECT_FALSE(ReadTestFrame(frame.data(), frame.size(), seq));
}

TEST_F(LossLedgerTest, AGapWithoutAReportIsSilent) {
  Deliver({0, 1, 2, 5, 6});
  EXPECT_EQ(ledger_.Pending(), 1u);
  ledger_.Resolve("test");
  EXPECT_EQ(ledger_.totals().silent, 1u);
  EXPECT_EQ(report_.Failures(), 1);
}

TEST_F(LossLedgerTest, AFlagOnTheFrameAfterTheGapCoversIt) {
  Deliver({0, 1});
  ledger_.Frame(4, true);
  ledger_.Resolve("test");
  EXPECT_EQ(ledger_.totals().flagged, 1u);
  EXPECT_EQ(report_.Failures(), 0);
}

TEST_F(LossLedgerTest, AFlagBeforeTheGapDoesNotCoverIt) {
  Deliver({0});
  ledger_.Frame(1, true);
  Deliver({4});
  ledger_.Resolve("test");
  EXPECT_EQ(ledger_.totals().silent, 1u);
}

TEST_F(LossLedgerTest, ACameraDropReportCoversOnlyTheFramesItReaches) {
  Deliver({0, 1, 5});              // 2..4 missing
  ledger_.CameraDropReport(0, 4);  // made before frame 4 was
  EXPECT_EQ(ledger_.Pending(), 1u);
  ledger_.CameraDropReport(4, 10);
  EXPECT_EQ(ledger_.Pending(), 0u);
  // A report made before a later gap's frames reaches none of them.
  Deliver({6, 12});
  ledger_.Resolve("test");
  EXPECT_EQ(ledger_.totals().camera_drops, 1u);
  EXPECT_EQ(ledger_.totals().silent, 1u);
}

TEST_F(LossLedgerTest, ADiscardCoversAGapAcrossItOnly) {
  Deliver({0, 1, 2});
  // The call began when 5 frames had been made and ended at 7.
  ledger_.Discarded({5, 7, true});
  Deliver({8});  // 3..7 missing: 3..6 discarded, 7 made after the call
  EXPECT_EQ(ledger_.Pending(), 1u);
  ledger_.Resolve("test");
  EXPECT_EQ(ledger_.totals().silent, 1u);

  // A gap among frames made before the call is not the call's.
  LossLedger ledger("U", report_);
  ledger.Frame(0, false);
  ledger.Discarded({10, 12, true});
  ledger.Frame(3, false);
  EXPECT_EQ(ledger.Pending(), 1u);
}

TEST_F(LossLedgerTest, AnUnplugCoversEveryGapOfThatPowerCycle) {
  Deliver({0, 3});
  ledger_.Unplugged();
  Deliver({7});
  ledger_.PoweredOn();
  Deliver({0, 1});
  ledger_.Resolve("test");
  EXPECT_EQ(ledger_.totals().unplugged, 2u);
  EXPECT_EQ(report_.Failures(), 0);
}

TEST_F(LossLedgerTest, OutOfOrderDuplicateAndStaleFramesFail) {
  Deliver({0, 1, 1});
  EXPECT_EQ(report_.Failures(), 1);
  Deliver({0});
  EXPECT_EQ(report_.Failures(), 2);
  ledger_.ExpectFreshFrom(10);
  Deliver({9});
  EXPECT_EQ(report_.Failures(), 3);
}

}  // namespace
}  // namespace soak

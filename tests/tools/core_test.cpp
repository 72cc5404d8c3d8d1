// SPDX-License-Identifier: LGPL-2.1-or-later
// The tool's conversions and parsers: the figures people read and the text
// they type.
#include <gtest/gtest.h>

#include <sstream>

#include "arguments.h"
#include "camera_values.h"
#include "cli_errors.h"
#include "correction_choice.h"
#include "frame_averager.h"
#include "frame_formats.h"
#include "grab_options.h"
#include "stream_counts.h"
#include "stream_loss.h"

namespace {

TEST(CameraValuesTest, GainAndOffsetReadAsInTheWindowProgram) {
  // The labels follow 6 / (1 + 5 (63 - code) / 63): code 42 gives 6 / (1 + 105 / 63) = 2.25. The
  // steps are therefore uneven, from 1 at code 0 to 6 at code 63.
  const std::vector<std::pair<uint16_t, std::string>> gains = {{0, "1.0000 V/V"},  {10, "1.1524 V/V"},
                                                               {32, "1.7339 V/V"}, {42, "2.2500 V/V"},
                                                               {62, "5.5588 V/V"}, {63, "6.0000 V/V"}};
  for (const auto &[code, label] : gains) EXPECT_EQ(cli::GainLabel(code), label) << code;

  struct Offset {
    int steps;
    // Sign and magnitude, not two's complement: bit 8 is the sign and the low byte the size, so -1
    // is 0x0101 and -255 is 0x01FF.
    uint16_t word;
    const char *label;
  };
  // A step is 1.2 mV, but the label stops at 300 mV either way: 251 steps would be 301.2 and -255
  // would be -306.0. Only the label is limited; the word keeps all the steps, so the conversion
  // back is exact.
  for (const Offset &o :
       {Offset{-255, 0x01FF, "-300.0 mV"}, Offset{-1, 0x0101, "-1.2 mV"}, Offset{0, 0x0000, "0.0 mV"},
        Offset{1, 0x0001, "1.2 mV"}, Offset{250, 0x00FA, "300.0 mV"}, Offset{251, 0x00FB, "300.0 mV"}}) {
    EXPECT_EQ(cli::OffsetWord(o.steps), o.word) << o.steps;
    EXPECT_EQ(cli::OffsetSteps(o.word), o.steps) << o.steps;
    EXPECT_EQ(cli::OffsetLabel(o.steps), o.label) << o.steps;
  }
  EXPECT_EQ(cli::OffsetSteps(0xFE05), 5);  // bits 9-15 are ignored
}

TEST(CameraValuesTest, SizesVersionsAndNames) {
  // A unit is left only once its limit is exceeded, so 1024 is still in bytes. A KB is 1024 bytes,
  // but an MB is 1000 KB and a GB 1000 MB: 2147483647 / 1024000000 is 2.10, where powers of 1024
  // would give 2.00.
  const std::vector<std::pair<int64_t, std::string>> sizes = {
      {0, "0 Bytes"},       {1024, "1024 Bytes"},    {1025, "1.00 KB"}, {1024000, "1000.00 KB"},
      {1024001, "1.00 MB"}, {2147483647, "2.10 GB"}, {-5, "-5 Bytes"}};
  for (const auto &[size, text] : sizes) EXPECT_EQ(cli::FormatSize(size), text) << size;

  // The high byte comes first, and both are written as two hexadecimal digits.
  EXPECT_EQ(cli::VersionText(0x0101), "01.01");
  EXPECT_EQ(cli::VersionText(0x1A05), "1A.05");
  EXPECT_EQ(cli::ParseMode("trigger"), 1);
  EXPECT_EQ(cli::ParseMode("2"), 2);
  EXPECT_FALSE(cli::ParseMode("3"));
  EXPECT_EQ(cli::ParseFullScale("4V"), 0x0080);
  EXPECT_EQ(cli::ParseFullScale("2"), 0x0000);
  EXPECT_FALSE(cli::ParseFullScale("3"));
}

TEST(ArgumentsTest, NumbersAndHexBytes) {
  EXPECT_EQ(cli::ParseInteger("-255", -255, 255, "x"), -255);
  // 256 is one past the inclusive limit, "12a" has text after a valid number, and the last is too
  // large for 64 bits. Each has to arrive as a UsageError, not as an exception of the standard
  // library.
  for (const char *bad : {"", "256", "1.5", "12a", "99999999999999999999"})
    EXPECT_THROW(cli::ParseInteger(bad, -255, 255, "x"), cli::UsageError) << bad;

  EXPECT_EQ(cli::ParseHex("0xA0", 0xFF, "a"), 0xA0u);
  EXPECT_EQ(cli::ParseHex("a0", 0xFF, "a"), 0xA0u);
  // A prefix without digits is no number, and "100" is 256, one above the limit of 0xFF.
  for (const char *bad : {"", "0x", "100", "g1", "-1"})
    EXPECT_THROW(cli::ParseHex(bad, 0xFF, "a"), cli::UsageError) << bad;

  using Bytes = std::vector<uint8_t>;
  EXPECT_EQ(cli::ParseHexBytes("0A1b", "h"), (Bytes{0x0A, 0x1B}));
  EXPECT_EQ(cli::ParseHexBytes("0a 1b:ff,00", "h"), (Bytes{0x0A, 0x1B, 0xFF, 0x00}));
  // Separators may stand between whole bytes but not inside one, so "0 a" is refused, as are an
  // odd number of digits and text with no byte in it.
  for (const char *bad : {"", "1", "0a1", "0 a", "zz", "  "})
    EXPECT_THROW(cli::ParseHexBytes(bad, "h"), cli::UsageError) << bad;
}

TEST(ArgumentsTest, OptionsTakeTheirValueAfterASpaceOrAnEqualsSign) {
  // The calls consume the words in order, so each TakeValue() must follow the TakeOption() it
  // belongs to. At the end "rest" is no option but is still unread, which is why ExpectEnd()
  // throws.
  cli::Arguments args({"--gain=10", "--offset", "-5", "-n", "3", "rest"});
  EXPECT_EQ(args.TakeOption(), "--gain");
  EXPECT_EQ(args.TakeValue("--gain"), "10");
  EXPECT_EQ(args.TakeOption(), "--offset");
  EXPECT_EQ(args.TakeValue("--offset"), "-5");  // a negative number is a value
  EXPECT_TRUE(args.AtOption());
  EXPECT_EQ(args.TakeOption(), "-n");
  EXPECT_EQ(args.TakeValue("-n"), "3");
  EXPECT_FALSE(args.AtOption());
  EXPECT_THROW(args.ExpectEnd(), cli::UsageError);
}

// Packs each value with the low byte first, as the averager and the raw output use it: 812, which
// is 0x032C, becomes 2C 03.
std::vector<uint8_t> Frame(std::initializer_list<uint16_t> values) {
  std::vector<uint8_t> bytes;
  for (uint16_t v : values) {
    bytes.push_back(static_cast<uint8_t>(v & 0xFF));
    bytes.push_back(static_cast<uint8_t>(v >> 8));
  }
  return bytes;
}

TEST(FrameAveragerTest, MeansOfGroupsWithoutAShortLastGroup) {
  // Two values per row and two frames per mean. 100 and 201 give 150.5, and two full-scale values
  // add up to 131070, more than 16 bits hold, so the sum has to be kept wider than the samples.
  cli::FrameAverager averager(2, 2);
  EXPECT_FALSE(averager.Add(Frame({100, 0xFFFF})));
  ASSERT_TRUE(averager.Add(Frame({201, 0xFFFF})));
  EXPECT_EQ(std::vector<double>(averager.Row().begin(), averager.Row().end()),
            (std::vector<double>{150.5, 65535}));
  EXPECT_FALSE(averager.Add(Frame({7, 1, 99})));  // a longer frame: the extra value is dropped
  EXPECT_EQ(averager.Rows(), 1u);
  EXPECT_EQ(averager.LeftOver(), 1u);

  cli::FrameAverager single(3, 1);
  ASSERT_TRUE(single.Add(Frame({5, 6})));  // a shorter frame: the missing value is 0
  EXPECT_EQ(std::vector<double>(single.Row().begin(), single.Row().end()), (std::vector<double>{5, 6, 0}));
  EXPECT_EQ(single.LeftOver(), 0u);
}

TEST(FrameFormatsTest, CsvRowsAndRawWords) {
  EXPECT_EQ(cli::CsvHeader(3, false), "frame,pixel_0,pixel_1,pixel_2\n");
  EXPECT_EQ(cli::CsvHeader(1, true), "average,pixel_0\n");
  std::string csv;
  const std::vector<double> frame = {0, 65535, 812};
  cli::AppendCsvRow(csv, 1, frame, false);
  const std::vector<double> mean = {150.5, 0.125, 65535};
  cli::AppendCsvRow(csv, 12, mean, true);
  // Counts are written whole and means with two decimals. 0.125 is an exact tie and comes out as
  // 0.12, while the raw row below takes 150.5 up to 151.
  EXPECT_EQ(csv, "1,0,65535,812\n12,150.50,0.12,65535.00\n");

  std::string raw;
  cli::AppendRawRow(raw, mean);  // means rounded to whole counts
  const auto expected = Frame({151, 0, 0xFFFF});
  EXPECT_EQ(raw, std::string(expected.begin(), expected.end()));
}

// The library's marks and counters decide; nothing is guessed from timing.
TEST(StreamLossTest, MarksAndDropCountersMakeTheReport) {
  struct Case {
    std::vector<std::pair<std::size_t, uint32_t>> frames;  // number, record flags
    ornis64_stream_stats counts;
    std::string report;
  };
  // The base of the other cases: each copy raises only the counters that its case is about.
  ornis64_stream_stats clean{};
  clean.frames_delivered = 10;
  clean.transfers_completed = 10;
  ornis64_stream_stats dropped = clean;
  dropped.camera_drops = 1;
  dropped.transfers_short = 2;
  ornis64_stream_stats discardedOnly = clean;
  discardedOnly.frames_discarded = 4;  // thrown away at a start: no loss
  ornis64_stream_stats ringFull = clean;
  ringFull.ring_full = 1;
  const std::vector<Case> cases = {
      {{{1, 0}, {2, 0}}, clean, ""},
      {{{1, 0}, {2, ORNIS64_FRAME_LOSS_BEFORE}},
       clean,
       "the library marked frame 2 as coming after lost frames"},
      {{{3, ORNIS64_FRAME_LOSS_BEFORE}, {9, ORNIS64_FRAME_LOSS_BEFORE}},
       clean,
       "the library marked 2 frames as coming after lost frames, the first frame 3"},
      {{{1, 0}},
       dropped,
       "the camera dropped frames that its buffer could not hold; the library dropped 2 transfers"},
      {{{1, 0}}, discardedOnly, ""},
      {{{1, 0}}, ringFull, "the library's buffer was full"},
  };
  for (const Case &c : cases) {
    cli::LossMarks marks;
    for (const auto &[number, flags] : c.frames) marks.Note(number, flags);
    EXPECT_EQ(cli::LossReport(marks, c.counts), c.report);
  }
  EXPECT_FALSE(cli::AnyDropCount(clean));
  // AnyDropCount() includes discarded frames although LossReport() stays silent about them, so the
  // two cannot stand in for each other.
  EXPECT_TRUE(cli::AnyDropCount(discardedOnly));
  EXPECT_EQ(cli::DropCountsText(dropped),
            "transfers_short 2, transfers_overflow 0, transfer_errors 0, ring_full 0, camera_drops 1, "
            "frames_discarded 0");
}

TEST(StreamLossTest, CountsOfARunAreTheDifferenceSinceItsStart) {
  ornis64_stream_stats before{};
  before.frames_delivered = 5;
  before.frames_discarded = 3;
  ornis64_stream_stats after = before;
  after.frames_delivered = 12;
  after.ring_full = 1;
  // Counter by counter: 12 - 5 = 7 delivered, and 3 - 3 = 0 discarded, so what happened before the
  // run is not charged to it.
  const ornis64_stream_stats run = stream_counts::CountsSince(before, after);
  EXPECT_EQ(run.frames_delivered, 7u);
  EXPECT_EQ(run.frames_discarded, 0u);
  EXPECT_EQ(run.ring_full, 1u);
}

// The rule the tool's outputs and the window's chart share.
TEST(CorrectionChoiceTest, TheClosestQuantityTheStoredFramesAllow) {
  using Q = spectra::Quantity;
  struct Case {
    Q asked;
    bool dark, reference;
    Q shown;
  };
  // Transmittance and absorbance need both frames. Without the reference they fall back to
  // dark-subtracted, and without the dark to counts, even when a reference is there.
  for (const Case &c :
       {Case{Q::kCounts, true, true, Q::kCounts}, Case{Q::kDarkSubtracted, false, true, Q::kCounts},
        Case{Q::kDarkSubtracted, true, false, Q::kDarkSubtracted},
        Case{Q::kTransmittance, true, true, Q::kTransmittance},
        Case{Q::kTransmittance, true, false, Q::kDarkSubtracted},
        Case{Q::kAbsorbance, false, true, Q::kCounts}, Case{Q::kAbsorbance, true, true, Q::kAbsorbance}})
    EXPECT_EQ(correction_choice::ShownQuantity(c.asked, c.dark, c.reference), c.shown)
        << spectra::QuantityName(c.asked) << " dark " << c.dark << " reference " << c.reference;
}

TEST(ExitStatusTest, TheWorstOfSeveralCameras) {
  struct Case {
    int a, b, worst;
  };
  // Not the larger number: from mildest to worst the cases rank 0, 3, an ending by signal (130 or
  // 143), 1 and 2.
  for (const Case &c : {Case{0, 3, 3}, Case{3, 130, 130}, Case{143, 1, 1}, Case{1, 130, 1}, Case{0, 0, 0},
                        Case{2, 1, 2}, Case{3, 0, 3}})
    EXPECT_EQ(cli::WorstStatus(c.a, c.b), c.worst) << c.a << " and " << c.b;
}

TEST(GrabOptionsTest, EachCameraGetsItsOwnFileNamedBySerial) {
  struct Case {
    std::string path, serial, named;
  };
  // The serial goes before the extension of the last path part, so the dot in the folder "a.b" is
  // left alone. A slash in a serial becomes an underscore and cannot name a folder.
  for (const Case &c :
       {Case{"run.csv", "VC000001", "run-VC000001.csv"}, Case{"out/run.raw", "A1", "out/run-A1.raw"},
        Case{"a.b/run.png", "X", "a.b/run-X.png"}, Case{"run.csv", "LAB/2", "run-LAB_2.csv"}})
    EXPECT_EQ(cli::OutputPathFor(c.path, c.serial), c.named);
}

TEST(GrabOptionsTest, SeveralSerials) {
  auto parse = [](std::vector<std::string> words) {
    cli::Arguments args(std::move(words));
    return cli::ParseGrabOptions(args);
  };
  const cli::GrabOptions two = parse({"--serial", "A", "--serial", "B", "-o", "run.csv"});
  EXPECT_EQ(two.serials, (std::vector<std::string>{"A", "B"}));
  // Naming a camera twice would also give two outputs the same file name.
  EXPECT_THROW(parse({"--serial", "A", "--serial", "A", "-o", "run.csv"}), cli::UsageError);
  EXPECT_THROW(parse({"--serial", "A", "--serial", "B"}), cli::UsageError);  // both to standard output
  EXPECT_THROW(parse({"--serial", "A", "--index", "1"}), cli::UsageError);
}

TEST(FrameOutputTest, FormatFromTheExtension) {
  EXPECT_EQ(cli::FormatOfPath("a.CSV"), cli::OutputFormat::Csv);
  EXPECT_EQ(cli::FormatOfPath("-"), cli::OutputFormat::Csv);
  // Only a dot in the last path part counts; a name such as "csv" without one has no extension and
  // gives no format.
  EXPECT_EQ(cli::FormatOfPath("dir.v2/a.bin"), cli::OutputFormat::Raw);
  EXPECT_EQ(cli::FormatOfPath("a.png"), cli::OutputFormat::Png);
  EXPECT_FALSE(cli::FormatOfPath("a.txt"));
  EXPECT_FALSE(cli::FormatOfPath("csv"));
}

}  // namespace

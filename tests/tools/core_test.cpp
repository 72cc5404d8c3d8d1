// SPDX-License-Identifier: LGPL-2.1-or-later
// The tool's conversions and parsers: the figures people read and the text
// they type.
#include <gtest/gtest.h>

#include <sstream>

#include "arguments.h"
#include "camera_values.h"
#include "cli_errors.h"
#include "frame_output.h"
#include "frame_store.h"

namespace {

TEST(CameraValuesTest, GainAndOffsetReadAsInTheWindowProgram) {
  const std::vector<std::pair<uint16_t, std::string>> gains = {
      {0, "1.0000 V/V"},  {10, "1.1524 V/V"}, {32, "1.7339 V/V"},
      {42, "2.2500 V/V"}, {62, "5.5588 V/V"}, {63, "6.0000 V/V"}};
  for (const auto &[code, label] : gains) EXPECT_EQ(cli::GainLabel(code), label) << code;

  struct Offset {
    int steps;
    uint16_t word;
    const char *label;
  };
  for (const Offset &o : {Offset{-255, 0x01FF, "-300.0 mV"}, Offset{-1, 0x0101, "-1.2 mV"},
                          Offset{0, 0x0000, "0.0 mV"}, Offset{1, 0x0001, "1.2 mV"},
                          Offset{250, 0x00FA, "300.0 mV"}, Offset{251, 0x00FB, "300.0 mV"}}) {
    EXPECT_EQ(cli::OffsetWord(o.steps), o.word) << o.steps;
    EXPECT_EQ(cli::OffsetSteps(o.word), o.steps) << o.steps;
    EXPECT_EQ(cli::OffsetLabel(o.steps), o.label) << o.steps;
  }
  EXPECT_EQ(cli::OffsetSteps(0xFE05), 5);  // bits 9-15 are ignored
}

TEST(CameraValuesTest, SizesVersionsAndNames) {
  const std::vector<std::pair<int64_t, std::string>> sizes = {
      {0, "0 Bytes"},       {1024, "1024 Bytes"},    {1025, "1.00 KB"}, {1024000, "1000.00 KB"},
      {1024001, "1.00 MB"}, {2147483647, "2.10 GB"}, {-5, "-5 Bytes"}};
  for (const auto &[size, text] : sizes) EXPECT_EQ(cli::FormatSize(size), text) << size;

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
  for (const char *bad : {"", "256", "1.5", "12a", "99999999999999999999"})
    EXPECT_THROW(cli::ParseInteger(bad, -255, 255, "x"), cli::UsageError) << bad;

  EXPECT_EQ(cli::ParseHex("0xA0", 0xFF, "a"), 0xA0u);
  EXPECT_EQ(cli::ParseHex("a0", 0xFF, "a"), 0xA0u);
  for (const char *bad : {"", "0x", "100", "g1", "-1"})
    EXPECT_THROW(cli::ParseHex(bad, 0xFF, "a"), cli::UsageError) << bad;

  using Bytes = std::vector<uint8_t>;
  EXPECT_EQ(cli::ParseHexBytes("0A1b", "h"), (Bytes{0x0A, 0x1B}));
  EXPECT_EQ(cli::ParseHexBytes("0a 1b:ff,00", "h"), (Bytes{0x0A, 0x1B, 0xFF, 0x00}));
  for (const char *bad : {"", "1", "0a1", "0 a", "zz", "  "})
    EXPECT_THROW(cli::ParseHexBytes(bad, "h"), cli::UsageError) << bad;
}

TEST(ArgumentsTest, OptionsTakeTheirValueAfterASpaceOrAnEqualsSign) {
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

std::vector<uint8_t> Frame(std::initializer_list<uint16_t> values) {
  std::vector<uint8_t> bytes;
  for (uint16_t v : values) {
    bytes.push_back(static_cast<uint8_t>(v & 0xFF));
    bytes.push_back(static_cast<uint8_t>(v >> 8));
  }
  return bytes;
}

TEST(FrameStoreTest, MeansOfGroupsAndAShortLastGroup) {
  cli::FrameStore store(2, 2);
  store.Add(Frame({100, 0xFFFF}));
  store.Add(Frame({200, 0xFFFF}));
  store.Add(Frame({7, 1, 99}));  // a longer frame: the extra value is dropped
  store.Finish();
  ASSERT_EQ(store.Columns().size(), 2u);
  EXPECT_EQ(store.Columns()[0], (std::vector<double>{150, 65535}));
  EXPECT_EQ(store.Columns()[1], (std::vector<double>{7, 1}));

  std::ostringstream csv;
  cli::WriteCsv(csv, store);
  EXPECT_EQ(csv.str(), "pixel,average_1,average_2\n0,150.00,7.00\n1,65535.00,1.00\n");
  std::ostringstream raw;
  cli::WriteRaw(raw, store);
  const auto expected = Frame({150, 0xFFFF, 7, 1});
  EXPECT_EQ(raw.str(), std::string(expected.begin(), expected.end()));
}

TEST(FrameOutputTest, FormatFromTheExtension) {
  EXPECT_EQ(cli::FormatOfPath("a.CSV"), cli::OutputFormat::Csv);
  EXPECT_EQ(cli::FormatOfPath("-"), cli::OutputFormat::Csv);
  EXPECT_EQ(cli::FormatOfPath("dir.v2/a.bin"), cli::OutputFormat::Raw);
  EXPECT_EQ(cli::FormatOfPath("a.png"), cli::OutputFormat::Png);
  EXPECT_FALSE(cli::FormatOfPath("a.txt"));
  EXPECT_FALSE(cli::FormatOfPath("csv"));
}

}  // namespace

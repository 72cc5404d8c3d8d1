// The pure conversions behind the window's texts.
#include <gtest/gtest.h>

#include <limits>

#include "chart_ticks.h"
#include "i2ctext.h"
#include "settingsformat.h"
#include "unitinfo.h"
#include "unitmain.h"

// A unit starts only above its threshold, so 1024 stays in bytes and 1025 becomes KB. MB and GB
// divide by 1024000 and 1024000000, not by powers of 1024: the largest int, 2147483647, gives
// 2.097 and so "2.10 GB".
TEST(FormatSize, ScalesAtStrictThresholds) {
  const struct {
    int32_t size;
    const char *text;
  } cases[] = {
      {0, "0 Bytes"},
      {1024, "1024 Bytes"},
      {1025, "1.00 KB"},
      {1024000, "1000.00 KB"},
      {1024001, "1.00 MB"},
      {2048000, "2.00 MB"},
      {1024000000, "1000.00 MB"},
      {1024000001, "1.00 GB"},
      {std::numeric_limits<int32_t>::max(), "2.10 GB"},
      {-5, "-5 Bytes"},
  };
  for (const auto &c : cases) EXPECT_EQ(TForm1::FormatSize(c.size), c.text) << c.size;
}

// The labels fit 6 / (1 + 5 * (63 - code) / 63): code 42 gives 6 / (1 + 105 / 63) = 2.25.
TEST(SettingsFormat, GainLabelsOfTheGainCodes) {
  const struct {
    uint16_t code;
    const char *label;
  } cases[] = {{0, "1.0000 V/V"},  {10, "1.1524 V/V"}, {32, "1.7339 V/V"},
               {42, "2.2500 V/V"}, {62, "5.5588 V/V"}, {63, "6.0000 V/V"}};
  for (const auto &c : cases) EXPECT_EQ(GainLabel(GainVoltsPerVolt(c.code)), c.label) << c.code;
}

TEST(SettingsFormat, GainReadBackIsHeldWithinOneToSix) {
  // Codes above 63 push the formula past 6 (64..75) or below 1 (76 up).
  EXPECT_EQ(GainLabel(GainReadBack(64)), "6.0000 V/V");
  // The divisor is down to 1 - 60 / 63, which makes the gain 126 before it is held to 6. At 76 the
  // divisor turns negative, and so does the gain, which is why the result jumps to 1.
  EXPECT_EQ(GainLabel(GainReadBack(75)), "6.0000 V/V");
  EXPECT_EQ(GainLabel(GainReadBack(76)), "1.0000 V/V");
  EXPECT_EQ(GainLabel(GainReadBack(0xFFFF)), "1.0000 V/V");
  EXPECT_EQ(GainLabel(GainReadBack(42)), "2.2500 V/V");
}

// The word is a magnitude with bit 8 as its sign, not two's complement: -5 becomes 0x100 + 5. One
// step is 1.2 mV and the label is held within 300 mV either way, so 250 and 251 steps read the
// same although their words differ.
TEST(SettingsFormat, OffsetWordsAndLabels) {
  const struct {
    int steps;
    uint16_t word;
    const char *label;
  } cases[] = {{-255, 0x01FF, "-300.0 mV"}, {-1, 0x0101, "-1.2 mV"},   {0, 0x0000, "0.0 mV"},
               {1, 0x0001, "1.2 mV"},       {250, 0x00FA, "300.0 mV"}, {251, 0x00FB, "300.0 mV"},
               {-5, 0x0105, "-6.0 mV"}};
  for (const auto &c : cases) {
    EXPECT_EQ(OffsetWord(c.steps), c.word) << c.steps;
    EXPECT_EQ(OffsetLabel(OffsetMillivolts(c.steps)), c.label) << c.steps;
    EXPECT_EQ(OffsetSteps(c.word), c.steps) << c.steps;
  }
  // Bit 8 is set in 0xFF05 and clear in 0xFE05, which alone decides the sign.
  EXPECT_EQ(OffsetSteps(0xFF05), -5) << "bits 9 to 15 are ignored";
  EXPECT_EQ(OffsetSteps(0xFE05), 5) << "bits 9 to 15 are ignored";
}

// The text is read as a signed 32-bit number and then taken as unsigned, so -1 reaches the
// maximum, while typing that maximum itself falls back to the default of 10000.
TEST(SettingsFormat, ExposureText) {
  EXPECT_EQ(ExposureFromText("5000"), 5000u);
  EXPECT_EQ(ExposureFromText("abc"), 10000u);
  EXPECT_EQ(ExposureFromText(""), 10000u);
  EXPECT_EQ(ExposureFromText("-1"), 4294967295u);
  EXPECT_EQ(ExposureFromText("4294967295"), 10000u) << "not a signed 32-bit number";
}

// Empty input and a lone character are valid and give no bytes; a false result means that a pair
// was not hexadecimal.
TEST(I2cText, DataPairs) {
  using Bytes = std::vector<uint8_t>;
  EXPECT_EQ(ParseI2cData("0A1b2"), Bytes({0x0A, 0x1B})) << "last single character ignored";
  EXPECT_EQ(ParseI2cData("00"), Bytes({0x00}));
  EXPECT_EQ(ParseI2cData(""), Bytes());
  EXPECT_EQ(ParseI2cData("F"), Bytes());
  EXPECT_FALSE(ParseI2cData("12 34")) << "a blank breaks the second pair";
  EXPECT_FALSE(ParseI2cData("1g"));
  EXPECT_EQ(ParseI2cData(QString(200, QLatin1Char('a')))->size(), 100u);
}

// The address is hexadecimal and cut to its low byte, so 140 becomes 0x40. The count is decimal
// and cut to 16 bits, so 65537 becomes 1.
TEST(I2cText, AddressAndCount) {
  EXPECT_EQ(ParseI2cAddress("40"), uint8_t{0x40});
  EXPECT_EQ(ParseI2cAddress("140"), uint8_t{0x40});
  EXPECT_EQ(ParseI2cAddress("a0"), uint8_t{0xA0});
  EXPECT_FALSE(ParseI2cAddress("zz"));
  EXPECT_FALSE(ParseI2cAddress(""));
  EXPECT_FALSE(ParseI2cAddress("123456789")) << "more than 32 bits";

  EXPECT_EQ(ParseI2cCount("1"), uint16_t{1});
  EXPECT_EQ(ParseI2cCount("65537"), uint16_t{1});
  EXPECT_EQ(ParseI2cCount("-1"), uint16_t{65535});
  EXPECT_FALSE(ParseI2cCount("x"));
  EXPECT_FALSE(ParseI2cCount(""));
}

TEST(I2cText, ReadLine) {
  const uint8_t bytes[] = {0x12, 0xAB, 0x00};
  // Each byte is followed by a blank, the last one too.
  EXPECT_EQ(I2cDataLine(bytes, 3), "0x12 0xAB 0x00 ");
}

TEST(InfoTexts, VersionAndSensor) {
  // Each byte is printed as two hexadecimal digits, high byte first.
  EXPECT_EQ(Tfminfo::VersionText(0x0101), "01.01");
  EXPECT_EQ(Tfminfo::VersionText(0x1A05), "1A.05");
  EXPECT_EQ(Tfminfo::SensorText(0x1000), "0x1000 (ILX554B)");
  EXPECT_EQ(Tfminfo::SensorText(0x1008), "0x1008 (S11639-01)");
}

TEST(ChartTicks, WidestRoundIntervalWithinTheScreenDistance) {
  using chart_ticks::NiceTickInterval;
  // The result is the largest round step that does not exceed the units in 100 pixels. An exact
  // fit counts, as the next case shows with 100; in the third, 65535 units over 250 pixels give
  // 26214 and so 20000.
  EXPECT_DOUBLE_EQ(NiceTickInterval(2047, 500, 100), 200);  // 409 units per 100 px
  EXPECT_DOUBLE_EQ(NiceTickInterval(2047, 2047, 100), 100);
  EXPECT_DOUBLE_EQ(NiceTickInterval(65535, 250, 100), 20000);
  EXPECT_DOUBLE_EQ(NiceTickInterval(65535, 0, 100), 1) << "no extent yet";
}

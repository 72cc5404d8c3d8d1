// SPDX-License-Identifier: GPL-3.0-or-later
// The tool as scripts use it: output, files and exit status, on 0, 1 or 2
// virtual cameras.
#include <gtest/gtest.h>
#include <ornis64.h>

#include <sstream>

#include "tool_process.h"
#include "tool_text.h"

namespace {

using Env = std::map<std::string, std::string>;

// Accepts upper-case digits only, so "0a" fails. The empty string needs its own test, since
// find_first_not_of finds nothing wrong in it.
bool IsHex(const std::string &text) {
  return !text.empty() && text.find_first_not_of("0123456789ABCDEF") == std::string::npos;
}

// "01.02": two hex digits, a point, two hex digits.
bool IsVersion(const std::string &text) {
  // The length is tested first and keeps text[2] and both substr calls in range: "01.02" is split
  // into "01" and "02", while "1.02" already fails on its four characters.
  return text.size() == 5 && text[2] == '.' && IsHex(text.substr(0, 2)) && IsHex(text.substr(3));
}

// Digits only, with no sign, point or blank. Empty text must fail, because ValueOf returns "" for
// a label that is not there.
bool IsDecimal(const std::string &text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// The value of "Label:   value" in aligned text; empty when there is none.
std::string ValueOf(const std::string &text, const std::string &label) {
  // The first matching line wins. The label must stand at the start of the line and be followed by
  // a space, so callers pass it with its colon.
  for (const std::string &line : Lines(text))
    if (line.starts_with(label + " ")) {
      // The search starts right behind the label: in "Pixel:   1024" the label has 6 characters,
      // the first non-blank is at 9, and the result is "1024".
      const auto start = line.find_first_not_of(' ', label.size());
      // A label followed by blanks alone counts as having no value; substr(npos) would throw here.
      return start == std::string::npos ? "" : line.substr(start);
    }
  return "";
}

// ---- list ------------------------------------------------------------------

struct ListCase {
  // Becomes the last part of the test's name, so it must be unique in the suite and made of
  // letters, digits or underscores.
  std::string name;
  int cameras;
  // The serial numbers expected, in listing order. Its size drives the checks and must equal
  // `cameras`.
  std::vector<std::string> serials;
};
// GoogleTest finds this overload by its argument type and prints the name in reports, where it
// would otherwise dump the bytes of the struct.
void PrintTo(const ListCase &c, std::ostream *os) { *os << c.name; }

// Holds no state: the cameras of a case come from the environment that RunTool gives to the child
// process.
class ListTest : public testing::TestWithParam<ListCase> {};

// Runs the listing twice with the same cameras, as a table and as JSON, and checks both against
// the same list of serial numbers.
TEST_P(ListTest, ShowsEveryCameraInOrder) {
  const ListCase &c = GetParam();
  // Two serial numbers are offered in each case, so the case with one camera also shows that the
  // surplus SN-B does not turn up as a line.
  Env env = {{"VCAM_CAMERAS", std::to_string(c.cameras)}, {"VCAM_SERIALS", "SN-A,SN-B"}};

  const ToolRun table = RunTool({"list"}, env);
  ASSERT_EQ(table.status, 0) << Describe(table);
  const auto lines = Lines(table.out);
  // No camera is not a failure: the status stays 0 and standard output stays empty for a script to
  // read, while the notice goes to standard error.
  if (c.cameras == 0) {
    EXPECT_TRUE(table.out.empty()) << Describe(table);
    EXPECT_NE(table.err.find("No DEVICES FOUND"), std::string::npos) << Describe(table);
  } else {
    // Two cameras make three lines. This has to be an ASSERT, since the loop below indexes lines[i
    // + 1].
    ASSERT_EQ(lines.size(), c.serials.size() + 1) << Describe(table);  // with the header
    for (std::size_t i = 0; i < c.serials.size(); ++i) {
      // The blank after the index keeps "1" from matching a line that starts with "10".
      EXPECT_TRUE(lines[i + 1].starts_with(std::to_string(i) + " ")) << lines[i + 1];
      EXPECT_NE(lines[i + 1].find(c.serials[i]), std::string::npos) << lines[i + 1];
    }
  }

  const ToolRun json = RunTool({"list", "--json"}, env);
  ASSERT_EQ(json.status, 0) << Describe(json);
  // The brackets are required with no cameras too, so a parser always gets an array.
  EXPECT_TRUE(json.out.starts_with("[") && json.out.ends_with("]\n")) << json.out;
  for (std::size_t i = 0; i < c.serials.size(); ++i) {
    // The position of this camera's object; the searches that follow start from here, so that they
    // cannot match an earlier camera.
    const auto entry = json.out.find("{\"index\": " + std::to_string(i) + ", \"product\": \"");
    ASSERT_NE(entry, std::string::npos) << json.out;
    const auto serial = json.out.find("\"serial\": \"" + c.serials[i] + "\", \"mcu1_version\": \"", entry);
    ASSERT_NE(serial, std::string::npos) << json.out;
    const auto access = json.out.find("\", \"access\": null}", serial);
    // The brace is the 18th character of the text searched for, hence 17 past its start. It must
    // also be the first brace after the entry, which proves that the access field belongs to this
    // camera and not to the next one.
    EXPECT_EQ(json.out.find('}', entry), access + 17) << json.out;
  }
  // No object beyond the expected ones: index 2 must be missing with two cameras, and index 0 with
  // none.
  EXPECT_EQ(json.out.find("{\"index\": " + std::to_string(c.serials.size())), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Cameras, ListTest,
                         testing::Values(ListCase{"None", 0, {}}, ListCase{"One", 1, {"SN-A"}},
                                         ListCase{"Two", 2, {"SN-A", "SN-B"}}),
                         [](const auto &info) { return info.param.name; });

// A camera without the udev rule is listed with the remedy; the listing
// fails only when no camera at all may be opened.
TEST(ListTest, ACameraThatMayNotBeOpenedShowsWhy) {
  // The same sentence is expected in the table, in the JSON and in the error of a subcommand that
  // picks the refused camera.
  const std::string refusal =
      "not accessible: permission denied \u2014 install the udev rule (docs/install.md) or re-plug the "
      "camera";
  struct Case {
    // Kept as text because both go into the environment unchanged; a failOpen of "0" refuses the
    // first camera.
    std::string cameras, failOpen;
    int status;
  };
  // With two cameras one can still be opened and the status is 0; with a single refused camera it
  // is 1.
  for (const Case &c : {Case{"2", "0", 0}, Case{"1", "0", 1}}) {
    const Env env = {{"VCAM_CAMERAS", c.cameras}, {"VCAM_FAIL_OPEN", c.failOpen}};
    const ToolRun table = RunTool({"list"}, env);
    EXPECT_EQ(table.status, c.status) << Describe(table);
    const auto lines = Lines(table.out);
    ASSERT_EQ(lines.size(), std::stoul(c.cameras) + 1) << Describe(table);
    // A refused camera keeps its row and its index, with the reason and its place on the bus where
    // the product and serial number would be.
    EXPECT_TRUE(lines[1].starts_with("0      " + refusal + " [bus ")) << lines[1];
    if (c.cameras == "2") {
      EXPECT_TRUE(Contains(lines[2], "VC000002")) << lines[2];
    }
    // Compares two truth values, so the message must be there when the status is 1 and must be
    // absent when it is 0.
    EXPECT_EQ(Contains(table.err, "ornis64: no camera can be opened by this user\n"), c.status == 1)
        << table.err;

    const ToolRun json = RunTool({"list", "--json"}, env);
    EXPECT_EQ(json.status, c.status) << Describe(json);
    // Product and serial number are empty for a refused camera, yet the version is still filled
    // in, and access carries the reason instead of null.
    EXPECT_TRUE(Contains(json.out,
                         "{\"index\": 0, \"product\": \"\", \"serial\": \"\", \"mcu1_version\": \"01.02\", "
                         "\"access\": \"" +
                             refusal + "\"}"))
        << json.out;
  }
  // The index stays the listing's: the camera after the refused one is 1.
  const ToolRun info = RunTool({"info", "--index", "1"}, {{"VCAM_CAMERAS", "2"}, {"VCAM_FAIL_OPEN", "0"}});
  EXPECT_EQ(info.status, 0) << Describe(info);
  EXPECT_EQ(ValueOf(info.out, "SerialNo:"), "VC000002");
  EXPECT_EQ(ValueOf(info.out, "Index:"), "1");
  // Asking for the refused camera by its index must fail with the reason, not move on to the
  // second camera, which could be opened.
  const ToolRun refused = RunTool({"grab", "--index", "0"}, {{"VCAM_CAMERAS", "2"}, {"VCAM_FAIL_OPEN", "0"}});
  EXPECT_EQ(refused.status, 1) << Describe(refused);
  EXPECT_TRUE(Contains(refused.err, "ornis64: camera 0 (bus ")) << refused.err;
  EXPECT_TRUE(Contains(refused.err, ") is " + refusal + "\n")) << refused.err;
}

// ---- info ------------------------------------------------------------------

TEST(InfoTest, TextShowsTheInfoWindowFields) {
  // The pixel count differs from the 2048 that the JSON test sees without this variable, so a tool
  // that printed a default would fail here.
  const ToolRun run = RunTool({"info"}, {{"VCAM_SENSORS", "0x1008"}, {"VCAM_PIXELS", "1024"}});
  ASSERT_EQ(run.status, 0) << Describe(run);
  for (const char *label : {"Vendor:", "Product:", "SerialNo:"})
    EXPECT_FALSE(ValueOf(run.out, label).empty()) << label << "\n" << run.out;
  for (const char *label : {"MCU1 Version:", "MCU2 Version:"})
    EXPECT_TRUE(IsVersion(ValueOf(run.out, label))) << label << "\n" << run.out;
  EXPECT_EQ(ValueOf(run.out, "Pixel:"), "1024");
  // The expected name comes from the library itself, so the test checks that the tool passes it on
  // and does not repeat the name.
  EXPECT_EQ(ValueOf(run.out, "Sensor:"), "0x1008 (" + std::string(ls_getsensorname(0x1008)) + ")");
  uint32_t minUs = 0;
  uint32_t maxUs = 0;
  // The limits are asked for by sensor number, without a camera; the tool must print the same pair
  // as "min..max µs".
  ASSERT_EQ(ls_getminmaxtime(0x1008, &minUs, &maxUs), 0);
  EXPECT_EQ(ValueOf(run.out, "Exposure:"), std::to_string(minUs) + ".." + std::to_string(maxUs) + " µs");
  const std::string packet = ValueOf(run.out, "MCU2 Packet:");
  // " Bytes" has six characters. The ends_with test must come first, or size() - 6 would wrap
  // around on a shorter value.
  EXPECT_TRUE(packet.ends_with(" Bytes") && IsDecimal(packet.substr(0, packet.size() - 6))) << packet;
  EXPECT_TRUE(IsDecimal(ValueOf(run.out, "Custom:"))) << run.out;
  EXPECT_EQ(ValueOf(run.out, "LibVersion:"), "01.02");
}

TEST(InfoTest, JsonOfTheCameraChosenBySerial) {
  const ToolRun run =
      RunTool({"info", "--serial", "SN-B", "--json"}, {{"VCAM_CAMERAS", "2"}, {"VCAM_SERIALS", "SN-A,SN-B"}});
  ASSERT_EQ(run.status, 0) << Describe(run);
  // SN-B is the second of two cameras, so choosing it by serial number must also report its place
  // in the listing, index 1.
  EXPECT_NE(run.out.find("\"index\": 1,"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\"serial\": \"SN-B\","), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\"pixel_count\": 2048,"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\"exposure_limits_us\": [1053, 2100000000],"), std::string::npos) << run.out;
  // The stream counters by the names the library gives them.
  const auto counters = run.out.find("\"stream_counters\": {\"frames_delivered\": 0, ");
  // Marks where the counters begin; the names below are searched from here on, in whatever order
  // they come. No frame was grabbed, so the first counter is 0.
  ASSERT_NE(counters, std::string::npos) << run.out;
  for (const char *name : {"bytes_delivered", "transfers_completed", "transfers_short", "transfers_overflow",
                           "transfer_errors", "ring_full", "camera_drops", "frames_discarded"})
    EXPECT_NE(run.out.find("\"" + std::string(name) + "\": ", counters), std::string::npos) << name;
  EXPECT_TRUE(run.out.starts_with("{") && run.out.ends_with("}\n")) << run.out;
}

// ---- set, save, i2c --------------------------------------------------------

TEST(SetTest, ReportsEachSettingAsTheWindowProgramDoes) {
  // The offsets do not follow one scale: -5 gives -6.0 mV, which is 1.2 mV a step, but 251 gives
  // 300.0 and not 301.2.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"set", "gain", "32"}, "SET GAIN: SUCCESS (1.7339 V/V)\n"},
      {{"set", "offset", "-5"}, "SET OFFSET: SUCCESS (-6.0 mV)\n"},
      {{"set", "offset", "251"}, "SET OFFSET: SUCCESS (300.0 mV)\n"},
      {{"set", "mode", "free"}, "SET MODE: SUCCESS (free)\n"},
      {{"set", "fullscale", "4"}, "SET FULL SCALE: SUCCESS (4 V)\n"},
      {{"set", "exposure", "10000"}, "SET INT TIME: SUCCESS (10000 us)\n"},
      {{"save"}, "SAVE SETTINGS: SUCCESS\n"},
  };
  for (const auto &[args, expected] : cases) {
    const ToolRun run = RunTool(args);
    EXPECT_EQ(run.status, 0) << Describe(run);
    // Compares the whole of standard output, so an extra line or a missing line end fails as well.
    EXPECT_EQ(run.out, expected);
  }
}

TEST(I2cTest, ReadPrintsHexPairsThatWriteTakesBack) {
  const ToolRun read = RunTool({"i2c", "read", "A0", "8"});
  ASSERT_EQ(read.status, 0) << Describe(read);
  // Each byte takes three characters, two digits and a separator, which makes 24 for eight bytes.
  // The ASSERT keeps the indexing below in range.
  ASSERT_EQ(read.out.size(), 8u * 3u) << read.out;  // "4F 52 ... 20\n"
  for (std::size_t i = 0; i < 8; ++i) {
    EXPECT_TRUE(IsHex(read.out.substr(3 * i, 2))) << read.out;
    // Blanks stand between the pairs and a line end closes the last one: for i = 7 the pair is at
    // 21 and the line end at 23.
    EXPECT_EQ(read.out[3 * i + 2], i < 7 ? ' ' : '\n') << read.out;
  }

  // The address may carry a 0x prefix, and digits of either case may be joined: "00" is one byte
  // and "0a1B" two, which gives the three reported.
  const ToolRun write = RunTool({"i2c", "write", "0xA0", "00", "0a1B"});
  ASSERT_EQ(write.status, 0) << Describe(write);
  EXPECT_EQ(write.out, "I2C WRITE: SUCCESS (3 bytes)\n");
}

// ---- failures --------------------------------------------------------------

struct FailureCase {
  std::string name;
  std::vector<std::string> args;
  Env env;
  // 1 when the arguments were good but the camera or library call failed, 2 when the arguments
  // themselves were refused.
  int status;
  std::string message;  // expected in standard error
  bool usage = true;    // with status 2: the subcommand's usage follows
};
void PrintTo(const FailureCase &c, std::ostream *os) { *os << c.name; }

class FailureTest : public testing::TestWithParam<FailureCase> {};

// Looks for the message anywhere in standard error, so a case may give just the part of the line
// that matters.
TEST_P(FailureTest, ExitsNonZeroWithTheOperationAndTheLibraryText) {
  const FailureCase &c = GetParam();
  const ToolRun run = RunTool(c.args, c.env);
  EXPECT_EQ(run.status, c.status) << Describe(run);
  EXPECT_NE(run.err.find(c.message), std::string::npos) << "wanted: " << c.message << "\n" << Describe(run);
  if (c.status == 2) {
    // Works both ways: the usage text must follow a malformed command line, and must not follow a
    // value that only this sensor refuses.
    EXPECT_EQ(Contains(run.err, "usage: ornis64"), c.usage) << run.err;
  }
}

// Builds the line the tool should print, with the wording taken from the library by code, so that
// a reworded library text does not break the cases.
std::string Text(const char *operation, int32_t code) {
  return std::string("ornis64: ") + operation + ": " + ls_geterrorstring(code) + "\n";
}

// An empty environment leaves one camera, so index 1 is already past the end of the table. Without
// VCAM_SERIALS the cameras are called VC000001, VC000002 and so on, which the UnknownSerial case
// relies on.
INSTANTIATE_TEST_SUITE_P(
    LibraryCalls, FailureTest,
    testing::Values(
        FailureCase{"NoCamera",
                    {"grab"},
                    {{"VCAM_CAMERAS", "0"}},
                    1,
                    Text("OPEN DEVICE", KT_ERR_NO_DEVICES_ATTACHED)},
        FailureCase{"UnknownSerial",
                    {"info", "--serial", "NOPE"},
                    {{"VCAM_CAMERAS", "2"}},
                    1,
                    Text("OPEN DEVICE", KT_ERR_SERIAL_NUM_NOT_FOUND) +
                        "ornis64: no camera has the serial number 'NOPE'; the serial numbers there are "
                        "VC000001, VC000002\n"},
        FailureCase{"IndexBeyondTheTable",
                    {"set", "--index", "1", "gain", "3"},
                    {},
                    1,
                    Text("OPEN DEVICE", KT_ERR_DEVICE_INDEX_OUT_OF_RANGE)},
        FailureCase{"InterfaceBusy", {"save"}, {{"VCAM_FAIL_CLAIM", "0"}}, 1, Text("OPEN DEVICE", -6)},
        FailureCase{"I2cNoAnswer", {"i2c", "read", "12", "2"}, {}, 1, "ornis64: I2C READ: bus state "}),
    [](const auto &info) { return info.param.name; });

// Several values lie just past a limit: gain 64 where 63 is the highest, and exposure 2100000001
// where 2100000000 is.
INSTANTIATE_TEST_SUITE_P(
    BadArguments, FailureTest,
    testing::Values(
        FailureCase{"NoSubcommand", {}, {}, 2, "usage: ornis64 SUBCOMMAND"},
        FailureCase{"UnknownSubcommand", {"scan"}, {}, 2, "unknown subcommand 'scan'"},
        FailureCase{"ZeroFrames", {"grab", "-n", "0"}, {}, 2, "-n must be a whole number"},
        FailureCase{"OptionWithoutValue", {"grab", "-n"}, {}, 2, "option -n needs a value"},
        FailureCase{"FramesAndSeconds", {"grab", "-n", "2", "--seconds", "1"}, {}, 2, "not both"},
        FailureCase{"UnknownExtension", {"grab", "-o", "out.txt"}, {}, 2, "the format of 'out.txt'"},
        FailureCase{"UnknownMode", {"grab", "--mode", "fast"}, {}, 2, "--mode must be oneshot"},
        FailureCase{"GainTooHigh", {"set", "gain", "64"}, {}, 2, "from 0 to 63, not '64'"},
        FailureCase{"OffsetNotANumber", {"set", "offset", "x"}, {}, 2, "the offset must be"},
        FailureCase{"UnknownSetting", {"set", "colour", "1"}, {}, 2, "unknown setting 'colour'"},
        FailureCase{"MissingValue", {"set", "gain"}, {}, 2, "missing VALUE"},
        FailureCase{"AddressTooWide", {"i2c", "read", "1FF", "1"}, {}, 2, "ADDR must be a hexadecimal"},
        FailureCase{"CountTooHigh", {"i2c", "read", "A0", "65"}, {}, 2, "COUNT must be"},
        FailureCase{"OddHexDigits", {"i2c", "write", "A0", "123"}, {}, 2, "pairs of hexadecimal"},
        FailureCase{"UnknownI2cAction", {"i2c", "erase", "A0"}, {}, 2, "unknown i2c action"},
        FailureCase{"ExtraArgument", {"list", "extra"}, {}, 2, "unexpected argument 'extra'"},
        FailureCase{"SerialAndIndex",
                    {"info", "--index", "0", "--serial", "VC000001"},
                    {},
                    2,
                    "give either --serial or --index, not both"},
        // The camera's own range, known once the sensor is: no usage text.
        FailureCase{"ExposureBelowTheSensor",
                    {"grab", "--exposure", "1000"},
                    {},
                    2,
                    "ornis64 grab: exposure must be 1053..2100000000 µs for ILX554B\n",
                    false},
        FailureCase{"ExposureAboveTheSensor",
                    {"set", "exposure", "2100000001"},
                    {},
                    2,
                    "ornis64 set: exposure must be 1053..2100000000 µs for ILX554B\n",
                    false}),
    [](const auto &info) { return info.param.name; });

// A listing cut off by a full disk must not pass for a whole one.
TEST(StandardOutputTest, AFullStandardOutputFailsEverySubcommand) {
  // Help is in the list too, because it is also written to standard output.
  const std::vector<std::vector<std::string>> commands = {
      {"list"}, {"info"},  {"info", "--json"}, {"set", "gain", "3"}, {"save"}, {"i2c", "read", "A0", "4"},
      {"grab"}, {"--help"}};
  RunOptions toFullDisk;
  // Linux accepts opening this device but fails each write to it with "no space left". Short
  // output may sit in a buffer until it is flushed, so the tool has to notice an error that shows
  // up only at the end.
  toFullDisk.stdoutPath = "/dev/full";
  for (const auto &args : commands) {
    const ToolRun run = RunTool(args, {}, toFullDisk);
    EXPECT_EQ(run.status, 1) << args.front() << "\n" << Describe(run);
    EXPECT_TRUE(Contains(run.err, "standard output: No space left on device")) << Describe(run);
  }
}

// Help that was asked for goes to standard output with status 0, unlike the usage text after a
// mistake, which goes to standard error with status 2.
TEST(HelpTest, EverySubcommandHasHelp) {
  for (const std::string sub : {"list", "info", "grab", "set", "save", "i2c"}) {
    const ToolRun run = RunTool({sub, "--help"});
    EXPECT_EQ(run.status, 0) << sub;
    EXPECT_TRUE(run.out.starts_with("usage: ornis64 " + sub)) << run.out;
  }
  const ToolRun overview = RunTool({"--help"});
  EXPECT_EQ(overview.status, 0);
  EXPECT_TRUE(overview.out.starts_with("usage: ornis64 SUBCOMMAND")) << overview.out;
}

}  // namespace

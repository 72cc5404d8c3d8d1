// SPDX-License-Identifier: LGPL-2.1-or-later
#include "subcommands.h"

#include <algorithm>
#include <array>

#include "commands.h"

namespace cli {
namespace {

constexpr std::string_view kList = R"TXT(usage: ornis64 list [--json] [--watch]

Lists the cameras found: index, product, serial number and MCU1 version.
A camera this user may not open is listed with the reason and the remedy
(such as the missing udev rule) in place of its texts. With no camera
attached it prints "No DEVICES FOUND" on standard error and exits with
status 0; when there are cameras but none may be opened, the status is 1.

  --json       one JSON array of objects instead of a table
  --watch      then a line for each camera that arrives or leaves (with
               --json, one JSON object per line) until Ctrl-C or SIGTERM,
               which end it with status 130 or 143
)TXT";

constexpr std::string_view kInfo = R"TXT(usage: ornis64 info [--serial S | --index N] [--json]

Opens one camera and shows vendor, product, serial number, the versions of
both microcontrollers, pixel count, sensor and its exposure range, packet
length, custom-firmware value and library version. A value that cannot be read shows as "???" (null
in JSON); the failed call is reported and the exit status is 1.

  --serial S   the camera with serial number S
  --index N    the camera at index N of 'ornis64 list' (default 0)
  --json       one JSON object instead of aligned text, which also holds
               the reader's scheduling and the stream counters by the
               library's names
)TXT";

constexpr std::string_view kGrab =
    R"TXT(usage: ornis64 grab [--serial S [--serial S2 ...] | --index N]
                    [-n FRAMES | --seconds T] [--exposure US]
                    [--mode oneshot|trigger|free] [--gain CODE]
                    [--offset STEPS] [--average N] [--timeout T]
                    [--size WxH] [-o FILE]

Opens the camera and every output, applies the given settings, starts the
acquisition (the library empties the camera's and its own buffers first)
and writes the frames as they arrive. A progress bar runs on standard
error when it is a terminal; a summary line follows: frames, frames/s,
bytes/s and the bytes still held in the library's buffer at the stop, and
the library's stream counters when any of them is not zero. When the
library marked a frame as coming after lost frames, or its counters show
dropped data, a warning follows and the exit status is 3. Ctrl-C or
SIGTERM stops early, keeps what was collected and exits with 130 or 143.

  -n FRAMES         collect this many frames (default 1, or N with --average)
  --seconds T       collect for T seconds instead
  --exposure US     integration time in microseconds
  --mode M          oneshot, trigger or free (default: the camera's mode)
  --gain CODE       ADC gain code 0 to 63 (1.0 to 6.0 V/V)
  --offset STEPS    ADC offset -255 to 255 steps of 1.2 mV
  --average N       write the mean of each N consecutive frames; a last
                    group of fewer than N is dropped (the summary says so)
  --timeout T       give up when no frame came for T seconds (default 5
                    plus twice the exposure)
  --size WxH        PNG size in pixels (default 800x480)
  --serial S, --index N   which camera (default index 0); --serial more
                    than once grabs from each camera at the same time with
                    the same settings, each to its own files, the serial
                    number before the extension (run-S.csv); the exit
                    status is the worst of them
  -o FILE           output file; its extension chooses the format:
                      .csv  one row per frame (or mean): its number from 1,
                            then its pixels (header frame,pixel_0,...)
                      .raw or .bin  little-endian 16-bit values, frame after frame
                      .png  plot of the last frame (or mean), captioned with
                            exposure, gain, offset, frames averaged and time
                    without -o, or with -o -, CSV goes to standard output;
                    -o may be given more than once (-o a.csv -o a.png)
)TXT";

constexpr std::string_view kSet = R"TXT(usage: ornis64 set [--serial S | --index N] SETTING VALUE

Sends one setting to the camera and prints the outcome, for example
"SET GAIN: SUCCESS (1.7339 V/V)".

  exposure US      integration time in microseconds, within the sensor's
                   range ('ornis64 info' shows it)
  mode M           oneshot, trigger or free (or 0, 1, 2)
  gain CODE        ADC gain code 0 to 63
  offset STEPS     ADC offset -255 to 255 (1.2 mV a step)
  fullscale V      ADC full-scale range: 2 or 4 (volts)

Settings are lost at power-off unless 'ornis64 save' stores them.
)TXT";

constexpr std::string_view kSave = R"TXT(usage: ornis64 save [--serial S | --index N]

Makes the camera store its current settings, so that they return after a
power cycle.
)TXT";

constexpr std::string_view kI2c = R"TXT(usage: ornis64 i2c [--serial S | --index N] read ADDR COUNT
       ornis64 i2c [--serial S | --index N] write ADDR HEXBYTES

Reads or writes the camera's I2C bus. ADDR is the 8-bit slave address in
hexadecimal (for example A0 or 0xA0), COUNT the number of bytes to read
(1 to 64), HEXBYTES up to 64 bytes as pairs of hex digits ("0A1B" or
"0a 1b"). A read prints the bytes as hex pairs on one line, which 'write'
takes back as they are.
)TXT";

constexpr std::array kSubcommands = {
    Subcommand{"list", "list [--watch]", "the cameras found, and those that come and go", kList, RunList},
    Subcommand{"info", "info", "identity, versions and sensor of one camera", kInfo, RunInfo},
    Subcommand{"grab", "grab", "collect frames and write them to CSV, raw or PNG", kGrab, RunGrab},
    Subcommand{"set", "set SETTING VALUE", "set exposure, mode, gain, offset or fullscale", kSet, RunSet},
    Subcommand{"save", "save", "make the camera store its current settings", kSave, RunSave},
    Subcommand{"i2c", "i2c read|write ...", "read or write the camera's I2C bus", kI2c, RunI2c},
};

constexpr std::string_view kMainHead = R"TXT(usage: ornis64 SUBCOMMAND [OPTIONS]

Drives ornis64 USB line cameras from the command line.

Subcommands:
)TXT";

constexpr std::string_view kMainFoot = R"TXT(
Run 'ornis64 SUBCOMMAND --help' for the options of one subcommand.
Exit status: 0 success, 1 a library call, the camera or a file failed,
2 bad arguments, 3 the data were written but frames were lost, 130 or 143
a grab ended by Ctrl-C or SIGTERM after writing what it had collected (or
'list --watch' ended by them).
)TXT";

// The overview's column of summaries starts this far in.
constexpr std::size_t kSummaryColumn = 28;

std::string ComposeMainUsage() {
  std::string text(kMainHead);
  for (const Subcommand &subcommand : kSubcommands) {
    std::string line = "  ";
    line += subcommand.synopsis;
    line.resize(std::max(kSummaryColumn, line.size() + 1), ' ');
    text += line;
    text += subcommand.summary;
    text += '\n';
  }
  return text += kMainFoot;
}

}  // namespace

const Subcommand *FindSubcommand(std::string_view name) {
  for (const Subcommand &subcommand : kSubcommands)
    if (subcommand.name == name) return &subcommand;
  return nullptr;
}

const std::string &MainUsage() {
  static const std::string text = ComposeMainUsage();
  return text;
}

}  // namespace cli

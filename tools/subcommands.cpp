// SPDX-License-Identifier: LGPL-2.1-or-later
#include "subcommands.h"

#include <algorithm>
#include <array>

#include "commands.h"

namespace cli {
namespace {

// Holds the help text of each subcommand and the table that ties a name to its synopsis, summary,
// help and run function. FindSubcommand searches that table for a name, and ComposeMainUsage walks
// it to build the overview that MainUsage hands out, so both follow the same rows. The texts, by
// contrast, are written by hand: a changed option, limit or exit status has to be changed in them
// too. Everything in the table is constant and lives as long as the program, which is why views
// and pointers into it can be passed around freely.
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

// The --serial and --index pair also stands in the help of every other subcommand except list, so
// a change to how a camera is chosen touches all those texts.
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

// Frames and written rows differ under --average: by this text, -n 10 --average 4 writes two
// means, of frames 1 to 4 and 5 to 8, and drops the last two frames. The exit statuses 3, 130 and
// 143 are described again in kMainFoot, and the gain and offset ranges again in kSet; keep them in
// agreement.
constexpr std::string_view kGrab =
    R"TXT(usage: ornis64 grab [--serial S [--serial S2 ...] | --index N]
                    [-n FRAMES | --seconds T] [--exposure US]
                    [--mode oneshot|trigger|free] [--gain CODE]
                    [--offset STEPS] [--average N] [--timeout T]
                    [--size WxH] [--format F] [--header]
                    [--quantity Q] [--dark | --reference] [-o FILE]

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
                      .h5, .nxs or .hdf5  NeXus/HDF5: every frame (or mean)
                            as it comes, the wavelength axis with a
                            calibration, and the --quantity of the run's mean
                      .jdx, .dx or .jcamp  JCAMP-DX 4.24: the run's mean in
                            the --quantity, against nm with a calibration
                    without -o, or with -o -, CSV goes to standard output;
                    -o may be given more than once (-o a.csv -o a.png)
  --format F        csv, raw, png, nexus or jcamp: every output in this
                    format, whatever its name (also standard output, but
                    for nexus)
  --header          CSV: '#' lines with the settings above the header and,
                    with a calibration, a row wavelength_nm,... after it
  --quantity Q      counts (default), dark-subtracted, transmittance (%) or
                    absorbance (AU), from the dark and reference frames
                    stored for the settings in effect; written to JCAMP-DX
                    and NeXus outputs (CSV, raw and PNG hold counts). A
                    frame that is missing, or was taken at other settings,
                    gives a warning and the nearest quantity it allows, so
                    named in the file. Saturated pixels and pixels without
                    a value (NaN) are counted in a line after the summary
  --dark            store the run's mean as the camera's dark frame for
                    these settings (exposure, gain, offset); with no -o
                    nothing else is written. Stored only when the run ends
                    with status 0
  --reference       the same for the reference frame (the light without
                    the sample)
)TXT";

// The TXT delimiter is needed here: the quoted example below contains a closing parenthesis
// followed by a double quote, which would end a raw string without a delimiter in the middle of
// the text. An offset of 100 steps is 120 mV at the stated 1.2 mV a step.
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

// An 8-bit address carries the 7-bit I2C address shifted left by one, so A0 here is the device
// that other tools call 0x50. Reads and writes share the limit of 64 bytes, so the output of the
// longest read still fits one write.
constexpr std::string_view kI2c = R"TXT(usage: ornis64 i2c [--serial S | --index N] read ADDR COUNT
       ornis64 i2c [--serial S | --index N] write ADDR HEXBYTES

Reads or writes the camera's I2C bus. ADDR is the 8-bit slave address in
hexadecimal (for example A0 or 0xA0), COUNT the number of bytes to read
(1 to 64), HEXBYTES up to 64 bytes as pairs of hex digits ("0A1B" or
"0a 1b"). A read prints the bytes as hex pairs on one line, which 'write'
takes back as they are.
)TXT";

// Two pairs are the least because even a straight line has two coefficients; an order of N needs N
// + 1 points. The two example pairs lie 608.2 pixels and 141.41 nm apart, about 0.2325 nm a pixel,
// which would put the default RMS limit near 0.116 nm.
constexpr std::string_view kCalibrate =
    R"TXT(usage: ornis64 calibrate [--serial S | --index N]
                         (--lamp fluorescent|hg-ar | --lines FILE |
                          --pairs PIXEL:NM,...) [-n FRAMES]
                         [--exposure US] [--gain CODE] [--offset STEPS]
                         [--timeout T] [--max-order N] [--max-rms NM]
                         [--save]

Fits the camera's pixel -> wavelength polynomial. With --lamp or --lines it
averages FRAMES frames of the lamp, finds the peaks (centres to a fraction
of a pixel), matches them to the lamp's known lines and fits the polynomial
of the order the data support, at most --max-order. It prints each matched
line with its residual, the RMS and the coefficients on standard output.
It fails (status 1) when fewer lines are found than the fit needs or the
RMS is poor. The calibration is stored only with --save, or when the user
answers yes on a terminal; without a terminal nothing is asked.

  --lamp NAME       a lamp whose lines the tool knows: fluorescent (a
                    household tube) or hg-ar (mercury-argon)
  --lines FILE      any lamp: one line per emission line, its wavelength
                    in nm and optionally its relative intensity; '#' starts
                    a comment
  --pairs LIST      no frames: fit pixel:nm pairs given by the user
                    (412.3:404.66,1020.5:546.07); at least two
  -n FRAMES         frames averaged (default 20)
  --exposure US, --gain CODE, --offset STEPS   settings for the frames
  --timeout T       as for grab
  --max-order N     highest polynomial order, 1 to 5 (default 3)
  --max-rms NM      largest RMS residual accepted (default half a pixel's
                    width in nm)
  --save            store the calibration for the camera's serial number
)TXT";

// The 2 to 6 coefficients match the orders 1 to 5 that kCalibrate allows, since a polynomial of
// order N has N + 1 of them; widen both ranges together. For example, 'set 350 0.25' puts 350 nm
// on pixel 0 and 600 nm on pixel 1000.
constexpr std::string_view kCalibration =
    R"TXT(usage: ornis64 calibration [--serial S | --index N] show
       ornis64 calibration [--serial S | --index N] set C0 C1 [C2 ...]
       ornis64 calibration [--serial S | --index N] clear

The stored wavelength calibration of a camera (by serial number; with
--serial the camera need not be attached), kept in
$XDG_CONFIG_HOME/ornis64/SERIAL/calibration.txt (~/.config when unset),
read from /etc/ornis64/SERIAL/ when the user has none.

  show              prints the file and its contents; status 1 when there
                    is none
  set C0 C1 ...     stores wavelength(p) = C0 + C1 p + C2 p^2 ... in nm,
                    p the pixel index from 0 (2 to 6 coefficients)
  clear             removes the user's calibration
)TXT";

// The row order is the order of the overview. The array's length is deduced from the rows, so a
// new row needs no count changed, but each must spell out Subcommand for the deduction to work.
// Names must differ, because the search stops at the first match. The texts have to be defined
// above this table, as its rows refer to them.
constexpr std::array kSubcommands = {
    Subcommand{"list", "list [--watch]", "the cameras found, and those that come and go", kList, RunList},
    Subcommand{"info", "info", "identity, versions and sensor of one camera", kInfo, RunInfo},
    Subcommand{"grab", "grab", "collect frames into CSV, raw, PNG, NeXus or JCAMP-DX", kGrab, RunGrab},
    Subcommand{"calibrate", "calibrate", "fit pixel -> wavelength from a lamp or pairs", kCalibrate,
               RunCalibrate},
    Subcommand{"calibration", "calibration ACTION", "show, set or clear the stored calibration", kCalibration,
               RunCalibration},
    Subcommand{"set", "set SETTING VALUE", "set exposure, mode, gain, offset or fullscale", kSet, RunSet},
    Subcommand{"save", "save", "make the camera store its current settings", kSave, RunSave},
    Subcommand{"i2c", "i2c read|write ...", "read or write the camera's I2C bus", kI2c, RunI2c},
};

// Ends with a line break, so that the first row of the table starts on its own line.
constexpr std::string_view kMainHead = R"TXT(usage: ornis64 SUBCOMMAND [OPTIONS]

Drives ornis64 USB line cameras from the command line.

Subcommands:
)TXT";

// The line break right after the opening parenthesis is part of the text and makes the blank line
// between the last row and this foot. 130 and 143 follow the shell's convention of 128 plus the
// signal number, 2 for SIGINT and 15 for SIGTERM.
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
    // Pads with spaces up to the summary column. Taking the larger value keeps resize from cutting
    // a long synopsis and leaves at least one space after it. "list [--watch]" makes a line of 16
    // characters, which grows to 28; a synopsis of 30 characters makes 32, which grows to 33, and
    // its summary simply starts further right.
    line.resize(std::max(kSummaryColumn, line.size() + 1), ' ');
    text += line;
    text += subcommand.summary;
    text += '\n';
  }
  return text += kMainFoot;
}

}  // namespace

// The match is exact and case-sensitive, with no abbreviations: "calib" and "List" both give null.
// The pointer leads into the constant table, so the caller must not free it and may keep it.
const Subcommand *FindSubcommand(std::string_view name) {
  // The loop variable has to be a reference: with a copy, the address returned would be that of a
  // local that is gone after the return.
  for (const Subcommand &subcommand : kSubcommands)
    if (subcommand.name == name) return &subcommand;
  return nullptr;
}

const std::string &MainUsage() {
  // Built on the first call and kept, so later calls return the same string without composing it
  // again. The language makes this initialization run once even when threads call at the same
  // time.
  static const std::string text = ComposeMainUsage();
  return text;
}

}  // namespace cli

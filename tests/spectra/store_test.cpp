// The calibration store: its text format, the user's folder before the
// system's, serial numbers that cannot name a folder, and frames kept by
// their settings.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "calibration_store.h"

namespace {

namespace fs = std::filesystem;
using namespace spectra;

// Saves, loads and clears calibrations and frames in a temporary folder that stands for both the
// user's and the system's, and checks the files and the error texts that result. Each test gets a
// new root from SetUp, and TearDown removes it with all its contents. store() makes a fresh
// CalibrationStore for each call, so what one call saves reaches the next through the files. Write
// puts hand-made text where the store looks, for the system's folder and for malformed files.
class Store : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/spectra-store-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
  }
  void TearDown() override { fs::remove_all(root_); }

  void Write(const fs::path &path, const std::string &text) {
    fs::create_directories(path.parent_path());
    // The temporary stream is closed at the end of the statement, so the text is on file before
    // the next Load.
    std::ofstream(path) << text;
  }
  CalibrationStore store() const {
    return CalibrationStore((root_ / "user").string(), (root_ / "etc").string());
  }

  fs::path root_;
};

Calibration Example() {
  Calibration c;
  c.serial = "VC000001";
  // -1.5e-6 and 3.25e-10 have no exact binary form, so the text must carry enough digits for the
  // same doubles to come back; the test compares them with ==.
  c.polynomial.coefficients = {350.1220703125, 0.244140625, -1.5e-6, 3.25e-10};
  c.rms_nm = 0.012;
  c.lines = 7;
  c.source = "lamp fluorescent";
  c.created = "2027-01-02T09:30:00Z";
  return c;
}

TEST_F(Store, SavedCalibrationReadsBackExactly) {
  std::string error, path;
  ASSERT_TRUE(store().Save(Example(), error, &path)) << error;
  EXPECT_EQ(path, (root_ / "user/VC000001/calibration.txt").string());
  auto back = store().Load("VC000001", error);
  ASSERT_TRUE(back) << error;
  EXPECT_EQ(back->polynomial.coefficients, Example().polynomial.coefficients);
  EXPECT_EQ(back->rms_nm, 0.012);
  EXPECT_EQ(back->lines, 7);
  EXPECT_EQ(back->source, "lamp fluorescent");
  EXPECT_EQ(back->created, "2027-01-02T09:30:00Z");
  // No leftover under the temporary name may remain once Save has succeeded.
  EXPECT_FALSE(fs::exists(path + ".partial"));
}

TEST_F(Store, UserFolderFirstThenTheSystemsAndClearTouchesOnlyTheUsers) {
  // Two coefficients here against four in Example(), so the size alone tells which folder an
  // answer came from.
  Write(root_ / "etc/VC000001/calibration.txt", "serial VC000001\ncoefficients 300 0.5\n");
  std::string error;
  auto system = store().Load("VC000001", error);
  ASSERT_TRUE(system) << error;
  EXPECT_EQ(system->polynomial.coefficients, (std::vector<double>{300, 0.5}));

  ASSERT_TRUE(store().Save(Example(), error)) << error;
  EXPECT_EQ(store().Load("VC000001", error)->polynomial.coefficients.size(), 4u);

  ASSERT_TRUE(store().Clear("VC000001", error)) << error;
  EXPECT_EQ(store().Load("VC000001", error)->polynomial.coefficients.size(), 2u);  // the system's again
  EXPECT_TRUE(store().Clear("NOTHING", error));                                    // none is fine
  // A serial number with no calibration gives no result and an empty error, which is how a caller
  // tells it from a file that is there but cannot be used.
  EXPECT_FALSE(store().Load("NOTHING", error));
  EXPECT_EQ(error, "");
}

TEST_F(Store, MalformedFilesAreReportedNotUsed) {
  // Two to six coefficients are allowed, so one and seven mark the limits from outside. In the
  // last case the file names another serial number than the folder it lies in.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"coefficients 300 0.5\n", "no serial number"},
      {"serial VC000001\n", "'coefficients' must be 2 to 6 numbers (c0 c1 ... in nm)"},
      {"serial VC000001\ncoefficients 300\n", "'coefficients' must be 2 to 6 numbers (c0 c1 ... in nm)"},
      {"serial VC000001\ncoefficients 300 0.5 x\n",
       "'coefficients' must be 2 to 6 numbers (c0 c1 ... in nm)"},
      {"serial VC000001\ncoefficients 1 2 3 4 5 6 7\n",
       "'coefficients' must be 2 to 6 numbers (c0 c1 ... in nm)"},
      {"serial OTHER\ncoefficients 300 0.5\n", "is for the serial number 'OTHER'"},
  };
  for (const auto &[text, message] : cases) {
    Write(root_ / "user/VC000001/calibration.txt", text);
    std::string error;
    EXPECT_FALSE(store().Load("VC000001", error));
    // Only a part of the error is compared, so the store may add more around it, such as the path.
    EXPECT_NE(error.find(message), std::string::npos) << text << " -> " << error;
  }
  // Unknown keys and comments are passed over.
  Write(root_ / "user/VC000001/calibration.txt",
        "# mine\nserial VC000001\nfuture 1 2\ncoefficients 300 0.5 # c0 c1\n");
  std::string error;
  EXPECT_TRUE(store().Load("VC000001", error)) << error;
}

TEST_F(Store, SerialNumbersThatCannotNameAFolderAreRefused) {
  // Empty, climbing out of the folder, holding a slash, starting with a dot, one character too
  // long at 65, and holding a space.
  for (const std::string &serial :
       std::vector<std::string>{"", "../../etc", "a/b", ".hidden", std::string(65, 'A'), "sp ace"}) {
    EXPECT_NE(SerialFolderProblem(serial), "") << serial;
    Calibration c = Example();
    c.serial = serial;
    std::string error;
    EXPECT_FALSE(store().Save(c, error)) << serial;
    EXPECT_FALSE(store().Load(serial, error));
    // Refusal comes with a message, unlike the silent answer for a serial number that is merely
    // not stored.
    EXPECT_NE(error, "");
  }
  // A dash, an underscore and a dot inside the name are allowed.
  EXPECT_EQ(SerialFolderProblem("LAB-2_b.1"), "");
  EXPECT_FALSE(fs::exists(root_ / "etc"));
}

TEST_F(Store, FramesAreKeptByTheirSettings) {
  StoredFrame dark{"VC000001", {10000, 0, 0}, 20, "2027-01-02T09:31:00Z", {1000.5, 1001.25, 999.0}};
  std::string error;
  ASSERT_TRUE(store().SaveFrame(FrameKind::kDark, dark, error)) << error;
  // Only the settings change, so the second frame must be kept beside the first and not replace
  // it, and dark.values still serves for the comparison below.
  dark.settings = {20000, 3, 10};
  ASSERT_TRUE(store().SaveFrame(FrameKind::kDark, dark, error)) << error;

  auto back = store().LoadFrame(FrameKind::kDark, "VC000001", {10000, 0, 0}, error);
  ASSERT_TRUE(back) << error;
  EXPECT_EQ(back->values, dark.values);
  EXPECT_EQ(back->frames, 20);
  // A gain of 1 instead of 0 finds nothing: the settings must match exactly, and no nearest frame
  // is offered.
  EXPECT_FALSE(store().LoadFrame(FrameKind::kDark, "VC000001", {10000, 1, 0}, error));
  // The two kinds are kept apart, so a dark is not found as a reference with the same settings.
  EXPECT_FALSE(store().LoadFrame(FrameKind::kReference, "VC000001", {10000, 0, 0}, error));
  EXPECT_EQ(store().StoredFrameSettings(FrameKind::kDark, "VC000001").size(), 2u);
  EXPECT_TRUE(store().StoredFrameSettings(FrameKind::kReference, "VC000001").empty());
}

}  // namespace

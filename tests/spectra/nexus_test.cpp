// NeXus files as HDF5 sees them: the layout, frames appended one by one, and
// a file that stays readable with the frames written before a full disk.
#include <gtest/gtest.h>

#include <hdf5.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <numeric>
#include <string>
#include <vector>

#include "nexus_file.h"

namespace {

namespace fs = std::filesystem;
using namespace spectra;

// Writes runs with NexusFile and reads them back with plain HDF5 calls, so that the checks do not
// lean on the code under test. SampleRun and Frame make the input, and the fixture gives each test
// a folder of its own with one path in it, where Rows and Bytes look after the writer has closed
// the file. One test keeps a reader open during the writing, and another does the writing in a
// child process whose file size is limited.
constexpr int kPixels = 2048;

RunDescription SampleRun(bool calibrated) {
  RunDescription run;
  run.serial = "VC000001";
  run.product = "ornis64 virtual line camera";
  run.sensor = "ILX554B";
  run.pixels = kPixels;
  run.mcu1_version = "01.02";
  run.mcu2_version = "01.00";
  run.library_version = "01.02";
  run.exposure_us = 10000;
  run.gain = 3;
  run.offset = 7;
  run.mode = "free";
  // A processed spectrum is named only together with a calibration; the plain run has neither.
  if (calibrated) {
    run.calibration = Polynomial{{350.0, 0.25}};
    run.processed_name = "absorbance";
    run.processed_units = "AU";
  }
  run.start_time = "2027-01-02T09:30:00Z";
  return run;
}

std::vector<uint16_t> Frame(uint64_t k) {
  std::vector<uint16_t> f(kPixels);
  // Pixel p of frame k holds k + p, so neighbouring frames differ in every pixel.
  std::iota(f.begin(), f.end(), static_cast<uint16_t>(k));
  return f;
}

class Nexus : public ::testing::Test {
 protected:
  void SetUp() override {
    // An array and not a pointer to a literal, because mkdtemp writes the folder's name over the
    // X's.
    char pattern[] = "/tmp/spectra-nexus-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    path_ = (root_ / "run.h5").string();
  }
  void TearDown() override { fs::remove_all(root_); }

  // Rows of a dataset of the file, read with HDF5 itself; -1 when unreadable.
  long long Rows(const std::string &dataset) {
    // Stops HDF5 from printing its error stack, since a missing file or dataset is an answer here
    // (-1) and not a fault.
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
    const hid_t file = H5Fopen(path_.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
    if (file < 0) return -1;
    const hid_t set = H5Dopen2(file, dataset.c_str(), H5P_DEFAULT);
    long long rows = -1;
    if (set >= 0) {
      const hid_t space = H5Dget_space(set);
      // Room for two dimensions, as for the frames by pixels of the intensity. HDF5 writes one
      // entry for each dimension, so a dataset with more must not be passed in. The first is the
      // number of rows.
      hsize_t dims[2] = {0, 0};
      H5Sget_simple_extent_dims(space, dims, nullptr);
      rows = static_cast<long long>(dims[0]);
      H5Sclose(space);
      H5Dclose(set);
    }
    H5Fclose(file);
    return rows;
  }

  // The values of a one-dimensional uint8 dataset; empty when unreadable.
  std::vector<uint8_t> Bytes(const std::string &dataset) {
    // Rows gives -1 for an unreadable dataset, which is raised to 0 before it becomes an unsigned
    // size.
    std::vector<uint8_t> values(static_cast<size_t>(std::max(Rows(dataset), 0LL)));
    const hid_t file = H5Fopen(path_.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
    const hid_t set = H5Dopen2(file, dataset.c_str(), H5P_DEFAULT);
    if (H5Dread(set, H5T_NATIVE_UINT8, H5S_ALL, H5S_ALL, H5P_DEFAULT, values.data()) < 0) values.clear();
    H5Dclose(set);
    H5Fclose(file);
    return values;
  }

  fs::path root_;
  std::string path_;
};

TEST_F(Nexus, FramesAndTheirRecordsGrowTogether) {
  std::string error;
  auto file = NexusFile::Create(path_, SampleRun(true), error);
  ASSERT_TRUE(file) << error;
  for (uint64_t k = 0; k < 5; ++k)
    ASSERT_TRUE(
        file->Append(Frame(k), {k, 1798882200000000000LL + static_cast<int64_t>(k) * 10000000, 10000}, error))
        << error;
  EXPECT_FALSE(file->Append(std::vector<uint16_t>(10), {}, error));  // wrong size: refused, nothing written
  std::vector<double> absorbance(kPixels, 0.25);
  std::vector<uint8_t> saturated(kPixels, 0);
  saturated[3] = 1;
  EXPECT_FALSE(file->SetProcessed(absorbance, saturated, "transmittance", error));  // not the one named
  EXPECT_FALSE(file->SetProcessed(absorbance, std::vector<uint8_t>(2), "absorbance", error));  // not its size
  ASSERT_TRUE(file->SetProcessed(absorbance, saturated, "absorbance", error)) << error;
  ASSERT_TRUE(file->Close("2027-01-02T09:30:01Z", error)) << error;
  // Each Append adds one row to all of these, and the refused frame of 10 pixels must not have
  // lengthened any of them.
  for (const char *name : {"entry/data/intensity", "entry/data/sequence", "entry/data/time",
                           "entry/data/time_ns", "entry/data/exposure_us"})
    EXPECT_EQ(Rows(name), 5) << name;
  EXPECT_EQ(Rows("entry/data/wavelength"), kPixels);
  EXPECT_EQ(Rows("entry/processed/absorbance"), kPixels);
  EXPECT_EQ(Bytes("entry/processed/saturated"), saturated);
  EXPECT_EQ(Rows("entry/instrument/detector/wavelength_calibration"), 2);
}

TEST_F(Nexus, AReaderFollowingTheFileDoesNotStopItsClose) {
  std::string error;
  auto file = NexusFile::Create(path_, SampleRun(true), error);
  ASSERT_TRUE(file) << error;
  ASSERT_TRUE(file->Append(Frame(0), {0, 0, 10000}, error)) << error;
  H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
  // Opened in HDF5's single-writer, multiple-reader mode while the writer still has the file, and
  // held open until after Close, which has to succeed all the same.
  const hid_t reader = H5Fopen(path_.c_str(), H5F_ACC_RDONLY | H5F_ACC_SWMR_READ, H5P_DEFAULT);
  ASSERT_GE(reader, 0);
  ASSERT_TRUE(file->Append(Frame(1), {1, 0, 10000}, error)) << error;
  // An empty list of saturated pixels is accepted, unlike one of the wrong length.
  ASSERT_TRUE(file->SetProcessed(std::vector<double>(kPixels, 0.5), {}, "absorbance", error)) << error;
  EXPECT_TRUE(file->Close("2027-01-02T09:30:01Z", error)) << error;
  H5Fclose(reader);
  EXPECT_EQ(Rows("entry/data/intensity"), 2);
  EXPECT_EQ(Rows("entry/processed/absorbance"), kPixels);
}

TEST_F(Nexus, TimesAreIsoWithNanoseconds) {
  // 1798882200 whole seconds since 1970 give the date and time, and the remaining 123456789 ns are
  // the fraction.
  EXPECT_EQ(IsoTime(1798882200123456789LL), "2027-01-02T09:30:00.123456789Z");
}

TEST_F(Nexus, AFullDiskLeavesAReadableFileOfTheFramesBeforeIt) {
  // A child process with a file-size limit writes until the disk is "full"
  // and closes; the file then holds exactly the frames it wrote.
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  const pid_t child = fork();
  if (child == 0) {
    // By default this signal kills a process that writes past its limit. Ignored, the write fails
    // instead, and Append can report it as it would a full disk.
    signal(SIGXFSZ, SIG_IGN);
    // 3 MiB holds at most 768 frames of 2048 two-byte pixels, so the limit is met well before the
    // 1000 frames of the loop.
    const rlimit limit{3 << 20, 3 << 20};
    setrlimit(RLIMIT_FSIZE, &limit);
    std::string error;
    auto file = NexusFile::Create(path_, SampleRun(false), error);
    // _exit leaves the child without running the exit handlers it inherited from the test program.
    if (!file) _exit(2);
    uint64_t k = 0;
    while (k < 1000 && file->Append(Frame(k), {k, 0, 10000}, error)) ++k;
    file->Close("2027-01-02T09:31:00Z", error);
    // The child's memory is not the parent's, so the count of frames goes back through the pipe.
    const long long written = static_cast<long long>(file->frames());
    (void)!write(report[1], &written, sizeof written);
    // Status 3 means that the limit was never reached, and 2 above that the file could not be
    // created.
    _exit(k < 1000 ? 0 : 3);
  }
  // With the parent's own write end closed, a child that dies early makes the read return 0 bytes
  // instead of waiting for ever.
  close(report[1]);
  long long written = -1;
  ASSERT_EQ(read(report[0], &written, sizeof written), static_cast<ssize_t>(sizeof written));
  close(report[0]);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_GT(written, 10);
  EXPECT_LT(written, 1000);
  EXPECT_EQ(Rows("entry/data/intensity"), written);
  EXPECT_EQ(Rows("entry/data/sequence"), written);
}

}  // namespace

// Discovery, opening and closing through the real kernel and Debian's
// libusb: string descriptors as the kernel delivers them, the interface claim
// as usbfs enforces it across processes, and closing.
#include <gtest/gtest.h>
#include <libusb.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "bench_identity.h"
#include "ornis64.h"
#include "vcam.h"

extern char **environ;

namespace {

using realstack::bench_identity;
using realstack::plug_bench_camera;

class Discovery : public ::testing::Test {
 protected:
  void SetUp() override { plug_bench_camera(); }
  void TearDown() override { ls_closedevice(); }
};

TEST_F(Discovery, TableHoldsTheStringsTheKernelReads) {
  const realstack::BenchIdentity id = bench_identity();
  ASSERT_EQ(ls_enumdevices(), 1);
  EXPECT_EQ(ls_devicecount(), 1);
  EXPECT_EQ(ls_currentdeviceindex(), -1);
  if (id.manufacturer) {
    EXPECT_EQ(std::string(ls_getvendorname(0)), *id.manufacturer);
  }
  if (id.product) {
    EXPECT_EQ(std::string(ls_getproductname(0)), *id.product);
  }
  EXPECT_EQ(std::string(ls_getserialnumber(0)), id.serial);
  if (id.bcd_device != 0) {
    EXPECT_EQ(ls_getmcu1version(0), id.bcd_device);
  }
  EXPECT_EQ(std::string(ls_getserialnumber(1)), "");
  EXPECT_EQ(std::string(ls_getvendorname(-1)), "");
}

TEST_F(Discovery, OpenBySerialMatchesExactly) {
  const realstack::BenchIdentity id = bench_identity();
  ASSERT_EQ(ls_enumdevices(), 1);
  std::string other_case = id.serial;
  for (char &c : other_case) c = static_cast<char>(std::islower(c) ? std::toupper(c) : std::tolower(c));
  if (other_case != id.serial) {
    EXPECT_EQ(ls_opendevicebyserial(other_case.c_str()), KT_ERR_SERIAL_NUM_NOT_FOUND);
  }
  EXPECT_EQ(ls_opendevicebyserial((id.serial + "X").c_str()), KT_ERR_SERIAL_NUM_NOT_FOUND);
  ASSERT_EQ(ls_opendevicebyserial(id.serial.c_str()), 0);
  EXPECT_EQ(ls_currentdeviceindex(), 0);
}

TEST_F(Discovery, FailingStringReadsGiveEmptyTexts) {
  vcam_fail_strings(0, LIBUSB_ERROR_PIPE);
  ASSERT_EQ(ls_enumdevices(), 1);
  EXPECT_EQ(std::string(ls_getvendorname(0)), "");
  EXPECT_EQ(std::string(ls_getproductname(0)), "");
  EXPECT_EQ(std::string(ls_getserialnumber(0)), "");
  vcam_fail_strings(0, 0);
}

// Another process opens the camera and reports what the library returned;
// usbfs decides whether the interface can be claimed.
int open_in_another_process() {
  char self[] = "/proc/self/exe";
  char filter[] = "--gtest_filter=ClaimProbe.OpenFromAnotherProcess";
  char brief[] = "--gtest_brief=1";
  char *argv[] = {self, filter, brief, nullptr};
  std::string marker = "REALSTACK_CLAIM_PROBE=1";
  std::vector<char *> env;
  for (char **e = environ; *e != nullptr; ++e) env.push_back(*e);
  env.push_back(marker.data());
  env.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, self, nullptr, nullptr, argv, env.data()) != 0) return -1000;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1001;
}

TEST(ClaimProbe, OpenFromAnotherProcess) {
  if (std::getenv("REALSTACK_CLAIM_PROBE") == nullptr) GTEST_SKIP() << "helper of ClaimTest";
  // The exit status carries the negated result (libusb codes are small).
  ASSERT_EQ(ls_enumdevices(), 1);
  std::exit(-ls_opendevicebyindex(0));
}

TEST_F(Discovery, ClaimIsExclusiveAcrossProcessesAndReleasedByClose) {
  ASSERT_EQ(ls_enumdevices(), 1);
  ASSERT_EQ(ls_opendevicebyindex(0), 0);
  EXPECT_EQ(-open_in_another_process(), LIBUSB_ERROR_BUSY);
  EXPECT_EQ(ls_closedevice(), 0);
  EXPECT_EQ(ls_closedevice(), 0);
  EXPECT_EQ(open_in_another_process(), 0);
  // Opening again after the other process has gone works as before.
  EXPECT_EQ(ls_opendevicebyindex(0), 0);
}

TEST_F(Discovery, OpenDoesNotTouchTheDeviceButCommandsDo) {
  ASSERT_EQ(ls_enumdevices(), 1);
  vcam_log_clear();
  ASSERT_EQ(ls_opendevicebyindex(0), 0);
  EXPECT_EQ(vcam_log_count(), 0);  // no vendor request: claiming is the host's business
  int32_t length = 0;
  EXPECT_EQ(ls_getpacketlength(&length, 1000), 0);
  EXPECT_EQ(length, 4096);
  ASSERT_EQ(vcam_log_count(), 1);
  vcam_log_entry e{};
  ASSERT_EQ(vcam_log_get(0, &e), 0);
  EXPECT_EQ(e.bm_request_type, 0xC0);
  EXPECT_EQ(e.b_request, 0x20);
  EXPECT_EQ(e.w_value & 0xFF, 253);
  EXPECT_EQ(e.timeout, 1000u);
}

}  // namespace

namespace {

// Control transfers that the device stalls, never answers or breaks reach
// the caller as the kernel reports them, and the next command goes through.
TEST_F(Discovery, ControlFailuresAsTheKernelReportsThem) {
  ASSERT_EQ(ls_enumdevices(), 1);
  ASSERT_EQ(ls_opendevicebyindex(0), 0);
  for (int error : {LIBUSB_ERROR_PIPE, LIBUSB_ERROR_TIMEOUT, LIBUSB_ERROR_IO}) {
    SCOPED_TRACE(libusb_error_name(error));
    vcam_force_reply(0, 0xC0, 0x20, nullptr, error);
    uint8_t mode = 7;
    EXPECT_EQ(ls_getmode(&mode, 1000), error);
    EXPECT_EQ(mode, 0);
    EXPECT_EQ(ls_getmode(&mode, 1000), 0);
    EXPECT_EQ(mode, 2);
  }
}

}  // namespace

// The library exports exactly its 74 ls_ functions and the camera API, and
// nothing else.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <memory>
#include <set>
#include <string>

namespace {

// clang-format off
const std::set<std::string> kExports = {
    "ls_libversion", "ls_initialize", "ls_geterrorstring",
    "ls_enumdevices", "ls_devicecount", "ls_currentdeviceindex", "ls_getvendorname", "ls_getproductname",
    "ls_getserialnumber", "ls_opendevicebyindex", "ls_opendevicebyserial", "ls_closedevice",
    "ls_getpipe", "ls_waitforpipe", "ls_getfps", "ls_setpacketlength",
    "ls_setmode", "ls_getmode", "ls_setstate", "ls_getstate", "ls_setinttime", "ls_getinttime",
    "ls_getpacketlength", "ls_customfirmware", "ls_getmcu1version", "ls_getmcu2version", "ls_getmcu2sensortype",
    "ls_getpowerpins", "ls_psy", "ls_cwp", "ls_dwp", "ls_savesettings", "ls_resetsettings", "ls_resetfifo",
    "ls_ep6stat",
    "ls_setadcconfig", "ls_getadcconfig", "ls_setadcmux", "ls_getadcmux", "ls_setadcpga", "ls_setadcpga1",
    "ls_setadcpga2", "ls_setadcpga3", "ls_getadcpga1", "ls_getadcpga2", "ls_getadcpga3", "ls_setadc3xpga",
    "ls_setadcoffset", "ls_setadcoffset1", "ls_setadcoffset2", "ls_setadcoffset3", "ls_getadcoffset1",
    "ls_getadcoffset2", "ls_getadcoffset3", "ls_setadc3xoffset",
    "ls_readi2c", "ls_writei2c", "ls_readi2cflash", "ls_writei2cflash", "ls_seti2cfreq", "ls_geti2cfreq",
    "ls_geti2cstat", "ls_geti2cstring",
    "ls_getsensortype", "ls_getsensorname", "ls_getsensorconfigmask", "ls_getsensormuxmask",
    "ls_getsensordefaultparameter", "ls_getminmaxtime",
    "ls_cpu2flashdata", "ls_cpu2flash_f0", "ls_cpu2Flash_f1", "ls_cpu2flash_f2", "ls_cpu2flash_f2_lastbyte",
};

// Kept apart from the ls_ names, so that the count of 74 checked below is theirs alone.
const std::set<std::string> kCameraApi = {
    "ornis64_list", "ornis64_open", "ornis64_open_index", "ornis64_close", "ornis64_get_info",
    "ornis64_set_exposure", "ornis64_get_exposure", "ornis64_set_mode", "ornis64_get_mode", "ornis64_set_gain",
    "ornis64_get_gain", "ornis64_set_offset", "ornis64_get_offset", "ornis64_set_adc_config",
    "ornis64_get_adc_config", "ornis64_save_settings",
    "ornis64_reset_settings", "ornis64_i2c_read", "ornis64_i2c_write", "ornis64_start", "ornis64_stop",
    "ornis64_read_frame", "ornis64_snap", "ornis64_get_stream_stats", "ornis64_hotplug_register",
    "ornis64_hotplug_deregister",
};
// clang-format on

// Names of the defined dynamic symbols of the shipping library file.
std::set<std::string> defined_dynamic_symbols() {
  // The dynamic table is what a program linked to the library can see; --defined-only leaves out
  // the symbols the library itself imports from others.
  const std::string command = std::string("nm -D --defined-only ") + ORNIS64_LIBRARY_FILE;
  // pclose as the deleter ends the pipe on each way out; a null pipe is not passed to it.
  std::unique_ptr<FILE, int (*)(FILE *)> pipe(popen(command.c_str(), "r"), pclose);
  std::set<std::string> names;
  // An empty set cannot pass for a good result: it differs from the expected names, so the
  // comparison fails.
  if (!pipe) return names;
  std::array<char, 512> line{};
  while (fgets(line.data(), line.size(), pipe.get()) != nullptr) {
    char type = 0;
    char name[400] = {};
    // A line such as "0000000000001130 T ls_getfps" yields two values, since %*s skips the address
    // without counting it. Type A is left out because nm lists version names as absolute symbols,
    // and they are not functions.
    if (sscanf(line.data(), "%*s %c %399s", &type, name) == 2 && type != 'A') {
      std::string n(name);
      // Cuts a version suffix: "name@@V1" becomes "name". Without an '@' find returns npos and the
      // whole name stays.
      names.insert(n.substr(0, n.find('@')));
    }
  }
  return names;
}

TEST(ExportList, ExactlyTheSeventyFourFunctionsAndTheCameraApi) {
  // A set swallows a name entered twice, so the size shows a duplicate or a lost entry before the
  // library is looked at.
  ASSERT_EQ(kExports.size(), 74u);
  std::set<std::string> expected = kExports;
  expected.insert(kCameraApi.begin(), kCameraApi.end());
  // Equality works both ways: a missing function fails, and so does a helper that became visible
  // by accident.
  EXPECT_EQ(defined_dynamic_symbols(), expected);
}

}  // namespace

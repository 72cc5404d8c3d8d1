// The cameras the window lists: the entries of the library's device table
// (what ls_opendevicebyindex opens), in its order, each with its place on
// the bus, then the cameras on the bus that this process may not open.
#pragma once

#include <ornis64.h>

#include <cstdint>
#include <string>
#include <vector>

namespace camera_list {

struct ListedCamera {
  std::string text;         // "product serial", or where it is and why it cannot be opened
  int32_t tableIndex = -1;  // entry of the library's device table; -1: not in it
  int32_t busAddress = -1;  // BusAddressOf its record; -1: not known
  int32_t access = 0;       // 0, or the code with which it could not be opened
};

// Bus number and device address in one value: the same camera, while it stays
// on the bus, has the same one.
int32_t BusAddressOf(const ornis64_device &record);

// Call right after ls_enumdevices has returned `tableCount`. A table entry
// whose camera the bus listing does not show (the bus changed in between)
// keeps busAddress -1.
std::vector<ListedCamera> ListCameras(int32_t tableCount);

// A camera that a hot-plug event reports, not (yet) in the device table.
ListedCamera CameraOfRecord(const ornis64_device &record);

// The cameras on the bus now, as ornis64_list gives them.
std::vector<ornis64_device> BusCameras();

}  // namespace camera_list

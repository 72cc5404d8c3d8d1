#include "camera_list.h"

#include "access_text.h"
#include "bus_listing.h"

namespace camera_list {
namespace {

// A record's text field holds the camera's text cut to fit.
template <std::size_t N>
bool SameText(const char (&field)[N], const std::string &text) {
  return text.compare(0, N - 1, field) == 0;
}

}  // namespace

int32_t BusAddressOf(const ornis64_device &record) { return record.bus << 8 | record.address; }

// The count first, then the records (none when the listing fails).
std::vector<ornis64_device> BusCameras() { return bus_listing::ListBus(0).devices; }

ListedCamera CameraOfRecord(const ornis64_device &record) {
  ListedCamera camera;
  camera.busAddress = BusAddressOf(record);
  camera.access = record.access;
  if (record.access == 0)
    camera.text = std::string(record.product) + ' ' + record.serial;
  else
    camera.text = "bus " + std::to_string(record.bus) + ", address " + std::to_string(record.address) + ": " +
                  access_text::AccessText(record.access);
  return camera;
}

std::vector<ListedCamera> ListCameras(int32_t tableCount) {
  const std::vector<ornis64_device> bus = BusCameras();
  std::vector<ListedCamera> cameras;
  // The table holds the openable cameras in the order the bus lists them.
  std::size_t next = 0;
  for (int32_t i = 0; i < tableCount; ++i) {
    ListedCamera camera;
    const std::string product = ls_getproductname(i);
    const std::string serial = ls_getserialnumber(i);
    camera.text = product + ' ' + serial;
    camera.tableIndex = i;
    for (std::size_t k = next; k < bus.size(); ++k) {
      if (bus[k].access != 0 || !SameText(bus[k].product, product) || !SameText(bus[k].serial, serial))
        continue;
      camera.busAddress = BusAddressOf(bus[k]);
      next = k + 1;
      break;
    }
    cameras.push_back(std::move(camera));
  }
  for (const ornis64_device &record : bus)
    if (record.access != 0) cameras.push_back(CameraOfRecord(record));
  return cameras;
}

}  // namespace camera_list

/*
 * Forwards device listing, text look-up, opening and closing to the kt functions, handing each the
 * one shared library state, so a listing made by one call is there for the next.
 */
#include "kt_devices.h"
#include "kt_library.h"
#include "ornis64.h"

extern "C" int32_t ls_enumdevices(void) { return kt::enumerate_devices(kt::library()); }

// Reads the stored index straight from the device table, without a new enumeration.
extern "C" int32_t ls_currentdeviceindex(void) { return kt::library().table.CurrentIndex; }

extern "C" const char *ls_getvendorname(int32_t index) {
  return kt::device_text(kt::library(), index, kt::DeviceText::Manufacturer);
}

extern "C" const char *ls_getproductname(int32_t index) {
  return kt::device_text(kt::library(), index, kt::DeviceText::Product);
}

extern "C" const char *ls_getserialnumber(int32_t index) {
  return kt::device_text(kt::library(), index, kt::DeviceText::SerialNumber);
}

extern "C" int32_t ls_opendevicebyindex(int32_t index) {
  return kt::open_device_by_index(kt::library(), index);
}

extern "C" int32_t ls_opendevicebyserial(const char *serial) {
  return kt::open_device_by_serial(kt::library(), serial);
}

extern "C" int32_t ls_closedevice(void) { return kt::close_device(kt::library()); }

// The exports whose results are narrower than 32 bits. The C calling
// convention leaves the upper bits of a uint8_t/uint16_t result undefined, so
// these are defined under their export names with a uint32_t result: the
// caller always finds the value zero-extended in the whole register. The
// public header is not included here, because it declares the narrow types.
#include <cstdint>

#include "kt_library.h"

#define LS_NARROW_EXPORT(name) __asm__(name) __attribute__((visibility("default")))

extern "C" {

uint32_t ls_libversion_u32() LS_NARROW_EXPORT("ls_libversion");
uint32_t ls_devicecount_u32() LS_NARROW_EXPORT("ls_devicecount");
uint32_t ls_getmcu1version_u32(int32_t index) LS_NARROW_EXPORT("ls_getmcu1version");

// The project's version: high byte major, low byte minor.
uint32_t ls_libversion_u32() { return (ORNIS64_VERSION_MAJOR << 8) | ORNIS64_VERSION_MINOR; }

uint32_t ls_devicecount_u32() { return static_cast<uint8_t>(kt::library().DeviceCount()); }

uint32_t ls_getmcu1version_u32(int32_t index) { return kt::library().Mcu1Version(index); }

}  // extern "C"

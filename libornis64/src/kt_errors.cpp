/*
 * Turns any signed 32-bit result code into a text, choosing the source by the sign and size of the
 * number. Zero and positive codes are settled first, the positive ones as Linux errno numbers.
 * Negative codes are split at one boundary: those above it go to libusb, the rest are looked up in
 * a constant table of the library's own codes. Each branch ends in a return, so the order of the
 * tests decides which source answers. The only state written is a per-thread buffer for composed
 * texts, so threads can ask at the same time without a lock.
 */
#include "kt_errors.h"

#include <libusb.h>

#include <array>
#include <cstdio>

#include "ornis64.h"

namespace kt {
namespace {

// One row of the table for the library's own codes. Rows are matched by exact value, so their
// order matters only if two rows had the same code, when the earlier one would win.
struct NamedCode {
  // Must be -10000 or lower to be found: the lookup is not reached for anything above that.
  int32_t code;
  // Handed to the caller as it is, not copied, so it has to point to storage that lasts, as the
  // string literals do.
  const char *name;
};

// The names are also the texts (the camera API's add what is allowed). Two codes read "SUCCESS": 0, and an
// MCU2 error reply that carries device error number 0.
constexpr NamedCode kNamedCodes[] = {
    {KT_ERR_NO_DEVICES_ATTACHED, "KT_ERR_NO_DEVICES_ATTACHED"},
    {KT_ERR_DEVICE_INDEX_OUT_OF_RANGE, "KT_ERR_DEVICE_INDEX_OUT_OF_RANGE"},
    {KT_ERR_SERIAL_NUM_NOT_FOUND, "KT_ERR_SERIAL_NUM_NOT_FOUND"},
    {KT_ERR_USB_INVALID_HANDLE, "KT_ERR_USB_INVALID_HANDLE"},
    {KT_ERR_DEVICE_ACTIVE, "KT_ERR_DEVICE_ACTIVE"},
    {KT_ERR_CONTROL_TRANSFER, "KT_ERR_CONTROL_TRANSFER"},
    {KT_ERR_I2C_INVALID_SIZE, "KT_ERR_I2C_INVALID_SIZE"},
    {KT_ERR_SER_INVALID_SIZE, "KT_ERR_SER_INVALID_SIZE"},
    {KT_ERR_SER_READ_ZERO_LENGTH, "KT_ERR_SER_READ_ZERO_LENGTH"},
    {KT_ERR_LENGTH_FLASH_FILE, "KT_ERR_LENGTH_FLASH_FILE"},
    {KT_ERR_OPEN_FLASH_FILE, "KT_ERR_OPEN_FLASH_FILE"},
    {KT_ERR_GET_INVALID_FORMAT, "KT_ERR_GET_INVALID_FORMAT"},
    {KT_ERR_CPU2_REGISTER, "KT_ERR_CPU2_REGISTER"},
    {KT_ERR_CPU2_BASE, "SUCCESS"},
    {KT_ERR_CPU2_UNKNOWN_CMD, "KT_ERR_CPU2_UNKNOWN_CMD"},
    {KT_ERR_CPU2_UNKNOWN_SET_CMD, "KT_ERR_CPU2_UNKNOWN_SET_CMD"},
    {KT_ERR_CPU2_UNKNOWN_GET_CMD, "KT_ERR_CPU2_UNKNOWN_GET_CMD"},
    {KT_ERR_CPU2_SET_CMD_PARAM, "KT_ERR_CPU2_SET_CMD_PARAM"},
    {KT_ERR_CPU2_GET_CMD_PARAM, "KT_ERR_CPU2_GET_CMD_PARAM"},
    {KT_ERR_CPU2_SET_CMD_VALUE, "KT_ERR_CPU2_SET_CMD_VALUE"},
    {KT_ERR_CPU2_FLASH_F0_CMD, "KT_ERR_CPU2_FLASH_F0_CMD"},
    {KT_ERR_CPU2_FLASH_F1_CMD, "KT_ERR_CPU2_FLASH_F1_CMD"},
    {KT_ERR_CPU2_FLASH_F1_PARAM, "KT_ERR_CPU2_FLASH_F1_PARAM"},
    {KT_ERR_CPU2_FLASH_SIZE, "KT_ERR_CPU2_FLASH_SIZE"},
    {KT_ERR_CPU2_FLASH_F2_CMD, "KT_ERR_CPU2_FLASH_F2_CMD"},
    {KT_ERR_CPU2_FLASH_WRITE, "KT_ERR_CPU2_FLASH_WRITE"},
    {KT_ERROR_SENSOR_TYPE, "KT_ERROR_SENSOR_TYPE"},
    {KT_ERROR_SENSOR_NOT_CONNECTED, "KT_ERROR_SENSOR_NOT_CONNECTED"},
    {KT_ERROR_SENSOR_EEP_INVALID, "KT_ERROR_SENSOR_EEP_INVALID"},
    {KT_ERR_POWER_SECURITY, "KT_ERR_POWER_SECURITY"},
    // The camera API's refusals say what is allowed.
    {KT_ERR_DEVICE_IN_USE, "KT_ERR_DEVICE_IN_USE: the camera is open in this process already"},
    {KT_ERR_BUFFER_TOO_SMALL, "KT_ERR_BUFFER_TOO_SMALL: the buffer holds fewer pixels than a frame"},
    {KT_ERR_NOT_STARTED, "KT_ERR_NOT_STARTED: the camera is not started"},
    {KT_ERR_MODE_RANGE, "KT_ERR_MODE_RANGE: mode must be 0 (one shot), 1 (trigger) or 2 (free running)"},
    {KT_ERR_EXPOSURE_RANGE,
     "KT_ERR_EXPOSURE_RANGE: exposure outside the sensor's limits (ornis64_get_info gives them)"},
    {KT_ERR_GAIN_RANGE, "KT_ERR_GAIN_RANGE: gain code must be 0..63"},
    {KT_ERR_OFFSET_RANGE, "KT_ERR_OFFSET_RANGE: offset code must be 0..511"},
};

// Linux errno texts 1..124, index = number - 1.
constexpr std::array<const char *, 124> kErrnoTexts = {
    "Operation not permitted",
    "No such file or directory",
    "No such process",
    "Interrupted system call",
    "I/O error",
    "No such device or address",
    "Arg list too long",
    "Exec format error",
    "Bad file number",
    "No child processes",
    "Try again",
    "Out of memory",
    "Permission denied",
    "Bad address",
    "Block device required",
    "Device or resource busy",
    "File exists",
    "Cross-device link",
    "No such device",
    "Not a directory",
    "Is a directory",
    "Invalid argument",
    "File table overflow",
    "Too many open files",
    "Not a typewriter",
    "Text (code segment) file busy",
    "File too large",
    "No space left on device",
    "Illegal seek",
    "Read-only file system",
    "Too many links",
    "Broken pipe",
    "Math argument out of domain of func",
    "Math result not representable",
    "Resource deadlock would occur",
    "File name too long",
    "No record locks available",
    "Function not implemented",
    "Directory not empty",
    "Too many symbolic links encountered",
    "Operation would block",
    "No message of desired type",
    "Identifier removed",
    "Channel number out of range",
    "Level 2 not synchronized",
    "Level 3 halted",
    "Level 3 reset",
    "Link number out of range",
    "Protocol driver not attached",
    "No CSI structure available",
    "Level 2 halted",
    "Invalid exchange",
    "Invalid request descriptor",
    "Exchange full",
    "No anode",
    "Invalid request code",
    "Invalid slot",
    "File locking deadlock error",
    "Bad font file format",
    "Device not a stream",
    "No data available",
    "Timer expired",
    "Out of streams resources",
    "Machine is not on the network",
    "Package not installed",
    "Object is remote",
    "Link has been severed",
    "Advertise error",
    "Srmount error",
    "Communication error on send",
    "Protocol error",
    "Multihop attempted",
    "RFS specific error",
    "Not a data message",
    "Value too large for defined data type",
    "Name not unique on network",
    "File descriptor in bad state",
    "Remote address changed",
    "Can not access a needed shared library",
    "Accessing a corrupted shared library",
    ".lib section in a.out corrupted",
    "Attempting to link in too many shared libraries",
    "Cannot exec a shared library directly",
    "Illegal byte sequence",
    "Interrupted system call should be restarted",
    "Streams pipe error",
    "Too many users",
    "Socket operation on non-socket",
    "Destination address required",
    "Message too long",
    "Protocol wrong type for socket",
    "Protocol not available",
    "Protocol not supported",
    "Socket type not supported",
    "Operation not supported on transport endpoint",
    "Protocol family not supported",
    "Address family not supported by protocol",
    "Address already in use",
    "Cannot assign requested address",
    "Network is down",
    "Network is unreachable",
    "Network dropped connection because of reset",
    "Software caused connection abort",
    "Connection reset by peer",
    "No buffer space available",
    "Transport endpoint is already connected",
    "Transport endpoint is not connected",
    "Cannot send after transport endpoint shutdown",
    "Too many references: cannot splice",
    "Connection timed out",
    "Connection refused",
    "Host is down",
    "No route to host",
    "Operation already in progress",
    "Operation now in progress",
    "Stale NFS file handle",
    "Structure needs cleaning",
    "Not a XENIX named type file",
    "No XENIX semaphores available",
    "Is a named type file",
    "Remote I/O error",
    "Quota exceeded",
    "No medium found",
    "Wrong medium type",
};

// Upper end of the range looked up in kNamedCodes, itself included: -10000 is searched for in the
// table, while -9999 is passed to libusb.
constexpr int32_t kFirstLibraryCode = -10000;

// Long enough for "Unknown Error (2147483647)". Trivially destructible, so
// the library can still be unloaded by dlclose.
thread_local char g_composed[32];

}  // namespace

const char *error_text(int32_t code) {
  // Zero needs its own test: it is above kFirstLibraryCode, so it would otherwise fall through to
  // libusb's wording.
  if (code == 0) return "SUCCESS";
  if (code > 0) {
    // The array starts at errno 1, hence the subtraction: code 5 reads index 4, "I/O error", and
    // code 124 reads index 123, the last one. The test for a positive code above keeps the index
    // from going below zero.
    if (code <= static_cast<int32_t>(kErrnoTexts.size())) return kErrnoTexts[code - 1];
    // Reached from 125 upwards. The longest result has 26 characters and a terminator, 27 of the
    // 32 bytes. A second such code on the same thread overwrites the first text, so a caller that
    // needs both must copy the first; the other branches leave the buffer alone.
    std::snprintf(g_composed, sizeof g_composed, "Unknown Error (%d)", static_cast<int>(code));
    return g_composed;
  }
  // Only negative codes get this far. The comparison is strict, so -1 to -9999 go to libusb; -4,
  // for example, is its code for a missing device.
  if (code > kFirstLibraryCode) return libusb_strerror(static_cast<int>(code));
  for (const NamedCode &named : kNamedCodes)
    if (named.code == code) return named.name;
  // A code at or below -10000 without a row in the table still gets a text, which keeps the result
  // non-null. Its number is not part of that text, unlike that of an unknown positive code.
  return "KT_ERR_UNKNOWN";
}

}  // namespace kt

/*
 * ornis64.h - public interface of libornis64, the driver library for the
 * ornis64 USB line camera.
 *
 * The library drives one camera at a time: no handle is passed, every call
 * works on the library's single device table and the one open device.
 *
 * Results
 *   Most functions return a signed 32-bit result code: 0 on success, a libusb
 *   error code (-1 to -99) passed through unchanged, or one of the LS_/KT_
 *   codes below. ls_geterrorstring() turns any code into text.
 *
 * Timeouts
 *   Every function that talks to the camera takes a timeout in milliseconds
 *   as its last argument (0 = no limit, except for register reads, which use
 *   at least 1000 ms and at most 25500 ms).
 *
 * Texts
 *   Functions returning const char * never return NULL. The text belongs to
 *   the library; do not free or modify it. Fixed texts (result names, sensor
 *   and I2C state names) live as long as the library; device strings live
 *   until the next ls_enumdevices(); texts composed by ls_geterrorstring()
 *   stay valid in the calling thread until that thread's next call of
 *   ls_geterrorstring().
 *
 * Threads
 *   - Call ls_initialize, ls_enumdevices, ls_opendevice*, ls_closedevice and
 *     ls_setpacketlength from one thread at a time, and never while another
 *     thread is inside ls_getpipe, ls_waitforpipe or ls_getfps.
 *   - Issue device commands from one thread at a time (a register write is
 *     two transfers).
 *   - One consumer thread may call ls_getpipe / ls_waitforpipe / ls_getfps
 *     while another thread issues device commands.
 *   - ls_geterrorstring and the catalogue look-ups may be called from any
 *     thread at any time.
 *
 * Narrow arguments (uint8_t, uint16_t) use only their low bits.
 */
#ifndef ORNIS64_H
#define ORNIS64_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Every function declared here is the library's public interface; inside the
 * library everything else is hidden. */
#if defined(__GNUC__)
#pragma GCC visibility push(default)
#endif

/* ---- Identity and constants -------------------------------------------- */

/** USB vendor ID and product ID of the camera (placeholders until the
 *  camera's own IDs are assigned). */
#define LS_USB_VENDOR_ID  0x1209
#define LS_USB_PRODUCT_ID 0x0001

/** Guard word that ls_psy, ls_cwp and ls_dwp require as second argument. */
#define LS_POWER_GUARD 0x5AFEC0DEu

/* ---- Result codes ------------------------------------------------------ */

#define KT_SUCCESS                        0
#define KT_ERR_NO_DEVICES_ATTACHED        (-10001)
#define KT_ERR_DEVICE_INDEX_OUT_OF_RANGE  (-10002)
#define KT_ERR_SERIAL_NUM_NOT_FOUND       (-10003)
#define KT_ERR_USB_INVALID_HANDLE         (-10004)
#define KT_ERR_DEVICE_ACTIVE              (-10005)
#define KT_ERR_CONTROL_TRANSFER           (-10006)
#define KT_ERR_I2C_INVALID_SIZE           (-10051)
#define KT_ERR_SER_INVALID_SIZE           (-10052)
#define KT_ERR_SER_READ_ZERO_LENGTH       (-10053) /* never returned; for callers */
#define KT_ERR_LENGTH_FLASH_FILE          (-10054) /* never returned; for callers */
#define KT_ERR_OPEN_FLASH_FILE            (-10055) /* never returned; for callers */
#define KT_ERR_GET_INVALID_FORMAT         (-10056)
#define KT_ERR_CPU2_REGISTER              (-10057)
/* MCU2 device error number n is reported as -10150 - n. */
#define KT_ERR_CPU2_BASE                  (-10150)
#define KT_ERR_CPU2_UNKNOWN_CMD           (-10151)
#define KT_ERR_CPU2_UNKNOWN_SET_CMD       (-10152)
#define KT_ERR_CPU2_UNKNOWN_GET_CMD       (-10153)
#define KT_ERR_CPU2_SET_CMD_PARAM         (-10154)
#define KT_ERR_CPU2_GET_CMD_PARAM         (-10155)
#define KT_ERR_CPU2_SET_CMD_VALUE         (-10156)
#define KT_ERR_CPU2_FLASH_F0_CMD          (-10157)
#define KT_ERR_CPU2_FLASH_F1_CMD          (-10158)
#define KT_ERR_CPU2_FLASH_F1_PARAM        (-10159)
#define KT_ERR_CPU2_FLASH_SIZE            (-10160)
#define KT_ERR_CPU2_FLASH_F2_CMD          (-10161)
#define KT_ERR_CPU2_FLASH_WRITE           (-10162)
#define KT_ERROR_SENSOR_TYPE              (-10201)
#define KT_ERROR_SENSOR_NOT_CONNECTED     (-10202)
#define KT_ERROR_SENSOR_EEP_INVALID       (-10203)
#define KT_ERR_POWER_SECURITY             (-10251)

/* ---- Library frame ----------------------------------------------------- */

/** Library version: high byte major, low byte minor (0x0101 for 1.1).
 *  The value is zero-extended in the whole 32-bit result register. */
uint16_t ls_libversion(void);

/** Sets the FIFO capacity in bytes (at least 1048576; values above
 *  2147483646 are clipped) and the bulk transfer length in bytes (at least
 *  256) for the next open. Both comparisons are signed, so 0 or a negative
 *  value gives the minimum. A device that is open keeps its FIFO and reader
 *  until it is closed. Never fails. Optional: without it, 4194304 and 4096
 *  apply. Not while another thread is inside ls_getpipe, ls_waitforpipe or
 *  ls_getfps. */
void ls_initialize(int32_t pipesize, int32_t packetlength);

/** Text of any result code: the name of a library code ("SUCCESS",
 *  "KT_ERR_..."), libusb's text for -1..-9999, the Linux errno text for
 *  1..124, "Unknown Error (N)" for N >= 125, "KT_ERR_UNKNOWN" otherwise.
 *  Never NULL; do not free or modify it. Fixed texts live as long as the
 *  library; an "Unknown Error (N)" text is kept per thread and stays valid
 *  until the same thread calls ls_geterrorstring again. Any thread, any time;
 *  needs no device. */
const char *ls_geterrorstring(int32_t code);

/* ---- Device discovery and opening -------------------------------------- */

/** Closes any open device, then rebuilds the device table from the cameras
 *  on the USB buses (devices with LS_USB_VENDOR_ID / LS_USB_PRODUCT_ID that
 *  this process may open). Returns the number of entries: 0 when none is
 *  found or the USB device list is unavailable. Texts returned before the
 *  call are invalid afterwards. */
int32_t ls_enumdevices(void);
/** Number of entries of the device table, modulo 256 (zero-extended in the
 *  32-bit result register). No transfer. */
uint8_t ls_devicecount(void);
/** Index of the open device, -1 when none is open. */
int32_t ls_currentdeviceindex(void);
/** Manufacturer / product / serial number text of table entry `index`, as
 *  the camera's string descriptors gave them at enumeration ("" when the
 *  camera has none or it could not be read). "" for an index outside the
 *  table. Never NULL; owned by the library and valid until the next
 *  ls_enumdevices() or unload. No transfer. */
const char *ls_getvendorname(int32_t index);
const char *ls_getproductname(int32_t index);
const char *ls_getserialnumber(int32_t index);
/** Closes any open device (also when the same index is asked again), then
 *  opens entry `index`, claims interface 0, creates the FIFO and starts the
 *  reader thread. Returns 0; KT_ERR_NO_DEVICES_ATTACHED for an empty table;
 *  KT_ERR_DEVICE_INDEX_OUT_OF_RANGE; the libusb code when the device cannot
 *  be opened or its interface claimed; LIBUSB_ERROR_NO_MEM when the FIFO,
 *  the transfer buffer or the thread cannot be had. On failure no device is
 *  open. */
int32_t ls_opendevicebyindex(int32_t index);
/** As ls_opendevicebyindex for the first entry whose serial number equals
 *  `serial` byte for byte (case-sensitive, no trimming). NULL or "" matches
 *  an empty serial number. KT_ERR_SERIAL_NUM_NOT_FOUND when none matches. */
int32_t ls_opendevicebyserial(const char *serial);
/** Stops the reader thread (waiting at most about one transfer timeout,
 *  1000 ms, for a transfer in progress; at once after the camera was
 *  unplugged), frees the FIFO with any data still in it, releases interface
 *  0 and closes the device. Returns 0, or the libusb code of releasing the
 *  interface; the device is closed in either case. 0 when none is open. */
int32_t ls_closedevice(void);

/* ---- Pixel data pipe --------------------------------------------------- */
/* The stream is the concatenation of complete bulk transfers of the packet
 * length, in arrival order, with nothing added; shorter transfers are
 * dropped whole. When the FIFO is full the reader waits: the oldest data
 * stay. One consumer thread at a time may call ls_getpipe, ls_waitforpipe
 * and ls_getfps, also while another thread sends device commands. */

/** Takes up to `length` bytes from the FIFO into `buffer` and returns how
 *  many were taken; 0 when the FIFO is empty. Never waits. With length <= 0
 *  returns the number of bytes held and takes nothing (buffer may be NULL).
 *  Returns 0 when no device is open or buffer is NULL. */
int32_t ls_getpipe(void *buffer, int32_t length);
/** Returns the number of bytes held at once if there are any; otherwise
 *  waits until the reader stores data or `timeout_ms` has passed and
 *  returns 0 (fetch with ls_getpipe then). Returns 0 at once when no device
 *  is open. May return 0 at once after a fetch that emptied the FIFO. */
int32_t ls_waitforpipe(int32_t timeout_ms);
/** Data rate measured by the reader over windows of about one second, in
 *  bytes per second (divide by the frame size for frames per second). Keeps
 *  its last value while nothing arrives; 0 when no device is open. */
uint32_t ls_getfps(void);
/** Sets the bulk transfer length in bytes for the next open (stored as
 *  given, without the minimum of ls_initialize). Returns 0,
 *  KT_ERR_DEVICE_ACTIVE while a device is open, or LIBUSB_ERROR_INVALID_PARAM
 *  (-2) for a value of 0 or below; on failure nothing changes. */
int32_t ls_setpacketlength(int32_t packetlength);

/* ---- Acquisition control ----------------------------------------------- */

/** Mode: 0 one shot, 1 external trigger, 2 free running (value AND 3). */
int32_t ls_setmode(uint8_t mode, uint32_t timeout);
int32_t ls_getmode(uint8_t *mode, uint32_t timeout);
/** State: 0 stopped, 1 running (value AND 1). */
int32_t ls_setstate(uint8_t state, uint32_t timeout);
int32_t ls_getstate(uint8_t *state, uint32_t timeout);
/** Integration time in microseconds. */
int32_t ls_setinttime(uint32_t inttime, uint32_t timeout);
int32_t ls_getinttime(uint32_t *inttime, uint32_t timeout);
/** The camera's packet (frame) length in bytes. */
int32_t ls_getpacketlength(int32_t *packetlength, uint32_t timeout);
int32_t ls_customfirmware(uint32_t *value, uint32_t timeout);
/** MCU1 version (bcdDevice) of a table entry as read at enumeration; 0 for a
 *  bad index. No transfer; zero-extended in the 32-bit result register. */
uint16_t ls_getmcu1version(int32_t index);
int32_t ls_getmcu2version(uint16_t *version, uint32_t timeout);
int32_t ls_getmcu2sensortype(uint16_t *sensortype, uint32_t timeout);
int32_t ls_getpowerpins(uint8_t *pins, uint32_t timeout);
/** Guarded power requests: `guard` must be LS_POWER_GUARD. */
int32_t ls_psy(uint8_t value, uint32_t guard, uint32_t timeout);
int32_t ls_cwp(uint8_t value, uint32_t guard, uint32_t timeout);
int32_t ls_dwp(uint8_t value, uint32_t guard, uint32_t timeout);
int32_t ls_savesettings(uint32_t timeout);
int32_t ls_resetsettings(uint32_t timeout);
/** Empties the camera's own data FIFO (not the library's). */
int32_t ls_resetfifo(uint32_t timeout);
int32_t ls_ep6stat(uint8_t *status, uint32_t timeout);

/* ---- ADC front end ----------------------------------------------------- */

int32_t ls_setadcconfig(uint16_t value, uint32_t timeout);
int32_t ls_getadcconfig(uint16_t *value, uint32_t timeout);
int32_t ls_setadcmux(uint16_t value, uint32_t timeout);
int32_t ls_getadcmux(uint16_t *value, uint32_t timeout);
int32_t ls_setadcpga(uint16_t gain1, uint16_t gain2, uint16_t gain3, uint32_t timeout);
int32_t ls_setadcpga1(uint16_t gain, uint32_t timeout);
int32_t ls_setadcpga2(uint16_t gain, uint32_t timeout);
int32_t ls_setadcpga3(uint16_t gain, uint32_t timeout);
int32_t ls_getadcpga1(uint16_t *gain, uint32_t timeout);
int32_t ls_getadcpga2(uint16_t *gain, uint32_t timeout);
int32_t ls_getadcpga3(uint16_t *gain, uint32_t timeout);
int32_t ls_setadc3xpga(uint16_t gain, uint32_t timeout);
int32_t ls_setadcoffset(uint16_t offset1, uint16_t offset2, uint16_t offset3, uint32_t timeout);
int32_t ls_setadcoffset1(uint16_t offset, uint32_t timeout);
int32_t ls_setadcoffset2(uint16_t offset, uint32_t timeout);
int32_t ls_setadcoffset3(uint16_t offset, uint32_t timeout);
int32_t ls_getadcoffset1(uint16_t *offset, uint32_t timeout);
int32_t ls_getadcoffset2(uint16_t *offset, uint32_t timeout);
int32_t ls_getadcoffset3(uint16_t *offset, uint32_t timeout);
int32_t ls_setadc3xoffset(uint16_t offset, uint32_t timeout);

/* ---- I2C bridge -------------------------------------------------------- */

/** Reads *count (1..64) bytes from the slave at 8-bit address `address`.
 *  On return *count is the number of valid bytes (0 unless status is I2C_OK). */
int32_t ls_readi2c(uint8_t address, uint8_t *buffer, uint16_t *count, uint8_t *status, uint32_t timeout);
/** Writes `count` (1..64) bytes to the slave at 8-bit address `address`. */
int32_t ls_writei2c(uint8_t address, const uint8_t *data, uint16_t count, uint8_t *status, uint32_t timeout);
int32_t ls_readi2cflash(uint8_t address, uint8_t *buffer, uint16_t *count, uint8_t *status, uint32_t timeout);
/** As ls_writei2c through the flash request; count may be 0..64. */
int32_t ls_writei2cflash(uint8_t address, const uint8_t *data, uint16_t count, uint8_t *status, uint32_t timeout);
/** Clock selection: 0 = 100 kHz, 1 = 400 kHz. */
int32_t ls_seti2cfreq(uint8_t selection, uint32_t timeout);
int32_t ls_geti2cfreq(uint8_t *selection, uint32_t timeout);
int32_t ls_geti2cstat(uint8_t *status, uint32_t timeout);
/** Name of an I2C status byte ("I2C_OK" for 8, "I2C_UNKNOWN" for unknown). */
const char *ls_geti2cstring(uint8_t status);

/* ---- Sensor catalogue -------------------------------------------------- */

/** Reads the sensor record: sensor type code (0x1000..0x100A) and pixel count. */
int32_t ls_getsensortype(uint16_t *sensortype, uint16_t *pixelcount, uint32_t timeout);
/** Sensor name, "" for an unknown code. */
const char *ls_getsensorname(uint16_t sensortype);
int32_t ls_getsensorconfigmask(uint16_t sensortype, uint16_t *mask, uint16_t *fixedbits);
int32_t ls_getsensormuxmask(uint16_t sensortype, uint16_t *mask, uint16_t *fixedbits);
int32_t ls_getsensordefaultparameter(uint16_t sensortype, uint16_t *config, uint16_t *mux,
                                     uint16_t *gain, uint16_t *offset, uint16_t *value5,
                                     uint16_t *value6, uint16_t *value7, uint16_t *value8);
/** Shortest and longest integration time in microseconds. */
int32_t ls_getminmaxtime(uint16_t sensortype, uint32_t *mintime, uint32_t *maxtime);

/* ---- MCU2 firmware programming ----------------------------------------- */

int32_t ls_cpu2flashdata(uint16_t length, const uint8_t *data, uint32_t timeout);
int32_t ls_cpu2flash_f0(uint32_t timeout);
int32_t ls_cpu2Flash_f1(uint16_t size, uint32_t timeout);
int32_t ls_cpu2flash_f2(int16_t *value, uint32_t timeout);
int32_t ls_cpu2flash_f2_lastbyte(uint8_t lastbyte, int16_t *value, uint32_t timeout);

#if defined(__GNUC__)
#pragma GCC visibility pop
#endif

#ifdef __cplusplus
}
#endif

#endif /* ORNIS64_H */

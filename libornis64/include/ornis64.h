/*
 * ornis64.h - public interface of libornis64, the driver library for the
 * ornis64 USB line camera.
 *
 * The ls_ functions drive one camera at a time: no handle is passed, every
 * call works on the library's single device table and the one open device.
 * The ornis64_ functions at the end serve any number of cameras at once,
 * each through a handle, and give every frame a record.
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
 *   - The ornis64_ functions of the camera API may be called from any thread
 *     (see their section), also while another thread uses the ls_ camera.
 *
 * USB (libusb-1.0)
 *   The library makes its own libusb context at load (libusb_init) and ends
 *   it at unload (libusb_exit). Discovery: libusb_get_device_list,
 *   libusb_get_device_descriptor, libusb_open, libusb_get_string_descriptor_ascii,
 *   libusb_close, libusb_unref_device, libusb_free_device_list. Opening:
 *   libusb_open, libusb_claim_interface(0), libusb_clear_halt(0x86) (an
 *   endpoint that stalled streams again after a re-open). Commands: vendor
 *   requests with libusb_control_transfer on the caller's thread. Pixel data:
 *   the reader thread keeps several bulk IN transfers on endpoint 0x86 in
 *   flight with the asynchronous API (libusb_alloc_transfer,
 *   libusb_fill_bulk_transfer, libusb_submit_transfer, libusb_cancel_transfer,
 *   libusb_free_transfer), without a transfer timeout, and handles the
 *   context's events with libusb_handle_events_timeout_completed; closing
 *   wakes it with libusb_interrupt_event_handler, cancels its transfers and
 *   waits for their completions before libusb_release_interface(0) and
 *   libusb_close. Texts of libusb codes come from libusb_strerror.
 *
 * Debug log
 *   The environment variable ORNIS64_DEBUG makes the library tell on
 *   standard error what its result codes do not: 1 errors (a stream that
 *   ended on an unplug or a stall, an open that failed), 2 also warnings
 *   (failed, short or overflowing transfers, the reader pausing after
 *   failures, a full FIFO, a failed libusb_clear_halt, failed or timed-out
 *   commands and settings the camera refused), 3 also info (open and close,
 *   the reader starting, resuming and stopping, hot-plug arrivals and
 *   departures), 4 also every bulk and control transfer. Unset, 0, negative
 *   or not a whole decimal number: off, the default; a number above 4: 4.
 *   It is read once, when the library is loaded. Each line is written whole
 *   with one write(2), so lines of several threads never mix:
 *     ornis64: [warning] reader: transfer failed (LIBUSB_TRANSFER_ERROR), pausing 100 ms
 *   The level, in brackets, is error, warning, info or debug (level 4); the
 *   word after it names the part of the library: library, camera, reader,
 *   command or hotplug. The texts are for people and may change; off, the
 *   log costs nothing measurable.
 *
 * Narrow arguments (uint8_t, uint16_t) use only their low bits.
 */
#ifndef ORNIS64_H
#define ORNIS64_H

#include <stddef.h>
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

/* clang-format off */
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
/* clang-format on */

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
/** Stops the reader thread (it cancels its transfers in flight and waits
 *  for their completions, which takes milliseconds whether the camera
 *  streams, idles or the FIFO is full), frees the FIFO with any data still
 *  in it, releases interface 0 and closes the device. Returns 0, or the libusb code of releasing the
 *  interface; the device is closed in either case. 0 when none is open. */
int32_t ls_closedevice(void);

/* ---- Pixel data pipe --------------------------------------------------- */
/* The stream is the concatenation of complete bulk transfers of the packet
 * length, in the order the device sent them, with nothing added; shorter
 * transfers are dropped whole. When the FIFO is full the reader waits and
 * submits no further transfer: the oldest data stay, and the device holds
 * its data meanwhile. One consumer thread at a time may call ls_getpipe, ls_waitforpipe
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

/* ---- Acquisition control ------------------------------------------------
 * Mode, state and integration time live in the camera's second
 * microcontroller (MCU2) and are reached by register writes (a command text
 * plus a status read: two transfers) and register reads (one transfer).
 * A refused write returns KT_ERR_CPU2_BASE - n for the camera's error number
 * n (e.g. KT_ERR_CPU2_SET_CMD_VALUE for a value out of range). The library
 * keeps no copy of any setting and checks no range itself.
 * Register getters write 0 into their out-value on any failure; the
 * one-request getters (ls_getpowerpins, ls_ep6stat) write it only on success.
 * A NULL out-pointer is refused with LIBUSB_ERROR_INVALID_PARAM (-2) before
 * anything is sent. Without an open device every command returns
 * KT_ERR_USB_INVALID_HANDLE and sends nothing.
 */

/** Acquisition mode: 0 one shot, 1 external trigger, 2 free running; the
 *  value sent is mode AND 3. */
int32_t ls_setmode(uint8_t mode, uint32_t timeout);
int32_t ls_getmode(uint8_t *mode, uint32_t timeout);
/** Acquisition state: 0 stopped, 1 running; the value sent is state AND 1.
 *  The library's reader runs from open to close whatever the state. */
int32_t ls_setstate(uint8_t state, uint32_t timeout);
int32_t ls_getstate(uint8_t *state, uint32_t timeout);
/** Integration (exposure) time in microseconds, the full 32 bits; see
 *  ls_getminmaxtime for the sensor's limits, which the camera enforces. */
int32_t ls_setinttime(uint32_t inttime, uint32_t timeout);
int32_t ls_getinttime(uint32_t *inttime, uint32_t timeout);
/** The camera's packet (frame) length in bytes: pixel count times 2. Open
 *  with ls_setpacketlength set to it so that each transfer is one frame. */
int32_t ls_getpacketlength(int32_t *packetlength, uint32_t timeout);
/** A value that identifies custom camera firmware (0 for the standard one). */
int32_t ls_customfirmware(uint32_t *value, uint32_t timeout);
/** MCU1 version (bcdDevice) of a table entry as read at enumeration; 0 for a
 *  bad index. No transfer; zero-extended in the 32-bit result register. */
uint16_t ls_getmcu1version(int32_t index);
/** MCU2 firmware version: high byte major, low byte minor (low 16 bits of
 *  the register). */
int32_t ls_getmcu2version(uint16_t *version, uint32_t timeout);
/** The sensor type as MCU2 knows it (codes as ls_getsensortype). */
int32_t ls_getmcu2sensortype(uint16_t *sensortype, uint32_t timeout);
/** State of the camera's power pins (one byte, meaning set by the camera). */
int32_t ls_getpowerpins(uint8_t *pins, uint32_t timeout);
/** Guarded power requests. `guard` must be LS_POWER_GUARD, else
 *  KT_ERR_POWER_SECURITY is returned before anything else (also without an
 *  open device) and nothing is sent. */
int32_t ls_psy(uint8_t value, uint32_t guard, uint32_t timeout);
int32_t ls_cwp(uint8_t value, uint32_t guard, uint32_t timeout);
int32_t ls_dwp(uint8_t value, uint32_t guard, uint32_t timeout);
/** Makes the camera store its current settings (mode, integration time,
 *  ADC) so that they survive power-off. */
int32_t ls_savesettings(uint32_t timeout);
/** Makes the camera return to its default settings. */
int32_t ls_resetsettings(uint32_t timeout);
/** Empties the camera's own data FIFO; the library's buffer is untouched. */
int32_t ls_resetfifo(uint32_t timeout);
/** Status byte of the camera's bulk IN endpoint 6. Bit LS_EP6_FRAMES_DROPPED
 *  is set once the camera has dropped frames it could not hold (the host did
 *  not collect them in time); ls_resetfifo clears it. */
int32_t ls_ep6stat(uint8_t *status, uint32_t timeout);
#define LS_EP6_FRAMES_DROPPED 0x04u

/* ---- ADC front end ------------------------------------------------------
 * Three channels with gain and offset, and eight 9-bit registers:
 *   0 configuration: bit 7 selects the input full scale (0: 2 V, 1: 4 V);
 *     ls_setadcconfig first reads the sensor record and sends
 *     (value AND mask) OR fixed bits of the fitted sensor
 *     (ls_getsensorconfigmask); it returns KT_ERROR_SENSOR_NOT_CONNECTED,
 *     KT_ERROR_SENSOR_EEP_INVALID or KT_ERROR_SENSOR_TYPE without writing
 *     when the sensor head cannot be read or is unknown;
 *   1 mux: likewise through the mux mask (always 0xC0 for the known sensors);
 *   2-4 gain of channels 1-3: a 6-bit code 0..63;
 *   5-7 offset of channels 1-3: sign and magnitude, bit 8 set = negative,
 *     bits 0-7 the magnitude.
 * The single-register setters send only the low 9 bits. The getters write
 * the caller's word only when the full register arrived. ls_setadcpga /
 * ls_setadcoffset (and the 3x forms, which repeat one value) send all three
 * channels in one request, unmasked.
 */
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

/* ---- I2C bridge ---------------------------------------------------------
 * Addresses are 8-bit, left-aligned (bit 0 ignored: 0xA0 and 0xA1 name the
 * same slave). Each read or write is followed by a fetch of the bus status
 * (8 = I2C_OK, 7 = I2C_NACK, ...; ls_geti2cstring names them). The result
 * code reports the USB side only: a slave that does not answer gives result
 * 0 with status I2C_NACK. The status byte is written only when its fetch
 * succeeded. Sizes outside the allowed range give KT_ERR_I2C_INVALID_SIZE
 * before anything is sent. Two threads sharing the bus can see each other's
 * status.
 */

/** Reads *count (1..64) bytes from the slave. On return *count is the number
 *  of valid bytes: 0 unless the data arrived whole and the status is I2C_OK.
 *  A short read returns KT_ERR_CONTROL_TRANSFER and fetches no status. */
int32_t ls_readi2c(uint8_t address, uint8_t *buffer, uint16_t *count, uint8_t *status, uint32_t timeout);
/** Writes `count` (1..64) bytes to the slave. */
int32_t ls_writei2c(uint8_t address, const uint8_t *data, uint16_t count, uint8_t *status, uint32_t timeout);
/** As ls_readi2c, through the camera's request for its I2C flash memory. */
int32_t ls_readi2cflash(uint8_t address, uint8_t *buffer, uint16_t *count, uint8_t *status, uint32_t timeout);
/** As ls_writei2c through the flash request; count may be 0..64 (0 sends an
 *  empty write, e.g. to poll an EEPROM's write cycle). */
int32_t ls_writei2cflash(uint8_t address, const uint8_t *data, uint16_t count, uint8_t *status,
                         uint32_t timeout);
/** Bus clock: 0 = 100 kHz, 1 = 400 kHz (only bit 0 is sent / delivered). */
int32_t ls_seti2cfreq(uint8_t selection, uint32_t timeout);
int32_t ls_geti2cfreq(uint8_t *selection, uint32_t timeout);
/** Fetches the bus status byte of the last exchange. */
int32_t ls_geti2cstat(uint8_t *status, uint32_t timeout);
/** Name of a bus status byte ("I2C_OK" for 8, "I2C_UNKNOWN" for 4 and 10 and
 *  above). A constant text; no device needed. */
const char *ls_geti2cstring(uint8_t status);

/* ---- Sensor catalogue ---------------------------------------------------
 * Sensor type codes 0x1000..0x100A: ILX554B, ILX553B, ILX751B, TSL201R,
 * TCD1304, TSL1402R, S12443, S11108, S11639-01, S11638, S12706. Apart from
 * ls_getsensortype these are table look-ups that need no device; an unknown
 * code gives KT_ERROR_SENSOR_TYPE with the out-values left as they were
 * (ls_getsensordefaultparameter: all eight 0).
 */

/** Reads the sensor head's record: sensor type code and pixel count. The
 *  type is set to 0 first. When the record arrived whole both words are
 *  delivered even if the head reports a problem:
 *  KT_ERROR_SENSOR_NOT_CONNECTED (the head did not answer) or
 *  KT_ERROR_SENSOR_EEP_INVALID (its memory holds no valid data). */
int32_t ls_getsensortype(uint16_t *sensortype, uint16_t *pixelcount, uint32_t timeout);
/** Sensor name, "" for an unknown code. A constant text. */
const char *ls_getsensorname(uint16_t sensortype);
/** Bits of the ADC configuration (or mux) register that a caller may change,
 *  and the bits always set, for this sensor. */
int32_t ls_getsensorconfigmask(uint16_t sensortype, uint16_t *mask, uint16_t *fixedbits);
int32_t ls_getsensormuxmask(uint16_t sensortype, uint16_t *mask, uint16_t *fixedbits);
/** Default ADC configuration, mux, gain and offset (register encodings) for
 *  this sensor; values 5 to 8 are reserved and always 0. */
int32_t ls_getsensordefaultparameter(uint16_t sensortype, uint16_t *config, uint16_t *mux, uint16_t *gain,
                                     uint16_t *offset, uint16_t *value5, uint16_t *value6, uint16_t *value7,
                                     uint16_t *value8);
/** Shortest and longest integration time in microseconds (unsigned: up to
 *  4260000000). */
int32_t ls_getminmaxtime(uint16_t sensortype, uint32_t *mintime, uint32_t *maxtime);

/* ---- MCU2 firmware programming ------------------------------------------
 * The single exchanges of an MCU2 firmware update; a programming tool
 * chooses the order (typically f0, f1 with the image size, data blocks,
 * then f2_lastbyte or f2). The library keeps no state between them, never
 * retries and sends nothing on its own after a failure.
 * Replies: a reply echoing another step gives KT_ERR_CPU2_REGISTER, any
 * other malformed reply KT_ERR_GET_INVALID_FORMAT. An error reply carrying
 * the loader's error number n gives KT_ERR_CPU2_BASE + n: the loader reports
 * its errors as -7 to -12, which come out as KT_ERR_CPU2_FLASH_F0_CMD to
 * KT_ERR_CPU2_FLASH_WRITE.
 */

/** Sends `length` (0..65535) bytes of the firmware image. Returns
 *  KT_ERR_CONTROL_TRANSFER when the camera accepts fewer. */
int32_t ls_cpu2flashdata(uint16_t length, const uint8_t *data, uint32_t timeout);
/** Enters the loader. */
int32_t ls_cpu2flash_f0(uint32_t timeout);
/** Announces the image size; succeeds only when the loader confirms it. */
int32_t ls_cpu2Flash_f1(uint16_t size, uint32_t timeout);
/** Finishes; *value receives the loader's value (low 16 bits), written only
 *  on success. */
int32_t ls_cpu2flash_f2(int16_t *value, uint32_t timeout);
/** Finishes with the image's last byte; *value receives the loader's value,
 *  or -1 when the loader answers with step 3; written only on success. */
int32_t ls_cpu2flash_f2_lastbyte(uint8_t lastbyte, int16_t *value, uint32_t timeout);

/* ==== Camera API: several cameras, a record for every frame ==============
 * Beside the ls_ functions, which serve the one camera that ls_opendevice*
 * opened, these functions serve any number of cameras at once through an
 * opaque handle. Every one returns 0 or a negative result code (libusb
 * codes, KT_ERR_*); ls_geterrorstring turns it into text.
 *
 * Threads: every function may be called from any thread. Calls on one
 * handle take turns inside the library (a settings change waits for a read
 * in progress on another thread, and the other way round); calls on
 * different handles run side by side. Read frames of one handle from one
 * thread at a time.
 *
 * Each open camera has its own reader thread, FIFO and transport, exactly
 * as the camera opened by ls_opendevice*: closing or unplugging one never
 * disturbs another. A camera open in this process, through a handle or
 * through ls_opendevice*, cannot be opened a second time
 * (KT_ERR_DEVICE_IN_USE).
 */

/** Refusals of the camera API; the texts name the allowed range. */
#define KT_ERR_DEVICE_IN_USE    (-10301) /* already open in this process */
#define KT_ERR_BUFFER_TOO_SMALL (-10302) /* fewer pixels of room than a frame has */
#define KT_ERR_NOT_STARTED      (-10303) /* a frame was asked of a stopped camera */
#define KT_ERR_MODE_RANGE       (-10304) /* mode: 0, 1 or 2 */
#define KT_ERR_EXPOSURE_RANGE   (-10305) /* outside the sensor's exposure limits */
#define KT_ERR_GAIN_RANGE       (-10306) /* gain code: 0..63 */
#define KT_ERR_OFFSET_RANGE     (-10307) /* offset code: 0..511 */

/** Acquisition modes (the ls_setmode values). */
#define ORNIS64_MODE_ONESHOT 0 /* one frame per start */
#define ORNIS64_MODE_TRIGGER 1 /* one frame per external trigger */
#define ORNIS64_MODE_FREE    2 /* free running, one frame per exposure */

typedef struct ornis64_camera ornis64_camera;

/** A camera on the bus, as ornis64_list gives it. Texts are NUL-terminated
 *  and cut to fit. */
typedef struct ornis64_device {
  char serial[64];
  char product[64];
  char manufacturer[64];
  uint16_t mcu1_version; /* bcdDevice, 0x0102 for 01.02 */
  uint8_t bus;           /* USB bus number */
  uint8_t address;       /* device address on the bus (changes on re-plug) */
  uint8_t port_path[8];  /* ports from the root hub, port_depth of them */
  int32_t port_depth;
  int32_t is_open; /* 1 when this process has it open (a handle or ls_) */
  int32_t access;  /* 0, or the libusb code with which it could not be
                      opened (LIBUSB_ERROR_ACCESS: no udev rule); its
                      texts are then empty */
} ornis64_device;

/** What ornis64_get_info tells of an open camera. */
typedef struct ornis64_info {
  char serial[64];
  char product[64];
  char sensor_name[32]; /* "" for a sensor the catalogue does not know */
  uint16_t sensor_type; /* catalogue code, 0x1000.. */
  uint16_t mcu1_version;
  uint16_t mcu2_version;
  uint16_t reserved;
  int32_t pixel_count;   /* pixels of a frame */
  int32_t packet_length; /* bytes of a frame (two a pixel) */
  uint32_t exposure_min_us;
  uint32_t exposure_max_us;
  int32_t reader_priority; /* 2: real-time, 1: raised nice value, 0: normal */
} ornis64_info;

/** ornis64_frame.flags: the library knows that frames were lost before this
 *  one and after the previous one it delivered: a transfer was dropped as
 *  short, overflowing or failed, or the library's ring was full. The camera's
 *  own report of dropped frames is asked for every quarter second while
 *  frames are read, so it marks the first frame delivered after the report,
 *  which may be a few frames after the gap. After each report the library
 *  empties the camera's FIFO, which clears the report, so that every later
 *  drop is seen too; the frames the camera held then are part of the loss
 *  reported. Starting and changing a setting cancel the transfers in flight,
 *  so that no frame of the earlier run is read as one of the new run. */
#define ORNIS64_FRAME_LOSS_BEFORE 0x1u

/** The record of one frame. */
typedef struct ornis64_frame {
  uint64_t sequence;    /* 0 for the first frame after a start, +1 for each one delivered */
  int64_t time_ns;      /* CLOCK_REALTIME at the end of the frame's transfer */
  int64_t monotonic_ns; /* CLOCK_MONOTONIC at the same moment */
  uint32_t exposure_us; /* settings in effect when the frame was taken */
  uint8_t mode;
  uint8_t reserved;
  uint16_t gain;
  uint16_t offset;
  uint16_t reserved2;
  uint32_t pixels; /* pixels written */
  uint32_t flags;  /* ORNIS64_FRAME_* */
} ornis64_frame;

/** Counters since the camera was opened. */
typedef struct ornis64_stream_stats {
  uint64_t frames_delivered; /* frames handed to the caller */
  uint64_t bytes_delivered;
  uint64_t transfers_completed; /* whole transfers stored in the ring */
  uint64_t transfers_short;     /* dropped: fewer bytes than a frame */
  uint64_t transfers_overflow;  /* dropped: the camera sent more than a frame */
  uint64_t transfer_errors;     /* failed transfers other than the above (time-out, I/O) */
  uint64_t ring_full;           /* times a whole transfer waited for room in the ring */
  uint64_t camera_drops;        /* times the camera reported frames it could not hold */
  uint64_t frames_discarded;    /* frames thrown away at a start or a settings change */
} ornis64_stream_stats;

/** Lists the cameras on the bus without opening them for use (each is opened
 *  briefly to read its texts). Writes min(count, capacity) records and
 *  returns the count, which may exceed `capacity` (NULL with 0 asks for the
 *  count alone). A camera this process may not open is listed with `access`
 *  set. */
int32_t ornis64_list(ornis64_device *devices, int32_t capacity);

/** Opens the first camera whose serial number equals `serial` (NULL: the
 *  first camera), agrees the packet length with it (each transfer is one
 *  frame), reads its sensor and settings, and starts its reader. Nothing
 *  else is sent: a camera found running keeps running, but no frame is read
 *  before ornis64_start. *camera receives the handle, to be freed with
 *  ornis64_close. KT_ERR_NO_DEVICES_ATTACHED, KT_ERR_SERIAL_NUM_NOT_FOUND,
 *  KT_ERR_DEVICE_IN_USE, or the libusb code of opening. */
int32_t ornis64_open(const char *serial, ornis64_camera **camera);
/** As ornis64_open for the index-th camera of ornis64_list
 *  (KT_ERR_DEVICE_INDEX_OUT_OF_RANGE beyond it). */
int32_t ornis64_open_index(int32_t index, ornis64_camera **camera);
/** Stops the camera if this handle started it, stops the reader and frees
 *  everything; also after an unplug. NULL is fine. The handle is invalid
 *  afterwards; no other call on it may be running. */
void ornis64_close(ornis64_camera *camera);

int32_t ornis64_get_info(ornis64_camera *camera, ornis64_info *info);

/** Settings. A change while the camera runs applies from the next frame:
 *  the camera is stopped, the setting sent, what the camera's and the
 *  library's buffers hold is discarded (counted in frames_discarded) and the
 *  camera restarted, so every frame read after the call returns was taken
 *  with the new setting. Values outside their range are refused before
 *  anything is sent (KT_ERR_*_RANGE). Getters give the value in effect. */
int32_t ornis64_set_exposure(ornis64_camera *camera, uint32_t exposure_us);
int32_t ornis64_get_exposure(ornis64_camera *camera, uint32_t *exposure_us);
int32_t ornis64_set_mode(ornis64_camera *camera, uint8_t mode);
int32_t ornis64_get_mode(ornis64_camera *camera, uint8_t *mode);
/** ADC gain code 0..63 and offset code 0..511 (bit 8 the sign, bits 0..7
 *  the magnitude in steps), as ls_setadcpga1 and ls_setadcoffset1 take them. */
int32_t ornis64_set_gain(ornis64_camera *camera, uint16_t gain);
int32_t ornis64_get_gain(ornis64_camera *camera, uint16_t *gain);
int32_t ornis64_set_offset(ornis64_camera *camera, uint16_t offset);
int32_t ornis64_get_offset(ornis64_camera *camera, uint16_t *offset);
/** ADC configuration word as ls_setadcconfig takes it (bit 7: 4 V full
 *  scale instead of 2 V; bits the sensor fixes are kept). The getter reads
 *  the word back from the camera. */
int32_t ornis64_set_adc_config(ornis64_camera *camera, uint16_t config);
int32_t ornis64_get_adc_config(ornis64_camera *camera, uint16_t *config);
/** As ls_savesettings / ls_resetsettings; after a reset the settings are
 *  read back from the camera. */
int32_t ornis64_save_settings(ornis64_camera *camera);
int32_t ornis64_reset_settings(ornis64_camera *camera);
/** As ls_readi2c / ls_writei2c on this camera (count: 1..64 bytes; status:
 *  the bus status byte, see ls_geti2cstring). */
int32_t ornis64_i2c_read(ornis64_camera *camera, uint8_t address, uint8_t *buffer, uint16_t *count,
                         uint8_t *status);
int32_t ornis64_i2c_write(ornis64_camera *camera, uint8_t address, const uint8_t *data, uint16_t count,
                          uint8_t *status);

/** Starts the acquisition. The camera's FIFO and the library's are emptied
 *  first, so no frame of an earlier run is ever read; the next frame has
 *  sequence 0. In one-shot mode each ornis64_read_frame asks the camera for
 *  its frame. Starting a started camera restarts it. */
int32_t ornis64_start(ornis64_camera *camera);
/** Stops the acquisition; frames already in the library can still be read. */
int32_t ornis64_stop(ornis64_camera *camera);

/** Reads the next whole frame into `pixels`, whose room `capacity` counts
 *  pixels, and its record into `record` (NULL: not wanted). Returns 0;
 *  LIBUSB_ERROR_TIMEOUT when none came within `timeout_ms` (0: do not wait);
 *  LIBUSB_ERROR_NO_DEVICE at once when the camera is gone and no frame is
 *  left; KT_ERR_NOT_STARTED when it is stopped and no frame is left;
 *  KT_ERR_BUFFER_TOO_SMALL, with the frame kept for the next call, when
 *  `capacity` is less than a frame. */
int32_t ornis64_read_frame(ornis64_camera *camera, uint16_t *pixels, size_t capacity, ornis64_frame *record,
                           int32_t timeout_ms);
/** Takes exactly one frame whose exposure began after the call, with the
 *  current settings, whatever the mode (in trigger mode: the next trigger),
 *  and leaves the camera as it was (running again when it ran). */
int32_t ornis64_snap(ornis64_camera *camera, uint16_t *pixels, size_t capacity, ornis64_frame *record,
                     int32_t timeout_ms);
/** The counters. While the camera runs, its report of dropped frames is
 *  asked for at once, so a read shorter than a quarter second is counted too. */
int32_t ornis64_get_stream_stats(ornis64_camera *camera, ornis64_stream_stats *stats);
/** The same counters for the camera opened with ls_opendevicebyindex or
 *  ls_opendevicebyserial, since it was opened: frames_delivered and
 *  bytes_delivered count what ls_getpipe handed out (frames of the packet
 *  length); the transfer counters and ring_full are its reader's. The ls_
 *  camera is not asked for its own drop report here (camera_drops and
 *  frames_discarded stay 0): read it with ls_ep6stat (LS_EP6_FRAMES_DROPPED).
 *  Sends nothing; may be called from any thread, also while another is
 *  inside ls_getpipe. KT_ERR_USB_INVALID_HANDLE when no ls_ camera is open. */
int32_t ornis64_get_pipe_stats(ornis64_stream_stats *stats);

/** Hot-plug. */
#define ORNIS64_HOTPLUG_ARRIVED 1
#define ORNIS64_HOTPLUG_LEFT    2
/** Called once for each camera that arrives or leaves, on a library thread;
 *  the record is valid during the call. It may call ornis64_list and
 *  ornis64_open; it should not block (later events wait for it). */
typedef void (*ornis64_hotplug_callback)(int32_t event, const ornis64_device *device, void *user);
/** Registers `callback` (NULL is refused with LIBUSB_ERROR_INVALID_PARAM);
 *  *id receives its number for ornis64_hotplug_deregister. Cameras present
 *  at registration are not announced (ornis64_list gives them). */
int32_t ornis64_hotplug_register(ornis64_hotplug_callback callback, void *user, int32_t *id);
/** After it returns the callback is not running and will not run again
 *  (called from inside the callback: after the callback returns). */
void ornis64_hotplug_deregister(int32_t id);

#if defined(__GNUC__)
#pragma GCC visibility pop
#endif

#ifdef __cplusplus
}
#endif

#endif /* ORNIS64_H */

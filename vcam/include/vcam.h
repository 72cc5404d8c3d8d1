/*
 * vcam.h - control API of the virtual camera, for tests and benchmarks.
 *
 * The virtual camera is a shared library (libvcam.so) that defines every
 * libusb-1.0 function and answers them from a model of the camera. Link it ahead of libusb (or LD_PRELOAD it)
 * and the library under test talks to simulated devices. These functions change the simulated bus and read
 * what crossed it. All of them are thread-safe.
 *
 * Devices are named by the id that vcam_add_camera / vcam_add_foreign return.
 */
#ifndef VCAM_H
#define VCAM_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Bus ----------------------------------------------------------------- */

/** Removes every device, clears faults, forced replies, the misuse count and
 *  the wire log, and restores the default bus rate. The environment variables are not read
 *  again: after a reset the bus is empty. */
void vcam_reset(void);

typedef struct vcam_camera_config {
  const char *manufacturer; /* NULL: default text; "" : no string (index 0) */
  const char *product;      /* NULL: default text; "" : no string (index 0) */
  const char *serial;       /* NULL: a generated distinct serial; "" : no string */
  uint16_t sensor_type;     /* 0: 0x1000 (ILX554B) */
  uint16_t pixel_count;     /* 0: 2048 */
  uint16_t bcd_device;      /* 0: 0x0102 */
} vcam_camera_config;

/** Plugs in a camera; cfg may be NULL for all defaults. Returns its id (>= 0). */
int vcam_add_camera(const vcam_camera_config *cfg);
/** Plugs in a device that is not our camera (another vendor or product). */
int vcam_add_foreign(uint16_t vendor_id, uint16_t product_id);
/** Unplugs a device: transfers in progress and later ones fail with
 *  LIBUSB_ERROR_NO_DEVICE, and it leaves the device list. Unsaved settings
 *  are lost (a power cycle); saved ones return with vcam_plug. */
void vcam_unplug(int id);
/** Plugs an unplugged device in again, as after a power cycle. */
void vcam_plug(int id);

/** 0: libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG) answers 0, as on a
 *  platform without hot-plug (vcam_reset restores 1). */
void vcam_set_hotplug_capability(int enabled);

/** Bus rate for bulk data in bytes per second; 0 = unpaced. Default 40e6. */
void vcam_set_bus_rate(double bytes_per_second);

/* ---- Camera state ---------------------------------------------------------- */

/** MCU2 registers (0 version, 1 mode, 2 state, 3 integration time, 252 custom,
 *  253 packet length, 254 sensor type, 255 status of last set). Writes any
 *  register without MCU2's checks; mode and state take effect as if commanded
 *  (state 1 starts frames), 253 sets the size in bytes of the following
 *  frames, 254 the sensor whose integration time limits apply. */
void vcam_set_register(int id, int reg, uint32_t value);
uint32_t vcam_get_register(int id, int reg);

/** The 7-byte sensor record of request 0x44. */
void vcam_set_sensor_record(int id, uint8_t status, uint16_t marker, uint16_t sensor_type,
                            uint16_t pixel_count);

/** ADC register 0..7 (9 bits) and the three-channel gain/offset words. */
uint16_t vcam_get_adc_register(int id, int reg);
void vcam_set_adc_register(int id, int reg, uint16_t value);

/** Raw byte of the I2C device at 8-bit address `address` (EEPROM at 0xA0). */
int vcam_i2c_peek(int id, uint8_t address, uint8_t offset);

/** Frames are produced at least this far apart besides the integration time
 *  (the sensor's readout time); default from the pixel count. */
void vcam_set_readout_us(int id, uint32_t readout_us);
/** Frames per second of the simulated external trigger (mode 1). */
void vcam_set_trigger_rate(int id, double hz);
/** Stream test mode: each frame starts with a little-endian uint32 sequence
 *  number (0, 1, 2, ...) and the rest of the frame is filled with bytes
 *  derived from it ((seq + i) & 0xFF at byte i), so a consumer can prove that
 *  nothing was lost, duplicated, reordered or corrupted. */
void vcam_set_stream_test(int id, int enabled);
/** Frames produced since plug-in, and frames dropped because the host did not
 *  collect them before the device-side buffer was full. */
uint64_t vcam_frames_produced(int id);
uint64_t vcam_frames_dropped(int id);

/** Frames held in the device-side buffer right now. */
int vcam_frames_buffered(int id);
/** Size of the device-side frame buffer in bytes (VCAM_DEVICE_BUFFER); 0
 *  restores the default of four frames of the current frame size. The buffer
 *  always holds at least one frame; a frame that does not fit is dropped and
 *  counted by vcam_frames_dropped. */
void vcam_set_device_buffer(int id, size_t bytes);

/** Temperature in degrees Celsius that the I2C temperature sensor (address
 *  byte 0x90) reports; default 31.5. */
void vcam_set_temperature(int id, double celsius);
/** The light the sensor sees from the next frame on (VCAM_LAMP). */
enum vcam_lamp {
  VCAM_LAMP_FLUORESCENT = 0, /* mercury lines and phosphors on a continuum (default) */
  VCAM_LAMP_HG_AR = 1,       /* a mercury-argon calibration lamp */
  VCAM_LAMP_FLAT = 2,        /* the same level at every wavelength */
  VCAM_LAMP_DARK = 3,        /* no light */
};
void vcam_set_lamp(int id, int lamp);
/** Wavelength on pixel p (from 0, at the pixel's centre), in nm:
 *  c[0] + c[1] p + c[2] p^2 + c[3] p^3 (VCAM_DISPERSION). NULL restores the
 *  default: 350-850 nm spread evenly over the pixels. */
void vcam_set_dispersion(int id, const double c[4]);
/** The wavelength that falls on pixel p (fractions allowed); 0 for an
 *  unknown camera. The truth a calibration is checked against. */
double vcam_wavelength_nm(int id, double pixel);
/** The firmware image of the last completed flash run on request 0xF1:
 *  copies up to `capacity` bytes and returns the image size (0 when none). */
int vcam_firmware_image(int id, uint8_t *buffer, int capacity);

/* ---- Host-side bookkeeping (to find leaks in the library under test) --- */

/** libusb handles of the device that are open now (0 after unplugging). */
int vcam_open_handles(int id);
/** 1 while some handle has interface 0 of the device claimed, else 0. */
int vcam_interface_claimed(int id);
/** libusb contexts alive (libusb_init minus libusb_exit), and libusb_device
 *  references held, over all devices and contexts. */
int vcam_libusb_contexts(void);
int vcam_device_references(void);

/* ---- Asynchronous transfers and misuse ------------------------------------ */

/** Transfers submitted (libusb_submit_transfer) whose callback has not run
 *  yet, over all handles. */
int vcam_transfers_in_flight(void);
/** Uses of the libusb API that libusb leaves undefined or that lose data,
 *  counted since the last vcam_reset and each reported on stderr:
 *   - libusb_release_interface while transfers of the handle are in flight;
 *   - libusb_close while transfers of the handle are in flight (they are
 *     cancelled; their callbacks, if they still run, count again);
 *   - a bulk transfer's callback that runs after the interface was released;
 *   - a callback that runs after its handle was closed;
 *   - libusb_submit_transfer on a closed handle (it fails with
 *     LIBUSB_ERROR_NO_DEVICE);
 *   - libusb_free_transfer of a transfer in flight (it is not freed). */
int vcam_misuse_count(void);
/** Copies the description of the latest misuse (NUL-terminated, cut to fit)
 *  and returns its length; 0 when there was none. */
int vcam_last_misuse(char *text, int capacity);
/** enabled != 0: the bulk completions of the device come back out of step:
 *  of every two transfers that complete one after the other, the first is
 *  held back until the second has completed, so that transfer k+1's
 *  callback runs before transfer k's. A held completion is never kept
 *  waiting for a transfer that has not been submitted. */
void vcam_reorder_completions(int id, int enabled);

/* ---- Faults ---------------------------------------------------------------- */

/** libusb error (e.g. LIBUSB_ERROR_ACCESS) returned by every libusb_open of the
 *  device; 0 clears. */
void vcam_fail_open(int id, int libusb_error);
/** libusb_claim_interface / libusb_release_interface fail with this error; 0 clears. */
void vcam_fail_claim(int id, int libusb_error);
void vcam_fail_release(int id, int libusb_error);
/** libusb_get_string_descriptor_ascii fails with this error; 0 clears. */
void vcam_fail_strings(int id, int libusb_error);

/** Forces the answer of the next control transfer of the device with this
 *  bmRequestType and bRequest (queued: several calls answer several
 *  transfers in order). result < 0: the transfer fails with that libusb error.
 *  result >= 0: the transfer moves `result` bytes; for IN the first `result`
 *  bytes of `data` are delivered (data may be NULL for zeros). The model does
 *  not see a forced transfer. A forced error is returned at once (a forced
 *  LIBUSB_ERROR_TIMEOUT does not wait). */
void vcam_force_reply(int id, uint8_t bm_request_type, uint8_t b_request, const void *data, int result);
/** Convenience: forces the next 0x20 IN reply text (sent without NUL). */
void vcam_force_text_reply(int id, const char *text);

/* Asynchronous transfers complete with the matching status:
 * LIBUSB_TRANSFER_TIMED_OUT, a short LIBUSB_TRANSFER_COMPLETED,
 * LIBUSB_TRANSFER_OVERFLOW, LIBUSB_TRANSFER_STALL, LIBUSB_TRANSFER_NO_DEVICE,
 * LIBUSB_TRANSFER_ERROR. */
enum vcam_bulk_fault {
  VCAM_BULK_OK = 0,        /* no fault */
  VCAM_BULK_TIMEOUT = 1,   /* LIBUSB_ERROR_TIMEOUT after the full timeout */
  VCAM_BULK_SHORT = 2,     /* a short transfer (half the length) */
  VCAM_BULK_OVERFLOW = 3,  /* LIBUSB_ERROR_OVERFLOW */
  VCAM_BULK_STALL = 4,     /* LIBUSB_ERROR_PIPE; the endpoint stays halted
                              until libusb_clear_halt or a power cycle */
  VCAM_BULK_NO_DEVICE = 5, /* the device is unplugged at this transfer */
  VCAM_BULK_IO = 6         /* LIBUSB_ERROR_IO */
};
/** After `after` more successful bulk transfers, the next `count` transfers
 *  get `fault` (count < 0: every later transfer; VCAM_BULK_OK clears). A
 *  faulted transfer takes nothing from the frame stream, so later frames stay
 *  whole; VCAM_BULK_SHORT delivers half the length in zeros, and
 *  VCAM_BULK_NO_DEVICE unplugs the device as vcam_unplug does. */
void vcam_bulk_fault(int id, int fault, int after, int count);

/* ---- Wire log ---------------------------------------------------------------- */

enum vcam_log_kind { VCAM_LOG_CONTROL = 1, VCAM_LOG_BULK = 2 };

typedef struct vcam_log_entry {
  int kind;                /* VCAM_LOG_CONTROL or VCAM_LOG_BULK */
  int device;              /* device id */
  uint8_t bm_request_type; /* control only */
  uint8_t b_request;
  uint16_t w_value;
  uint16_t w_index;
  uint16_t w_length;
  uint8_t endpoint;     /* bulk only */
  int length;           /* bulk: length asked */
  unsigned int timeout; /* as passed to libusb */
  int result;           /* libusb result: bytes moved or negative error */
  int transferred;      /* bulk: bytes transferred */
  int data_length;      /* bytes in data: OUT data sent, or IN data delivered */
  uint8_t data[64];     /* first 64 of them (control; bulk data not kept) */
} vcam_log_entry;

/** Starts a fresh log. Bulk transfers are logged only when enabled (off by
 *  default, since streams are long). A string descriptor read appears as one
 *  control entry (0x80, GET_DESCRIPTOR 6, wValue 0x03nn, wIndex 0x0409, the
 *  text as data). Beyond 200000 entries the oldest give way. */
void vcam_log_clear(void);
void vcam_log_bulk(int enabled);
int vcam_log_count(void);
/** Copies entry i (0 = oldest); returns 0, or -1 when i is out of range. */
int vcam_log_get(int i, vcam_log_entry *out);

#ifdef __cplusplus
}
#endif

#endif /* VCAM_H */

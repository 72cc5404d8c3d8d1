// The camera's side of the wire: request types, MCU1's vendor requests and
// the layout of their fields, the pins and status bits they carry, MCU2's
// registers and reply texts, the I2C bus status, the boot loader's
// sub-commands and errors. The virtual camera keeps its own names for them,
// so that it checks the library rather than repeating it.
#pragma once

#include <cstdint>

namespace vcam {

// bmRequestType and its parts.
namespace request_type {
constexpr uint8_t kDirectionIn = 0x80;    // device to host
constexpr uint8_t kTypeMask = 0x60;       // standard, class or vendor
constexpr uint8_t kStandard = 0x00;       // type: standard request
constexpr uint8_t kVendor = 0x40;         // type: vendor request
constexpr uint8_t kRecipientMask = 0x1F;  // device, interface or endpoint
constexpr uint8_t kVendorOut = 0x40;      // vendor request to the device, host to device
constexpr uint8_t kVendorIn = 0xC0;       // vendor request to the device, device to host
}  // namespace request_type

// The camera's only bulk endpoint: endpoint 6, direction IN.
constexpr uint8_t kBulkInEndpoint = 0x86;
// Max packet size of the bulk endpoint (USB 2.0 high speed).
constexpr int kBulkPacketSize = 512;

// MCU1's vendor requests (bRequest).
namespace vendor_request {
constexpr uint8_t kI2c = 0x10;               // I2C read (IN) or write (OUT) at a general slave
constexpr uint8_t kI2cStatus = 0x11;         // IN: status of the last I2C exchange
constexpr uint8_t kSetI2cClock = 0x12;       // OUT: I2C clock selection in wValue bit 0
constexpr uint8_t kGetI2cClock = 0x13;       // IN: the I2C clock selection
constexpr uint8_t kMcu2Text = 0x20;          // OUT: MCU2 command text; IN: MCU2 reply text
constexpr uint8_t kMcu2WriteProtect = 0x30;  // OUT: MCU2 write protect pin, wValue bit 0
constexpr uint8_t kSensorSupply = 0x31;      // OUT: sensor supply pin, wValue bit 0
constexpr uint8_t kDataWriteProtect = 0x32;  // OUT: data memory write protect pin, wValue bit 0
constexpr uint8_t kPowerPins = 0x33;         // IN: the three pins (power_pin bits)
constexpr uint8_t kAdcRegister = 0x40;       // OUT: ADC register word; IN: a register's 2 bytes
constexpr uint8_t kSaveSettings = 0x41;      // OUT: keeps mode, integration time and ADC registers
constexpr uint8_t kFactorySettings = 0x42;   // OUT: factory settings now and after a power cycle
constexpr uint8_t kSensorRecord = 0x44;      // IN: the sensor head's 7-byte record
constexpr uint8_t kAdcGains = 0x45;          // OUT: gains of channels 1-3, three 16-bit words
constexpr uint8_t kAdcOffsets = 0x46;        // OUT: offsets of channels 1-3, three 16-bit words
constexpr uint8_t kResetFifo = 0x50;         // OUT: empties the frame buffer
constexpr uint8_t kEndpointStatus = 0x51;    // IN: frame buffer status (endpoint_status bits)
constexpr uint8_t kI2cFlash = 0xF0;          // I2C read or write at the I2C flash memory
constexpr uint8_t kFlashLoader = 0xF1;       // MCU2 boot loader dialogue
}  // namespace vendor_request

// Field layouts in wValue.
constexpr uint16_t kI2cAddressMask = 0x7F;   // 0x10 / 0xF0: the 7-bit slave address
constexpr uint16_t kLowByteMask = 0x00FF;    // 0x20 IN: register; 0xF1: sub-command
constexpr int kHighByteShift = 8;            // 0x20 IN: timeout code; 0xF1: the image's last byte
constexpr uint16_t kPinBit = 0x01;           // 0x12, 0x30-0x32: the bit that sets the pin
constexpr int kAdcRegisterShift = 12;        // 0x40: register number in bits 12-14
constexpr uint16_t kAdcRegisterMask = 0x07;  // 0x40: register number after the shift

// Limits of the data stage.
constexpr size_t kMaxI2cBytes = 64;   // one I2C exchange
constexpr size_t kMaxMcu2Text = 64;   // one MCU2 command text
constexpr size_t kAdcWordsBytes = 6;  // 0x45 / 0x46: three 16-bit words

// The bus status of the last I2C exchange (request 0x11).
namespace i2c_status {
constexpr uint8_t kIdle = 0;  // no exchange since power-up
constexpr uint8_t kNack = 7;  // no slave answered its address
constexpr uint8_t kOk = 8;    // the exchange completed
}  // namespace i2c_status

// Bits of the power pin byte (request 0x33).
namespace power_pin {
constexpr uint8_t kSensorSupply = 0x01;
constexpr uint8_t kMcu2WriteProtect = 0x02;
constexpr uint8_t kDataWriteProtect = 0x04;
}  // namespace power_pin

// Bits of the endpoint status byte (request 0x51).
namespace endpoint_status {
constexpr uint8_t kEmpty = 0x01;          // no frame held
constexpr uint8_t kFull = 0x02;           // no room for another frame
constexpr uint8_t kDropped = 0x04;        // frames were dropped since the last FIFO reset
constexpr int kFramesShift = 4;           // bits 4-7: frames held
constexpr size_t kMaxFramesCounted = 15;  // what bits 4-7 can hold
}  // namespace endpoint_status

// The sensor head's record (request 0x44) of a head that answers.
constexpr uint8_t kSensorRecordValid = 8;  // status byte
constexpr uint16_t kSensorRecordMarker = 0xA5A5;

// MCU2's registers.
namespace mcu2_reg {
constexpr int kVersion = 0;
constexpr int kMode = 1;
constexpr int kState = 2;
constexpr int kIntegrationTime = 3;
constexpr int kCustom = 252;
constexpr int kPacketLength = 253;
constexpr int kSensorType = 254;
constexpr int kStatus = 255;
}  // namespace mcu2_reg

// Values of MCU2's mode register.
namespace mcu2_mode {
constexpr uint32_t kOneShot = 0;          // one frame per start
constexpr uint32_t kExternalTrigger = 1;  // a frame per trigger
constexpr uint32_t kFreeRunning = 2;      // frames back to back
constexpr uint32_t kNoOutput = 3;         // accepted, produces nothing
}  // namespace mcu2_mode

// Values of MCU2's state register.
namespace mcu2_state {
constexpr uint32_t kStopped = 0;
constexpr uint32_t kAcquiring = 1;
}  // namespace mcu2_state

// Device error numbers MCU2 answers with.
namespace mcu2_error {
constexpr uint32_t kUnknownCommand = 1;
constexpr uint32_t kUnknownSetRegister = 2;
constexpr uint32_t kUnknownGetRegister = 3;
constexpr uint32_t kSetParameter = 4;
constexpr uint32_t kSetValue = 6;
}  // namespace mcu2_error

// Leading characters of the texts on requests 0x20 and 0xF1.
namespace text_tag {
constexpr char kSet = 's';      // command: "s<reg>:<value>\r"
constexpr char kSetEnd = '\r';  // ends a command
constexpr char kValue = 'g';    // reply: "g<reg>:<value>;"
constexpr char kRefused = '?';  // reply: "?<reg or sub-command>:<error>;"
constexpr char kFlash = 'f';    // boot loader reply: "f<sub-command>:<value>;"
}  // namespace text_tag

// Boot loader sub-commands (wValue low byte of request 0xF1).
namespace flash_sub {
constexpr uint8_t kEnter = 0x00;     // f0: enter the loader
constexpr uint8_t kSize = 0x01;      // f1: announce the image size (wIndex)
constexpr uint8_t kFinish = 0x02;    // f2: finish once all bytes came
constexpr uint8_t kLastByte = 0xAA;  // the image's last byte in wValue's high byte
constexpr int kMissingEcho = 3;      // echoed by the last-byte step while bytes are missing
}  // namespace flash_sub

// Error numbers of the boot loader's refusals ("?<sub-command>:<error>;").
namespace flash_error {
constexpr int kUnknownSub = -1;         // no such sub-command
constexpr int kEnterRefused = -7;       // f0 while acquiring or with MCU2 write-protected
constexpr int kSizeOutsideLoader = -8;  // f1 before f0
constexpr int kZeroSize = -9;           // f1 announcing 0 bytes
constexpr int kTooLarge = -10;          // f1 announcing more than the flash holds
constexpr int kFinishOutsideRun = -11;  // f2 or the last byte without a run, f2 with bytes missing
constexpr int kWrite = -12;             // the finish of a run whose data overran the size
}  // namespace flash_error

}  // namespace vcam

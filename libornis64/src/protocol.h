// The camera's wire protocol as the library speaks it: every request code,
// register number, field layout and fixed piece of the MCU2 text protocol.
// docs/protocol.md describes each of them; the lib.protocol_doc test keeps
// the two in step, so every constant here stays on one line of its own.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kt {

// ---- USB setup and endpoints ------------------------------------------------
constexpr uint8_t kRequestTypeOut = 0x40;  // bmRequestType: host to device, vendor, device
constexpr uint8_t kRequestTypeIn = 0xC0;   // bmRequestType: device to host, vendor, device
constexpr int kInterface = 0;              // the one interface the library claims
constexpr uint8_t kBulkEndpoint = 0x86;    // bulk IN endpoint 6: the pixel stream
constexpr int kHighByteShift = 8;          // wValue high byte: timeout code or parameter byte

// ---- Vendor requests (bRequest) --------------------------------------------
constexpr uint8_t kReqI2c = 0x10;            // I2C read (IN) or write (OUT), general slaves
constexpr uint8_t kReqI2cStatus = 0x11;      // IN 1 byte: bus status of the last exchange
constexpr uint8_t kReqI2cSetClock = 0x12;    // OUT, wValue bit 0: clock selection
constexpr uint8_t kReqI2cGetClock = 0x13;    // IN 1 byte, bit 0: clock selection
constexpr uint8_t kReqCpu2 = 0x20;           // MCU2 command text (OUT) or reply text (IN)
constexpr uint8_t kReqCwp = 0x30;            // OUT guarded power request, wValue = value byte
constexpr uint8_t kReqPsy = 0x31;            // OUT guarded power request, wValue = value byte
constexpr uint8_t kReqDwp = 0x32;            // OUT guarded power request, wValue = value byte
constexpr uint8_t kReqPowerPins = 0x33;      // IN 1 byte: power pin state
constexpr uint8_t kReqAdcRegister = 0x40;    // ADC register write (OUT) or read (IN, 2 bytes)
constexpr uint8_t kReqSaveSettings = 0x41;   // OUT: store the current settings
constexpr uint8_t kReqResetSettings = 0x42;  // OUT: return to the default settings
constexpr uint8_t kReqSensorRecord = 0x44;   // IN 7 bytes: the sensor record
constexpr uint8_t kReqAdcGains = 0x45;       // OUT 6 bytes: gains of channels 1 to 3
constexpr uint8_t kReqAdcOffsets = 0x46;     // OUT 6 bytes: offsets of channels 1 to 3
constexpr uint8_t kReqResetFifo = 0x50;      // OUT: empty the camera's data FIFO
constexpr uint8_t kReqEp6Status = 0x51;      // IN 1 byte: status of the bulk endpoint
constexpr uint8_t kReqI2cFlash = 0xF0;       // as kReqI2c, for the I2C flash memory
constexpr uint8_t kReqFlash = 0xF1;          // MCU2 firmware data (OUT) or sub-command (IN)

// ---- I2C bridge ------------------------------------------------------------
constexpr int kI2cAddressShift = 1;       // wValue = the caller's 8-bit address >> 1
constexpr uint8_t kI2cClockMask = 0x01;   // clock bit: 0 = 100 kHz, 1 = 400 kHz
constexpr uint16_t kI2cMaxTransfer = 64;  // largest data stage of one I2C exchange
constexpr uint8_t kI2cOk = 8;             // bus status of a completed exchange

// ---- ADC front end ---------------------------------------------------------
constexpr uint16_t kAdcRegisterMask = 0x7000;  // register number in wValue bits 12 to 14
constexpr uint16_t kAdcDataMask = 0x01FF;      // 9-bit register data in wValue bits 0 to 8
constexpr uint16_t kAdcGainHighest = 63;       // gains are 6-bit codes
constexpr uint16_t kAdcConfig = 0x0000;        // register 0: configuration
constexpr uint16_t kAdcMux = 0x1000;           // register 1: mux
constexpr uint16_t kAdcGain1 = 0x2000;         // register 2: gain, channel 1
constexpr uint16_t kAdcGain2 = 0x3000;         // register 3: gain, channel 2
constexpr uint16_t kAdcGain3 = 0x4000;         // register 4: gain, channel 3
constexpr uint16_t kAdcOffset1 = 0x5000;       // register 5: offset, channel 1
constexpr uint16_t kAdcOffset2 = 0x6000;       // register 6: offset, channel 2
constexpr uint16_t kAdcOffset3 = 0x7000;       // register 7: offset, channel 3
constexpr size_t kAdcChannelsLength = 6;       // data of 0x45 / 0x46: three little-endian words

// ---- MCU2 registers --------------------------------------------------------
constexpr uint8_t kRegVersion = 0;           // get: firmware version
constexpr uint8_t kRegMode = 1;              // set, get: acquisition mode
constexpr uint8_t kRegState = 2;             // set, get: acquisition state
constexpr uint8_t kRegIntTime = 3;           // set, get: integration time in microseconds
constexpr uint8_t kRegCustomFirmware = 252;  // get: custom firmware value
constexpr uint8_t kRegPacketLength = 253;    // get: packet (frame) length in bytes
constexpr uint8_t kRegSensorType = 254;      // get: sensor type as MCU2 knows it
constexpr uint8_t kRegStatus = 255;          // get: status of the last set, 0 or an error number
constexpr uint32_t kModeMask = 3;            // bits of a mode that are sent
constexpr uint32_t kStateMask = 1;           // bits of a state that are sent
constexpr uint8_t kModeHighest = 2;          // modes 0 one shot, 1 trigger, 2 free running
constexpr uint8_t kEp6Dropped = 0x04;        // endpoint status bit: frames dropped, cleared by 0x50

// ---- MCU2 text protocol ----------------------------------------------------
constexpr size_t kCommandMax = 64;            // longest command text sent
constexpr int kReplyMax = 64;                 // wLength of a reply read: longest reply text
constexpr char kSetLead = 's';                // first byte of a set command text
constexpr char kFieldSeparator = ':';         // between register and value, echo and value
constexpr char kCommandEnd = '\r';            // last byte of a command text
constexpr char kReplyEnd = ';';               // ends the value of a reply
constexpr char kErrorLead = '?';              // first byte of an error reply
constexpr char kFlashReplyLead = 'f';         // first byte of a normal flash reply
constexpr uint32_t kMinReplyTimeout = 1000;   // ms; a reply read waits at least this
constexpr uint32_t kMaxReplyTimeout = 25500;  // ms; and at most this
constexpr uint32_t kTimeoutCodeUnit = 100;    // timeout code = clamped ms / unit - offset
constexpr uint32_t kTimeoutCodeOffset = 2;    // see kTimeoutCodeUnit

// ---- MCU2 firmware programming (0xF1 IN sub-commands, wValue low byte) -----
constexpr uint8_t kFlashEnter = 0x00;     // f0: enter the loader
constexpr uint8_t kFlashAnnounce = 0x01;  // f1: announce the image size (in wIndex)
constexpr uint8_t kFlashFinish = 0x02;    // f2: finish; the reply carries a value
constexpr uint8_t kFlashLastByte = 0xAA;  // f2 with the last byte in the wValue high byte
constexpr int kFlashEchoDone = 3;         // echo of a last-byte finish that has no value

// ---- Sensor record (data of request 0x44) ----------------------------------
constexpr size_t kSensorRecordSize = 7;           // bytes in the record
constexpr size_t kSensorStatusOffset = 0;         // 1 byte: status of the sensor head
constexpr size_t kSensorMarkerOffset = 1;         // 2 bytes: marker word
constexpr size_t kSensorTypeOffset = 3;           // 2 bytes: sensor type code
constexpr size_t kSensorPixelsOffset = 5;         // 2 bytes: pixel count
constexpr uint8_t kSensorHeadAnswered = 8;        // status when the sensor head answered
constexpr uint16_t kSensorMemoryMarker = 0xA5A5;  // marker when its memory is valid

}  // namespace kt

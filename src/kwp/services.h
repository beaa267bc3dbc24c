#pragma once
// KWP2000 (ISO 14230) service identifiers, response codes and addresses used on the
// K-line. A positive response carries the service identifier OR PositiveResponseBit.

#include <cstdint>

namespace tervane::kwp {

inline constexpr std::uint8_t startCommunication = 0x81;
inline constexpr std::uint8_t stopCommunication = 0x82;
inline constexpr std::uint8_t startDiagnosticSession = 0x10;
inline constexpr std::uint8_t stopDiagnosticSession = 0x20;
inline constexpr std::uint8_t testerPresent = 0x3E;
inline constexpr std::uint8_t ecuReset = 0x11;
inline constexpr std::uint8_t readDTCByStatus = 0x18;
inline constexpr std::uint8_t clearDiagInfo = 0x14;
inline constexpr std::uint8_t readEcuIdentification = 0x1A;
inline constexpr std::uint8_t readDataByLocalIdentifier = 0x21;
inline constexpr std::uint8_t readMemoryByAddress = 0x23;
inline constexpr std::uint8_t inputOutputControlByLocalIdentifier = 0x30;
inline constexpr std::uint8_t writeDataByLocalIdentifier = 0x3B;

inline constexpr std::uint8_t PositiveResponseBit = 0x40;
inline constexpr std::uint8_t negativeResponse = 0x7F;

// Response codes of a negative response.
inline constexpr std::uint8_t generalReject = 0x10;
inline constexpr std::uint8_t serviceNotSupported = 0x11;
inline constexpr std::uint8_t subFunctionNotSupportedInvalidFormat = 0x12;
inline constexpr std::uint8_t busyRepeatRequest = 0x21;
inline constexpr std::uint8_t requestOutOfRange = 0x31;
inline constexpr std::uint8_t transferAborted = 0x72;
inline constexpr std::uint8_t blockTransferDataChecksumError = 0x77;

// Addresses in a frame's header.
inline constexpr std::uint8_t EngineEcuAddress = 0x10;
inline constexpr std::uint8_t TesterAddress = 0xF1;
// Format byte: physical addressing with address bytes; the low six bits give the length.
inline constexpr std::uint8_t PhysicalAddressing = 0x80;
inline constexpr std::uint8_t LengthMask = 0x3F;

// Baud-rate codes of startDiagnosticSession.
inline constexpr std::uint8_t Baud10400 = 0x0A;
inline constexpr std::uint8_t Baud38400 = 0x26;
inline constexpr std::uint8_t Baud57600 = 0x39;

}  // namespace tervane::kwp

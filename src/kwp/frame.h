#pragma once
// K-line frames (ISO 14230-2 with address bytes and a checksum): a Message goes out as
// 80+L 10 F1 <L bytes> <sum>; an answer comes back with the length in the format byte's
// low six bits, or, when those are 0, in a separate length byte after the addresses.

#include <cstdint>

#include "kwp/message.h"

namespace tervane {

// True after a receiveFrame that did not deliver a complete frame with a correct
// checksum; false after one that did.
extern bool LinkError;

// Sends m (1 to 63 bytes) as one frame; a transmitter that stops taking bytes ends the
// program with a fatal error.
void sendFrame(const Message& m);
// Receives one frame into m, each byte with its own 20-tick time-out, and shows the
// outcome on the link status indicator. m must not be used when LinkError is set.
void receiveFrame(Message& m);
// The pause before every request: 3 ticks (110 to 165 ms).
void requestPause();

// Two upper-case hexadecimal digits ("0A"); decimal digits without leading zeros ("7").
Message byteToHex(std::uint8_t b);
Message byteToDec(std::uint8_t b);

}  // namespace tervane

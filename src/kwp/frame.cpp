/*
 * Turns a Message into bytes on the serial port and back, keeping a running eight-bit sum in both
 * directions. Sending treats a time-out as fatal, while receiving shows it, leaves LinkError set
 * and returns, so that the caller can decide whether to try again. The port's PortTimeout flag is
 * read right after each byte, before another port call can change it.
 */
#include "kwp/frame.h"

#include "kwp/services.h"
#include "platform/clock.h"
#include "platform/cp866.h"
#include "port/serial_port.h"
#include "shell/screen.h"

namespace tervane {

bool LinkError = false;

namespace {

constexpr std::uint32_t RequestPauseTicks = 3;
constexpr auto HexDigits = "0123456789ABCDEF"_866;

void sendChecked(std::uint8_t b) {
  SendByte(b);
  if (PortTimeout) fatalError("Превышено время ожидания передатчика"_866);
}

// Receives one byte into the sum; false (and the time-out shown) when none came.
bool receiveInto(std::uint8_t& b, std::uint8_t& sum) {
  b = ReceiveByte();
  if (PortTimeout) {
    showLinkStatus(LinkStatus::TimeOut);
    return false;
  }
  sum = static_cast<std::uint8_t>(sum + b);
  return true;
}

}  // namespace

void sendFrame(const Message& m) {
  // For {3E 01} the format is 80 + 2 = 82 and the sum 1C2 is cut to C2. A length of 64 would give
  // C0, whose six length bits are 0, hence the limit of 63.
  const std::uint8_t format = static_cast<std::uint8_t>(kwp::PhysicalAddressing + m.length());
  std::uint8_t sum = 0;
  for (std::uint8_t b : {format, kwp::EngineEcuAddress, kwp::TesterAddress}) {
    sendChecked(b);
    sum = static_cast<std::uint8_t>(sum + b);
  }
  for (int i = 1; i <= m.length(); ++i) {
    sendChecked(m[i]);
    sum = static_cast<std::uint8_t>(sum + m[i]);
  }
  sendChecked(sum);
}

void receiveFrame(Message& m) {
  // Set before the first byte so that every early return reports a failure; it is cleared after
  // the checksum has matched.
  LinkError = true;
  m = Message();
  std::uint8_t sum = 0;
  std::uint8_t format = 0;
  std::uint8_t b = 0;
  if (!receiveInto(format, sum)) return;
  int n = format & kwp::LengthMask;
  if (!receiveInto(b, sum) || !receiveInto(b, sum)) return;  // target and source, not examined
  if (n == 0) {
    if (!receiveInto(b, sum)) return;
    n = b;
  }
  for (int i = 0; i < n; ++i) {
    if (!receiveInto(b, sum)) return;
    m.append(b);
  }
  // Read without receiveInto, which would add the checksum to the very sum it is compared with.
  const std::uint8_t checksum = ReceiveByte();
  if (PortTimeout) {
    showLinkStatus(LinkStatus::TimeOut);
    return;
  }
  if (checksum != sum) {
    showLinkStatus(LinkStatus::ChecksumError);
    return;
  }
  LinkError = false;
  showLinkStatus(LinkStatus::Good);
}

void requestPause() { waitTicks(RequestPauseTicks); }

Message byteToHex(std::uint8_t b) { return Message{HexDigits.bytes[b >> 4], HexDigits.bytes[b & 0x0F]}; }

Message byteToDec(std::uint8_t b) {
  Message out;
  if (b >= 100) out.append(static_cast<std::uint8_t>('0' + b / 100));
  // The tens digit depends on b, not on the digit itself, so 105 keeps its inner zero: 105 / 10 %
  // 10 is 0.
  if (b >= 10) out.append(static_cast<std::uint8_t>('0' + b / 10 % 10));
  out.append(static_cast<std::uint8_t>('0' + b % 10));
  return out;
}

}  // namespace tervane

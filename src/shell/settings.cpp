/*
 * Turns the command line into the global settings that the rest of the program reads. Argument 1
 * is tried both as the demo switch and as a port number, while the speed, the log switch and a
 * device path may stand in any of the first three places. Comparisons are exact and
 * case-sensitive.
 */
#include "shell/settings.h"

#include "kwp/services.h"
#include "platform/pc_hardware.h"
#include "port/serial_port.h"

namespace tervane {

bool DemoMode = false;
bool LogMode = false;
std::uint8_t PortNumber = 0;
std::uint8_t BaudCode = kwp::Baud10400;
std::uint8_t LastKey = 0;

namespace {

// Letters yield 10 to 15 in either case, and the test against base then rejects them for decimal
// numbers.
int digitValue(char c, int base) {
  int v = -1;
  if (c >= '0' && c <= '9') v = c - '0';
  if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
  if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
  return v < base ? v : -1;
}

}  // namespace

bool parseInteger(const std::string& text, long& value) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int base = 10;
  if (i < text.size() && text[i] == '$') {
    base = 16;
    ++i;
  }
  if (i == text.size()) return false;
  unsigned long magnitude = 0;
  for (; i < text.size(); ++i) {
    const int d = digitValue(text[i], base);
    if (d < 0) return false;
    magnitude = magnitude * base + d;
    if (magnitude > 0xFFFFFFFFul) return false;  // out of the range of a 32-bit number
  }
  value = negative ? -static_cast<long>(magnitude) : static_cast<long>(magnitude);
  return true;
}

void readCommandLine(const std::vector<std::string>& arguments) {
  const auto argument = [&](std::size_t n) -> std::string {
    return n <= arguments.size() ? arguments[n - 1] : std::string();
  };
  const auto amongFirstThree = [&](const char* text) {
    return argument(1) == text || argument(2) == text || argument(3) == text;
  };

  DemoMode = argument(1) == "d";
  long port = 0;
  // The low 8 bits are kept: 258 becomes 2, and 38400 (0x9600) becomes 0. A text that is no
  // integer, such as "d", gives 1.
  PortNumber = parseInteger(argument(1), port) ? static_cast<std::uint8_t>(port & 0xFF) : 1;
  LogMode = amongFirstThree("log");
  // If both speeds are given, 57600 wins in whatever order they stand, being tested last. With
  // neither, BaudCode keeps its earlier value.
  if (amongFirstThree("38400")) BaudCode = kwp::Baud38400;
  if (amongFirstThree("57600")) BaudCode = kwp::Baud57600;

  // Runs after PortNumber is set, because the path is bound to the port selected by it.
  for (std::size_t n = 1; n <= 3; ++n) {
    if (argument(n).starts_with('/')) {
      bindComDevice(selectedComPort(PortNumber), argument(n));
      break;
    }
  }
}

}  // namespace tervane

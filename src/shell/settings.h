#pragma once
// The global settings, read from the command line once at start-up, and the key that the
// main loop (or a page that reads its own keys) read last.

#include <cstdint>
#include <string>
#include <vector>

namespace tervane {

extern bool DemoMode;            // the ECU is simulated; no port is opened
extern bool LogMode;             // "log" given: the parameter pages record to a data file
extern std::uint8_t PortNumber;  // COM port as given; InitPort maps 0 and above 4 to 1
extern std::uint8_t BaudCode;    // baud-rate code for startDiagnosticSession
extern std::uint8_t LastKey;

// Sets the settings from arguments 1 to 3 (a missing one reads as ""). It cannot fail:
// anything unreadable falls back to port 1, work mode, no log, 10400 baud. The first of
// arguments 1 to 3 that is a device path (begins with "/") binds the selected COM port to
// that device.
void readCommandLine(const std::vector<std::string>& arguments);

// The whole text as an integer: leading blanks, an optional sign, then decimal digits or
// "$" and hexadecimal digits; false for anything else, trailing characters included.
bool parseInteger(const std::string& text, long& value);

}  // namespace tervane

/*
 * Checks how command lines become settings, with a table of cases for the plain values and
 * separate tests for number parsing and device paths. The settings are globals, so command lines
 * are read after a reset of the program state. Ports are compared after selectedComPort has mapped
 * them, which is why different raw numbers can expect the same port.
 */
#include "shell/settings.h"

#include <gtest/gtest.h>

#include "platform/pc_hardware.h"
#include "port/serial_port.h"
#include "shell/program.h"

namespace tervane {
namespace {

struct CommandLineCase {
  std::vector<std::string> arguments;
  bool demo;
  bool log;
  int com;  // the port that InitPort opens
  std::uint8_t baudCode;
};

class CommandLine : public ::testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLine, GivesTheSettings) {
  const CommandLineCase& c = GetParam();
  // readCommandLine leaves BaudCode alone when no speed is given, so a 57600 from an earlier case
  // would otherwise show up in the next.
  resetProgramState();
  readCommandLine(c.arguments);
  EXPECT_EQ(DemoMode, c.demo);
  EXPECT_EQ(LogMode, c.log);
  EXPECT_EQ(selectedComPort(PortNumber), c.com);
  EXPECT_EQ(BaudCode, c.baudCode);
}

// Beyond the ordinary forms, the table covers numbers above 8 bits (258 gives 2), both speeds in
// either order, capitals that do not match ("D", "LOG"), and a "log" in fourth place, which is
// ignored.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLine,
    ::testing::Values(CommandLineCase{{}, false, false, 1, 0x0A}, CommandLineCase{{"d"}, true, false, 1, 0x0A},
                      CommandLineCase{{"d", "57600", "log"}, true, true, 1, 0x39},
                      CommandLineCase{{"2", "38400"}, false, false, 2, 0x26},
                      // 38400 has low 8 bits 0, which InitPort maps to COM1
                      CommandLineCase{{"38400"}, false, false, 1, 0x26},
                      // argument 2 is never read as a port
                      CommandLineCase{{"log", "3"}, false, true, 1, 0x0A}, CommandLineCase{{"5"}, false, false, 1, 0x0A},
                      CommandLineCase{{"258"}, false, false, 2, 0x0A},
                      CommandLineCase{{"38400", "57600"}, false, false, 1, 0x39},
                      CommandLineCase{{"57600", "38400"}, false, false, 1, 0x39},
                      CommandLineCase{{"D"}, false, false, 1, 0x0A}, CommandLineCase{{"$3"}, false, false, 3, 0x0A},
                      CommandLineCase{{"  4"}, false, false, 4, 0x0A}, CommandLineCase{{"+2"}, false, false, 2, 0x0A},
                      CommandLineCase{{"2x"}, false, false, 1, 0x0A}, CommandLineCase{{"x", "y", "z", "log"}, false, false, 1, 0x0A},
                      CommandLineCase{{"4", "", "LOG"}, false, false, 4, 0x0A}));

TEST(ParseInteger, ReadsTheWholeTextOrFails) {
  long v = 0;
  EXPECT_TRUE(parseInteger("-1", v));
  EXPECT_EQ(v, -1);
  EXPECT_TRUE(parseInteger("$FF", v));
  EXPECT_EQ(v, 255);
  // Hexadecimal after a blank, with a small letter: 1 * 16 + 10 = 26.
  EXPECT_TRUE(parseInteger(" $1a", v));
  EXPECT_EQ(v, 26);
  // These have no digits, a character that is no digit of the base (the "x" of "0x10", the
  // trailing blank of "1 "), or a value beyond 32 bits.
  for (const char* bad : {"", " ", "$", "+", "1 ", "0x10", "1.0", "99999999999"}) {
    EXPECT_FALSE(parseInteger(bad, v)) << '"' << bad << '"';
  }
}

TEST(CommandLine, ADevicePathBindsTheSelectedPort) {
  resetProgramState();
  // A path is no integer, so the port falls back to 1 and the device is bound to COM1.
  readCommandLine({"/dev/ttyUSB0", "57600"});
  EXPECT_EQ(selectedComPort(PortNumber), 1);
  EXPECT_EQ(comDevice(1), "/dev/ttyUSB0");
  EXPECT_EQ(BaudCode, 0x39);

  resetProgramState();
  // Of two paths the first is bound, to port 2 from argument 1. COM1 is back at its default
  // device, so the reset has also undone the binding made above.
  readCommandLine({"2", "/dev/serial/by-id/usb-cable", "/dev/other"});
  EXPECT_EQ(comDevice(2), "/dev/serial/by-id/usb-cable");
  EXPECT_EQ(comDevice(1), "/dev/ttyS0");
}

}  // namespace
}  // namespace tervane

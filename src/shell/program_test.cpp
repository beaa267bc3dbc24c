// The whole program in demo mode, from its command line to its end.

#include <gtest/gtest.h>

#include "platform/keys.h"
#include "testing/virtual_machine.h"

namespace tervane {
namespace {

using testing::VirtualMachine;

// The key tests below append this one-byte string to the machine's keyboard input.
const std::string Esc(1, static_cast<char>(key::Esc));

TEST(DemoProgram, StartsWithBannerAndStartUpLinesAboveTheMenu) {
  VirtualMachine vm;
  vm.setTimeLimitTicks(40);  // no key: the menu keeps the link alive until the time is up
  EXPECT_EQ(vm.run({"d"}), 0);
  EXPECT_EQ(vm.screenText(1, 12),
            "Tervane V1.4a\n"
            "Run \"tervane.exe d\" for demo mode or\n"
            "    \"tervane.exe [port] [speed] [\"log\"]\" for work mode\n"
            " K-line tester for the engine ECUs of VAZ and GAZ cars\n"
            " 19.07.2003: added (air log)\n"
            " 30.07.2003: added (detonation log)\n"
            " 15.11.2003: added (speed log)\n"
            "\n"
            "startCommunication...\n"
            "startDiagnosticSession...\n"
            "SetSpeed(10400)...\n"
            "Done\n");
  EXPECT_EQ(vm.foreground(1, 1), 11);
  EXPECT_EQ(vm.foreground(1, 2), 10);
  EXPECT_EQ(vm.foreground(1, 3), 10);
  // These lines begin with a space, so column 2 is the first cell with a visible character.
  for (int row = 4; row <= 7; ++row) EXPECT_EQ(vm.foreground(2, row), 3) << row;
  EXPECT_EQ(vm.foreground(1, 9), 7);
  EXPECT_TRUE(vm.row(25).ends_with("┘ DEMO")) << vm.row(25);
  EXPECT_TRUE(vm.openedDevices().empty()) << "demo mode opens no port";
}

TEST(DemoProgram, EscShutsDownInOrderWithStatus0) {
  VirtualMachine vm;
  vm.press(Esc, 10);
  EXPECT_EQ(vm.run({"d", "57600", "log"}), 0);
  EXPECT_FALSE(vm.ranOutOfTime());
  // The start-up lines are gone and shutdown prints from row 1. The speed goes back to 10400
  // before stopCommunication, even though 57600 was requested, and the two blank rows show that
  // nothing else is printed.
  EXPECT_EQ(vm.screenText(1, 5),
            "stopDiagnosticSession...\n"
            "SetSpeed(10400)...\n"
            "stopCommunication...\n"
            "\n"
            "\n");
}

TEST(DemoProgram, RequestedSpeedIsSwitchedAfterTheSession) {
  VirtualMachine vm;
  vm.setTimeLimitTicks(20);
  vm.run({"d", "57600"});
  // Row 11 is the line after "startDiagnosticSession..." on row 10. Without a speed argument the
  // same row reads SetSpeed(10400), as the first test shows.
  EXPECT_EQ(vm.row(11), "SetSpeed(57600)...");
}

TEST(DemoProgram, KeysWithoutAPageOnlyClearTheScreenAndRedrawTheMenu) {
  // Each key gets a fresh machine, so no screen content carries over from the key before. "L"
  // stands in the menu yet opens no page, and "z" is not in the menu at all.
  for (const std::string& k : {VirtualMachine::extended(key::Up), std::string("L"), std::string("z")}) {
    VirtualMachine vm;
    vm.press(k);
    vm.setTimeLimitTicks(30);
    vm.run({"d"});
    // Eighteen line ends mean that rows 1 to 18, everything above the box on row 19, are blank.
    EXPECT_EQ(vm.screenText(1, 18), std::string(18, '\n')) << "key " << static_cast<int>(k.back());
    EXPECT_TRUE(vm.row(20).starts_with("│ 1 Read codes")) << vm.row(20);
    EXPECT_TRUE(vm.row(25).ends_with("┘ DEMO"));
  }
}

TEST(DemoProgram, EcuResetReopensTheLink) {
  VirtualMachine vm;
  vm.press("3");
  vm.setTimeLimitTicks(60);
  vm.run({"d", "38400"});
  // The reset returns the line to 10400 before startCommunication, and the requested 38400 comes
  // back after the new session has started.
  EXPECT_EQ(vm.screenText(1, 7),
            "Reset...\n"
            "SetSpeed(10400)...\n"
            "startCommunication...\n"
            "startDiagnosticSession...\n"
            "SetSpeed(38400)...\n"
            "Done\n"
            "\n");
}

}  // namespace
}  // namespace tervane

/*
 * Runs the tester from start to end: it resets the state, shows the banner, opens the port, starts
 * the ECU session and then serves keys until Esc. The steps share DemoMode, PortNumber and
 * LastKey. An end of the program travels as a ProgramEnded exception, which runTervane turns into
 * the exit status.
 */
#include "shell/program.h"

#include "kwp/frame.h"
#include "kwp/services.h"
#include "kwp/session.h"
#include "platform/console.h"
#include "platform/cp866.h"
#include "platform/keys.h"
#include "platform/pc_hardware.h"
#include "platform/program_exit.h"
#include "platform/random.h"
#include "port/serial_port.h"
#include "shell/screen.h"
#include "shell/settings.h"

namespace tervane {

namespace {

constexpr int TitleColor = 11;
constexpr int UsageColor = 10;
constexpr int HistoryColor = 3;
constexpr int NormalColor = 7;

void writeBanner() {
  setTextColor(TitleColor);
  writeLine("Tervane V1.4a"_866);
  setTextColor(UsageColor);
  writeLine("Run \"tervane.exe d\" for demo mode or"_866);
  writeLine("    \"tervane.exe [port] [speed] [\"log\"]\" for work mode"_866);
  setTextColor(HistoryColor);
  writeLine(" K-line tester for the engine ECUs of VAZ and GAZ cars"_866);
  writeLine(" 19.07.2003: added (air log)"_866);
  writeLine(" 30.07.2003: added (detonation log)"_866);
  writeLine(" 15.11.2003: added (speed log)"_866);
}

void startUp(const std::vector<std::string>& arguments) {
  clearScreen();
  setTextBackground(0);
  writeBanner();
  setTextColor(NormalColor);
  // Has to come before DemoMode and PortNumber are used below.
  readCommandLine(arguments);
  setTextColor(NormalColor);
  writeLine();
  drawMenu();
  if (!DemoMode) InitPort(PortNumber);
  startCommunication();
  startDiagnosticSession();
  writeLine("Done"_866);
}

// Only a to z change, for example 0x61 to 0x41; other code page 866 letters pass unchanged.
std::uint8_t upperCase(std::uint8_t k) { return k >= 'a' && k <= 'z' ? static_cast<std::uint8_t>(k - 'a' + 'A') : k; }

// The key table. Digit keys have one entry each; letter keys take both cases.
void runPageOfKey(std::uint8_t k) {
  switch (upperCase(k)) {
    case '3':
      ecuReset();
      break;
    default:  // a key without an entry does nothing
      break;
  }
}

void mainLoop() {
  for (;;) {
    redrawMenuKeepingLastError();
    // Sends at least one tester-present message per round, even if a key is already waiting, and
    // repeats it so that the ECU keeps the session open.
    do {
      testerPresent();
    } while (!keyPressed());
    clearScreen();
    LastKey = readKey();
    // An extended key comes as two codes; left in the buffer, the second would be taken for a key
    // of its own in the next round.
    if (LastKey == key::ExtendedKey) readKey();  // the scan code matches no entry
    runPageOfKey(LastKey);
    if (LastKey == key::Esc) return;
  }
}

// Undoes startUp's two steps in reverse order, the session before the link that carries it.
void shutDown() {
  stopDiagnosticSession();
  stopCommunication();
}

}  // namespace

void resetProgramState() {
  resetProgramExit();
  resetConsole();
  resetPcHardware();
  resetRandom();
  DemoMode = false;
  LogMode = false;
  PortNumber = 0;
  BaudCode = kwp::Baud10400;
  LastKey = 0;
  LinkError = false;
}

int runTervane(Host& h, const std::vector<std::string>& arguments) {
  setHost(&h);
  resetProgramState();
  int status = 0;
  try {
    // Registers ClosePort before startUp can open the port.
    serialPortUnitInit();
    startUp(arguments);
    mainLoop();
    shutDown();
    endProgram();
  } catch (const ProgramEnded& ended) {
    status = ended.status;
  }
  return status;
}

}  // namespace tervane

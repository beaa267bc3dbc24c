#include "platform/program_exit.h"

#include <array>

namespace tervane {

namespace {

std::array<ExitProcedure, 8> exitChain{};
int exitChainLength = 0;
volatile std::sig_atomic_t endWanted = 0;
bool ending = false;

}  // namespace

void addExitProcedure(ExitProcedure procedure) {
  if (exitChainLength < static_cast<int>(exitChain.size())) exitChain[exitChainLength++] = procedure;
}

void endProgram() {
  // An exit procedure that itself ends the program must not start the chain again.
  if (!ending) {
    ending = true;
    while (exitChainLength > 0) exitChain[--exitChainLength]();
  }
  throw ProgramEnded{0};
}

void requestProgramEnd() { endWanted = 1; }

bool programEndRequested() { return endWanted != 0; }

void resetProgramExit() {
  exitChainLength = 0;
  endWanted = 0;
  ending = false;
}

}  // namespace tervane

#pragma once
// Program end, as on the PC: one chain of exit procedures that runs once at every end of
// the program, normal or fatal, and an exit status that is always 0.
//
// endProgram does not return: it runs the chain and then unwinds to the program's entry
// (runTervane), which hands the status to its caller. The real main then restores the
// terminal; a test's virtual machine simply goes on.

#include <csignal>

namespace tervane {

struct ProgramEnded {
  int status;
};

using ExitProcedure = void (*)();

// Exit procedures run in the reverse order of their registration, each once.
void addExitProcedure(ExitProcedure procedure);
[[noreturn]] void endProgram();

// Signal handlers only note the wish; the next idle step ends the program in order.
void requestProgramEnd();
bool programEndRequested();

// Start of a run: an empty chain and no pending request.
void resetProgramExit();

}  // namespace tervane

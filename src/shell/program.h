#pragma once
// The program's entry: start-up, the main loop and shutdown, on the given host.

#include <string>
#include <vector>

#include "platform/host.h"

namespace tervane {

// Runs the program with its command line (arguments 1 to n) to its end and returns the
// exit status. Every end of the program passes through the exit procedures first.
int runTervane(Host& host, const std::vector<std::string>& arguments);

// Everything as at program start: settings, screen, hardware, generator, exit chain.
void resetProgramState();

}  // namespace tervane

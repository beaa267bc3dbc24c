/*
 * Runs the program on the POSIX host and turns its outcome into the exit status. An exception is
 * reported on stderr.
 */
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "platform/host_posix.h"
#include "shell/program.h"

int main(int argc, char** argv) {
  tervane::PosixHost host;
  std::string problem;
  if (!host.start(problem)) {
    std::fprintf(stderr, "tervane: %s\n", problem.c_str());
    return 1;
  }
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  try {
    const int status = tervane::runTervane(host, arguments);
    host.finish();
    return status;
  } catch (const std::exception& e) {
    // The host is finished before the message is printed, as on the normal path.
    host.finish();
    std::fprintf(stderr, "tervane: internal error: %s\n", e.what());
    return 70;
  }
}

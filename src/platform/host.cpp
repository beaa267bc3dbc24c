/*
 * Holds the one host pointer that the platform reaches through host(); setHost must run before
 * host() or idleStep().
 */
#include "platform/host.h"

#include "platform/program_exit.h"

namespace tervane {

namespace {
Host* currentHost = nullptr;
}

Host& host() { return *currentHost; }

void setHost(Host* h) { currentHost = h; }

void idleStep() {
  currentHost->idle();
  if (programEndRequested()) endProgram();
}

}  // namespace tervane

#pragma once
// One request/response transaction, the only road to the ECU.
//
// request(q) waits the 3-tick pause, empties the receive ring, sends q (service
// identifier first, 1 to 63 bytes) as a frame, checks the adapter's echo of it, receives
// the ECU's answer and returns the positive response without its service identifier.
// Busy answers are repeated up to 10 times and damaged or missing answers up to 3 times.
// Every other failure returns an empty Message with its reason on the last-error line.
// A request of the wrong length, a missing or wrong echo and a transmitter time-out end
// the program. In demo mode the answer comes from the demo ECU and no port is touched.

#include "kwp/message.h"

namespace tervane {

Message request(Message q);

}  // namespace tervane

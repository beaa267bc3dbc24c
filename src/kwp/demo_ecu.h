#pragma once
// The demo ECU: in demo mode request takes every answer from here instead of the K-line,
// shaped like a live answer with the positive-response service identifier removed. Where
// a live answer echoes request bytes, the simulator puts one placeholder byte "_" (0x5F)
// for each, except in the live-data records, which begin with their own identifier.

#include "kwp/message.h"

namespace tervane {

Message demoResponse(const Message& q);

}  // namespace tervane

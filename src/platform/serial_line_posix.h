#pragma once
// Serial devices of a Linux host: a terminal device (a serial port, a USB adapter, a
// pseudo-terminal) taken for exclusive use in raw mode at any baud rate, 10400 included.

#include <memory>
#include <string>
#include <vector>

#include "platform/serial_line.h"

namespace tervane {

// Opens the device, or says why it cannot in reason (the system's text: "No such file or
// directory", "Device or resource busy", "Permission denied; the user must be in group
// dialout"). The line saves the device's settings and puts them back when destroyed.
std::unique_ptr<SerialLine> openPosixSerialLine(const std::string& device, std::string& reason);

// The file descriptors of the lines open now, for the host to wait on for input.
const std::vector<int>& openSerialLineDescriptors();

}  // namespace tervane

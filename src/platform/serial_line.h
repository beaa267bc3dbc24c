#pragma once
// A host serial device as the UART model sees it. The model calls it from the single
// program thread; nothing here blocks.

#include <cstdint>

namespace tervane {

class SerialLine {
 public:
  // Closing the line puts the device's own settings back.
  virtual ~SerialLine() = default;

  virtual void setBaudRate(int baud) = 0;
  // Data bits 5-8, parity 'N', 'O', 'E', 'M' or 'S', stop bits 1 or 2.
  virtual void setFrameFormat(int dataBits, char parity, int stopBits) = 0;
  // DTR and RTS, where the device has modem lines; a device without them ignores this.
  virtual void setModemLines(bool dtr, bool rts) = 0;

  // Hands one byte to the line; false when the line takes nothing now (its buffer is
  // full, or the device is gone).
  virtual bool transmit(std::uint8_t byte) = 0;
  // Moves up to capacity bytes that have arrived into buffer; 0 when none has.
  virtual int receive(std::uint8_t* buffer, int capacity) = 0;
};

}  // namespace tervane

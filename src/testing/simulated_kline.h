#pragma once
// The tests' K-line: a host serial line for the virtual machine with the adapter and a
// scripted ECU on it. The adapter echoes every transmitted byte (or does not); the ECU
// parses each request frame and, a short while after it, answers by a rule that matches
// the request exactly or by its first bytes. Every request is recorded with its virtual
// time and the line's speed, so a test can check what went out, in what order, and the
// pause before it.
//
// Time is the virtual machine's, in microseconds; bytes take 10 bit times each.

#include <cstdint>
#include <deque>
#include <ostream>
#include <vector>

#include "kwp/message.h"

namespace tervane {
// Messages in test failures as hexadecimal bytes.
void PrintTo(const Message& m, std::ostream* out);
}  // namespace tervane

namespace tervane::testing {

// One answer of the ECU. data holds the answer's data bytes, response SID first.
struct EcuAnswer {
  enum class Kind {
    Frame,          // a correct frame, the length in the format byte (or a length byte past 63)
    Silence,        // nothing at all
    BadChecksum,    // the frame with its checksum off by one
    LengthByte,     // the format byte 0x80 and a separate length byte
    GarbageFirst,   // some stray bytes, then the frame
    Truncated,      // only the first cut bytes of the frame
    NoChecksum,     // the whole frame less its checksum byte
  };
  Kind kind = Kind::Frame;
  Message data;
  Message garbage;
  int cut = 0;
};

EcuAnswer reply(Message data);
EcuAnswer silence();
EcuAnswer badChecksum(Message data);
EcuAnswer withLengthByte(Message data);
EcuAnswer garbageFirst(Message garbage, Message data);
EcuAnswer truncated(Message data, int cut);
EcuAnswer noChecksum(Message data);
// A negative response: 7F, the service, the response code.
EcuAnswer negative(std::uint8_t sid, std::uint8_t code);
// The busy answer 7F sid 21.
EcuAnswer busy(std::uint8_t sid);

struct SentRequest {
  std::uint64_t atMicroseconds;  // when its first byte went out
  int baud;
  Message frame;  // the whole frame as sent
  Message data() const;  // the request Message inside it
};

enum class Echo { Exact, None, BadChecksum };

class SimulatedKLine {
 public:
  SimulatedKLine();

  // The ECU answers q with these answers in turn; the last one is repeated. A later rule
  // wins over an earlier one. By default the ECU accepts the session services, answers
  // anything else with "service not supported", and takes 20 ms to answer.
  void answer(Message q, std::vector<EcuAnswer> answers);
  void answerPrefix(Message prefix, std::vector<EcuAnswer> answers);
  void setAnswerDelayMicroseconds(std::uint64_t delay) { answerDelay_ = delay; }
  void setEcho(Echo echo) { echo_ = echo; }
  // Bytes that arrive on the line at that time, whatever was sent.
  void deliver(const Message& bytes, std::uint64_t at) { queue(bytes, at); }
  // An unplugged adapter: the line takes no more bytes.
  void stopAccepting() { accepting_ = false; }

  const std::vector<SentRequest>& requests() const { return requests_; }
  std::vector<Message> requestData() const;
  int baud() const { return baud_; }
  bool dtr() const { return dtr_; }
  bool rts() const { return rts_; }
  bool isOpen() const { return open_; }
  int timesOpened() const { return timesOpened_; }
  int timesClosed() const { return timesClosed_; }

  // The host line's side, driven by the virtual machine.
  void opened();
  void closed();
  void setBaudRate(int baud) { baud_ = baud; }
  void setModemLines(bool dtr, bool rts) {
    dtr_ = dtr;
    rts_ = rts;
  }
  bool transmit(std::uint8_t byte, std::uint64_t now);
  int receive(std::uint8_t* buffer, int capacity, std::uint64_t now);
  // When the next received byte becomes readable; UINT64_MAX when none is on its way.
  std::uint64_t nextArrival() const;

 private:
  struct Rule {
    Message request;
    bool prefix;
    std::deque<EcuAnswer> answers;
  };
  struct Incoming {
    std::uint64_t at;
    std::uint8_t byte;
  };

  std::uint64_t byteMicroseconds() const;
  void frameSent(std::uint64_t end);
  void queue(const Message& bytes, std::uint64_t from);
  EcuAnswer answerFor(const Message& q);

  std::vector<Rule> rules_;
  std::deque<Incoming> incoming_;
  std::vector<SentRequest> requests_;
  Message pending_;  // bytes of the request frame being sent
  std::uint64_t pendingStart_ = 0;
  std::uint64_t lineFreeAt_ = 0;
  std::uint64_t answerDelay_ = 20'000;
  Echo echo_ = Echo::Exact;
  bool accepting_ = true;
  int baud_ = 9600;
  bool dtr_ = false;
  bool rts_ = false;
  bool open_ = false;
  int timesOpened_ = 0;
  int timesClosed_ = 0;
};

}  // namespace tervane::testing

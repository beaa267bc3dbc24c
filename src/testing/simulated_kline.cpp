/*
 * Simulates the serial line and the ECU by giving every byte a time at which it becomes readable.
 * transmit collects request bytes and queues their echoes; when a frame is complete, frameSent
 * records it, lets answerFor choose a scripted answer and queues that answer's bytes after the
 * delay. receive hands out what is due by the given time. incoming_ is the meeting point of
 * echoes, answers and bytes delivered by a test, and must stay sorted by time, since receive and
 * nextArrival look at its front alone.
 */
#include "testing/simulated_kline.h"

#include <algorithm>
#include <limits>

#include "kwp/services.h"

namespace tervane {

// GoogleTest uses this to print a Message when an expectation fails, for example as {C1 6B 8F}.
// Message indices start at 1.
void PrintTo(const Message& m, std::ostream* out) {
  static constexpr char Hex[] = "0123456789ABCDEF";
  *out << '{';
  for (int i = 1; i <= m.length(); ++i) *out << (i > 1 ? " " : "") << Hex[m[i] >> 4] << Hex[m[i] & 0x0F];
  *out << '}';
}

}  // namespace tervane

namespace tervane::testing {

namespace {

constexpr std::uint8_t NotSupported = 0x11;

// Builds an ECU answer, so the tester's address comes first as the target. Three data bytes give a
// format byte with length 3, two addresses, the data and the checksum, 7 bytes in all. Data too
// long for the length bits gets a separate length byte even if none was asked for.
Message frameOf(const Message& data, bool lengthByte) {
  Message frame;
  const int n = data.length();
  if (lengthByte || n > kwp::LengthMask) {
    frame = {kwp::PhysicalAddressing, kwp::TesterAddress, kwp::EngineEcuAddress, static_cast<std::uint8_t>(n)};
  } else {
    frame = {static_cast<std::uint8_t>(kwp::PhysicalAddressing + n), kwp::TesterAddress, kwp::EngineEcuAddress};
  }
  frame.append(data);
  // The checksum is the sum of all bytes before it, modulo 256.
  std::uint8_t sum = 0;
  for (int i = 1; i <= frame.length(); ++i) sum = static_cast<std::uint8_t>(sum + frame[i]);
  frame.append(sum);
  return frame;
}

// The length of a request frame, known once its first bytes have gone out; 0 until then.
int frameLength(const Message& bytes) {
  if (bytes.length() < 1) return 0;
  const int n = bytes[1] & kwp::LengthMask;
  // Three header bytes, the data and the checksum: a request of one data byte is complete after 5
  // bytes.
  if (n != 0) return 3 + n + 1;
  // With length bits of 0 the length is in byte 4, so nothing can be said before four bytes are
  // there.
  return bytes.length() < 4 ? 0 : 4 + bytes[4] + 1;
}

}  // namespace

EcuAnswer reply(Message data) { return {EcuAnswer::Kind::Frame, data, {}, 0}; }
EcuAnswer silence() { return {EcuAnswer::Kind::Silence, {}, {}, 0}; }
EcuAnswer badChecksum(Message data) { return {EcuAnswer::Kind::BadChecksum, data, {}, 0}; }
EcuAnswer withLengthByte(Message data) { return {EcuAnswer::Kind::LengthByte, data, {}, 0}; }
EcuAnswer garbageFirst(Message garbage, Message data) { return {EcuAnswer::Kind::GarbageFirst, data, garbage, 0}; }
EcuAnswer truncated(Message data, int cut) { return {EcuAnswer::Kind::Truncated, data, {}, cut}; }
EcuAnswer noChecksum(Message data) { return {EcuAnswer::Kind::NoChecksum, data, {}, 0}; }
EcuAnswer negative(std::uint8_t sid, std::uint8_t code) { return reply({kwp::negativeResponse, sid, code}); }
EcuAnswer busy(std::uint8_t sid) { return negative(sid, kwp::busyRepeatRequest); }

Message SentRequest::data() const {
  // The data begins at byte 4, behind the format byte and two addresses; taking n bytes leaves the
  // checksum out.
  const int n = frame[1] & kwp::LengthMask;
  return frame.from(4).first(n);
}

// The defaults are the oldest rules, so any rule that a test adds for the same request takes
// precedence. startDiagnosticSession is matched by its first byte, whatever parameters follow it.
SimulatedKLine::SimulatedKLine() {
  answer({kwp::startCommunication}, {reply({0xC1, 0x6B, 0x8F})});
  answerPrefix({kwp::startDiagnosticSession}, {reply({0x50, 0x81})});
  answer({kwp::testerPresent, 0x01}, {reply({0x7E})});
  answer({kwp::stopDiagnosticSession}, {reply({0x60})});
  answer({kwp::stopCommunication}, {reply({0xC2})});
  answer({kwp::ecuReset, 0x01}, {reply({0x51})});
}

void SimulatedKLine::answer(Message q, std::vector<EcuAnswer> answers) {
  rules_.push_back({q, false, {answers.begin(), answers.end()}});
}

void SimulatedKLine::answerPrefix(Message prefix, std::vector<EcuAnswer> answers) {
  rules_.push_back({prefix, true, {answers.begin(), answers.end()}});
}

std::vector<Message> SimulatedKLine::requestData() const {
  std::vector<Message> out;
  for (const SentRequest& r : requests_) out.push_back(r.data());
  return out;
}

void SimulatedKLine::opened() {
  open_ = true;
  ++timesOpened_;
}

void SimulatedKLine::closed() {
  open_ = false;
  ++timesClosed_;
}

// Ten bit times in microseconds, rounded down: 961 at 10400 baud.
std::uint64_t SimulatedKLine::byteMicroseconds() const { return 10'000'000ull / static_cast<std::uint64_t>(baud_); }

bool SimulatedKLine::transmit(std::uint8_t byte, std::uint64_t now) {
  if (!accepting_) return false;
  // A byte handed over while the line is still busy waits for the one before. At 10400 baud, two
  // bytes given at time 0 occupy 0 to 961 and 961 to 1922.
  const std::uint64_t start = std::max(now, lineFreeAt_);
  const std::uint64_t end = start + byteMicroseconds();
  lineFreeAt_ = end;
  // Taken at the first byte of a frame, so that tests can measure the pause before the request.
  if (pending_.empty()) pendingStart_ = start;
  pending_.append(byte);
  // frameLength gives 0 while the length is unknown, which cannot match here because pending_
  // already holds a byte.
  const bool lastOfFrame = pending_.length() == frameLength(pending_);
  if (echo_ == Echo::Exact || (echo_ == Echo::BadChecksum && !lastOfFrame)) {
    queue({byte}, end);
  } else if (echo_ == Echo::BadChecksum) {
    // Only the checksum's echo is falsified; the bytes before it have been echoed correctly above.
    queue({static_cast<std::uint8_t>(byte + 1)}, end);
  }
  if (lastOfFrame) frameSent(end);
  return true;
}

void SimulatedKLine::frameSent(std::uint64_t end) {
  requests_.push_back({pendingStart_, baud_, pending_});
  const EcuAnswer a = answerFor(requests_.back().data());
  // Must be emptied before the switch, as a silent answer returns from there and the next request
  // would be appended to this one.
  pending_ = Message();

  Message bytes;
  switch (a.kind) {
    case EcuAnswer::Kind::Silence:
      return;
    case EcuAnswer::Kind::Frame:
      bytes = frameOf(a.data, false);
      break;
    case EcuAnswer::Kind::LengthByte:
      bytes = frameOf(a.data, true);
      break;
    case EcuAnswer::Kind::BadChecksum: {
      const Message frame = frameOf(a.data, false);
      bytes = frame.first(frame.length() - 1);
      // Adding 1 modulo 256 gives a wrong checksum for every value, 0xFF becoming 0x00.
      bytes.append(static_cast<std::uint8_t>(frame[frame.length()] + 1));
      break;
    }
    case EcuAnswer::Kind::GarbageFirst:
      bytes = a.garbage;
      bytes.append(frameOf(a.data, false));
      break;
    case EcuAnswer::Kind::Truncated:
      bytes = frameOf(a.data, false).first(a.cut);
      break;
    case EcuAnswer::Kind::NoChecksum: {
      const Message frame = frameOf(a.data, false);
      bytes = frame.first(frame.length() - 1);
      break;
    }
  }
  // The delay counts from the end of the request's last byte, not from the time of the transmit
  // call.
  queue(bytes, end + answerDelay_);
}

void SimulatedKLine::queue(const Message& bytes, std::uint64_t from) {
  for (int i = 1; i <= bytes.length(); ++i) {
    // Bytes follow each other at the speed set now; a later change of speed does not move bytes
    // already queued.
    const Incoming in{from + static_cast<std::uint64_t>(i - 1) * byteMicroseconds(), bytes[i]};
    // Keep the arrivals in time order; an echo may fall among the bytes of an answer.
    auto at = std::upper_bound(incoming_.begin(), incoming_.end(), in.at,
                               [](std::uint64_t t, const Incoming& x) { return t < x.at; });
    // upper_bound finds the place behind entries of the same time, so bytes due together keep the
    // order in which they were queued.
    incoming_.insert(at, in);
  }
}

EcuAnswer SimulatedKLine::answerFor(const Message& q) {
  // Searching from the back makes the newest matching rule win.
  for (auto rule = rules_.rbegin(); rule != rules_.rend(); ++rule) {
    const bool matches = rule->prefix ? q.first(rule->request.length()) == rule->request : q == rule->request;
    // A rule without answers is passed over, and an older matching rule can still apply.
    if (!matches || rule->answers.empty()) continue;
    const EcuAnswer a = rule->answers.front();
    // The last answer stays for repetition: with a busy answer and then a reply, the first request
    // gets busy and all later ones the reply.
    if (rule->answers.size() > 1) rule->answers.pop_front();
    return a;
  }
  // Byte 1 of the request is its service, which the negative response repeats.
  return negative(q[1], NotSupported);
}

int SimulatedKLine::receive(std::uint8_t* buffer, int capacity, std::uint64_t now) {
  int n = 0;
  // Stops at the first byte not yet due or when the buffer is full; the remainder stays queued for
  // a later call.
  while (n < capacity && !incoming_.empty() && incoming_.front().at <= now) {
    buffer[n++] = incoming_.front().byte;
    incoming_.pop_front();
  }
  return n;
}

std::uint64_t SimulatedKLine::nextArrival() const {
  return incoming_.empty() ? std::numeric_limits<std::uint64_t>::max() : incoming_.front().at;
}

}  // namespace tervane::testing

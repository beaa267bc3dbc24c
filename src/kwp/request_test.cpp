/*
 * Exercises whole transactions against a virtual K-line that answers from a script. Each table
 * case is judged by four things: the returned data, the last-error line, the link indicator and
 * the number of frames sent. Further tests cover the pause before every attempt, the discarding of
 * stray bytes and the faults that end the program.
 */
#include "kwp/request.h"

#include <gtest/gtest.h>

#include "kwp/frame.h"
#include "port/serial_port.h"
#include "shell/screen.h"
#include "testing/virtual_machine.h"

namespace tervane {
namespace {

using namespace testing;

std::vector<EcuAnswer> times(int n, const EcuAnswer& a) { return std::vector<EcuAnswer>(n, a); }

// Takes the list by value, so the caller's list stays as it was and calls can be nested with
// times.
std::vector<EcuAnswer> then(std::vector<EcuAnswer> first, const EcuAnswer& last) {
  first.push_back(last);
  return first;
}

// The text on the last-error line, without the frame of the menu box.
std::string lastError() {
  const std::string row = VirtualMachine::rowText(25);
  const std::string marker = " Last Error: ";
  const auto at = row.find(marker);
  if (at == std::string::npos) return "";
  std::string text = row.substr(at + marker.size());
  // Cuts at the first line-drawing character after the message, since the box border shares the
  // row; the spaces before it go next.
  const auto fill = text.find("─");
  if (fill != std::string::npos) text = text.substr(0, fill);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// One scripted transaction. The answers are used one for each attempt, and attempts is the number
// of request frames expected on the line, the first one included.
struct Outcome {
  const char* name;
  std::vector<EcuAnswer> answers;
  Message result;
  const char* error;
  const char* indicator;
  int attempts;
};

// 61 is service 21 with the positive-response bit. request strips it, so the expected result is
// {01 42}.
const Message Answer = {0x61, 0x01, 0x42};

TEST(Request, OutcomesOfOneTransaction) {
  // The rows with 10 and 11 busy answers, and with 3 and 4 time-outs, stand on both sides of each
  // limit. Refused answers still leave the indicator blank, because their frames were received
  // correctly; the fault lies in their content.
  const Outcome cases[] = {
      {"positive", {reply(Answer)}, {0x01, 0x42}, "", "         ", 1},
      {"only the response SID", {reply({0x61})}, {}, "", "         ", 1},
      {"separate length byte", {withLengthByte(Answer)}, {0x01, 0x42}, "", "         ", 1},
      {"10 busy, then positive", then(times(10, busy(0x21)), reply(Answer)), {0x01, 0x42}, "", "         ", 11},
      {"11 busy", times(11, busy(0x21)), {}, "Слишком много ответов busy-Repeat Request", "         ", 11},
      {"3 time-outs, then positive", then(times(3, silence()), reply(Answer)), {0x01, 0x42}, "", "         ", 4},
      {"4 time-outs", times(4, silence()), {}, "Слишком много ошибок обмена", "  TimeOut", 4},
      {"4 checksum errors", times(4, badChecksum(Answer)), {}, "Слишком много ошибок обмена", " CS Error", 4},
      {"cut, garbage, no checksum, then positive",
       {truncated(Answer, 4), garbageFirst({0x55, 0x00}, Answer), noChecksum(Answer), reply(Answer)},
       {0x01, 0x42},
       "",
       "         ",
       4},
      {"3 time-outs and 10 busy, then positive",
       [] {
         // Uses up both allowances in one transaction: 3 silent attempts, 10 busy ones and the
         // good one make 14. A counter shared by the two kinds would give up earlier.
         auto mixed = times(3, silence());
         for (const EcuAnswer& a : times(10, busy(0x21))) mixed.push_back(a);
         return then(mixed, reply(Answer));
       }(),
       {0x01, 0x42},
       "",
       "         ",
       14},
      {"first byte neither positive nor negative", {reply({0x50, 0x81})}, {}, "Несоответствие первого байта: 50<>61",
       "         ", 1},
      {"negative response of 4 bytes", {reply({0x7F, 0x21, 0x12, 0x34})}, {}, "Неверная длина отрицательного ответа: 4",
       "         ", 1},
      {"negative response naming another service", {negative(0x1A, 0x11)}, {}, "Несоответствие байта запроса: 1A<>21",
       "         ", 1},
      {"GeneralReject", {negative(0x21, 0x10)}, {}, "GeneralReject", "         ", 1},
      {"ServiceNotSupported", {negative(0x21, 0x11)}, {}, "ServiceNotSupported", "         ", 1},
      {"SubFunctionNotSupported", {negative(0x21, 0x12)}, {}, "SubFunctionNotSupported-invalid Format", "         ", 1},
      {"RequestOutOfRange", {negative(0x21, 0x31)}, {}, "RequestOutOfRange", "         ", 1},
      {"TransferAborted", {negative(0x21, 0x72)}, {}, "TransferAborted", "         ", 1},
      {"BlockTransferDataChecksumError", {negative(0x21, 0x77)}, {}, "BlockTransferDataChecksumError", "         ", 1},
      {"unknown code", {negative(0x21, 0x22)}, {}, "Неверный отрицательный ответ: 22", "         ", 1},
  };
  for (const Outcome& c : cases) {
    VirtualMachine vm;
    // The script is tied to the request bytes {21 01}, the same ones that are sent below.
    vm.kline().answer({0x21, 0x01}, c.answers);
    vm.call([&] {
      InitPort(1);
      // The screen is prepared before the request, because lastError looks for its label on row
      // 25.
      drawMenu();
      const Message result = request({0x21, 0x01});
      EXPECT_EQ(result, c.result) << c.name;
      EXPECT_EQ(lastError(), c.error) << c.name;
      EXPECT_EQ(vm.rowText(1).substr(69, 9), c.indicator) << c.name;
    });
    // Counts every frame sent, so a needless repeat fails the case even when the result is right.
    EXPECT_EQ(static_cast<int>(vm.kline().requests().size()), c.attempts) << c.name;
  }
}

TEST(Request, EveryAttemptPausesThreeTicksFirst) {
  VirtualMachine vm;
  // Three silences are the most that request accepts before a good answer, which gives three gaps
  // between attempts to measure.
  vm.kline().answer({0x21, 0x01}, then(times(3, silence()), reply(Answer)));
  std::uint64_t start = 0;
  vm.call([&] {
    InitPort(1);
    start = vm.monotonicMicroseconds();
    request({0x21, 0x01});
  });
  const auto& sent = vm.kline().requests();
  ASSERT_EQ(sent.size(), 4u);
  // The first attempt has no predecessor, so it is measured from the start. The bound is just
  // under two full ticks, the least a three-tick wait can last.
  EXPECT_GT(sent[0].atMicroseconds - start, 109'000u);
  for (std::size_t i = 1; i < sent.size(); ++i) {
    // a silent attempt: the request, 20 ticks without an answer, then the next pause
    const double ticks = (sent[i].atMicroseconds - sent[i - 1].atMicroseconds) / 1e6 * 18.2065;
    // 20 ticks of time-out and more than two of pause give over 22, and at most three of pause
    // plus the sending time stay below 24. Dropping the pause from a repeat would fall under the
    // lower bound.
    EXPECT_GT(ticks, 21.0) << i;
    EXPECT_LT(ticks, 24.0) << i;
  }
}

// The stray frame starts 10 ms into a pause of more than 109 ms, so its six bytes are in the
// receive ring before the flush. Without the flush it would be read in place of the echo and end
// the program.
TEST(Request, StrayBytesBeforeAnAttemptAreFlushed) {
  VirtualMachine vm;
  vm.call([&] {
    InitPort(1);
    // A late answer of an earlier exchange arrives during the pause of this one.
    vm.kline().deliver({0x82, 0xF1, 0x10, 0x61, 0x09, 0xED}, vm.monotonicMicroseconds() + 10'000);
    vm.kline().answer({0x21, 0x01}, {reply(Answer)});
    // The result must hold 01 42 from the scripted answer, not the 09 of the stray frame.
    EXPECT_EQ(request({0x21, 0x01}), (Message{0x01, 0x42}));
  });
}

// A fault that ends the program, with the rows of text expected on the screen from row 3 down.
struct FatalCase {
  const char* name;
  Message q;
  Echo echo;
  std::vector<const char*> lines;
};

TEST(Request, LengthAndEchoFaultsEndTheProgram) {
  // One byte more than the longest request allowed.
  Message longest;
  for (int i = 0; i < 64; ++i) longest.append(0x21);
  const FatalCase cases[] = {
      {"empty request", {}, Echo::Exact, {"ERROR Zapros: Неверная длина запроса - ошибка в программе"}},
      {"64 bytes", longest, Echo::Exact, {"ERROR Zapros: Неверная длина запроса - ошибка в программе"}},
      {"no echo", {0x21, 0x01}, Echo::None, {"ERROR Нет ответа от адаптера.", "Проверьте подключение адаптера."}},
      {"echo with a wrong checksum",
       {0x21, 0x01},
       Echo::BadChecksum,
       {"ERROR Нет ответа от адаптера.", "Проверьте подключение адаптера."}},
  };
  for (const FatalCase& c : cases) {
    VirtualMachine vm;
    // The first two cases fail on length before anything is sent, so their echo setting has no
    // effect.
    vm.kline().setEcho(c.echo);
    const auto status = vm.call([&] {
      InitPort(1);
      request(c.q);
    });
    // The program ends inside vm.call, so the checks have to follow it rather than sit in the
    // lambda. The exit status is 0 for fatal errors too.
    EXPECT_EQ(status, 0) << c.name;
    // The line break inside the adapter message puts its second sentence on row 4.
    for (std::size_t i = 0; i < c.lines.size(); ++i) EXPECT_EQ(vm.row(3 + static_cast<int>(i)), c.lines[i]) << c.name;
    EXPECT_EQ(vm.foreground(1, 3), 12) << c.name;
    EXPECT_FALSE(PortOpen) << c.name << ": the exit procedure closed the port";
  }
}

// The frame delivered here has a correct checksum, so LinkError alone would not reveal it; the
// comparison with the request has to. Its 200 ms delay is longer than the pause, at most 165 ms,
// so the flush does not discard it.
TEST(Request, WrongEchoIsFatal) {
  VirtualMachine vm;
  vm.kline().setEcho(Echo::None);
  vm.kline().answer({0x21, 0x01}, {reply(Answer)});
  const auto status = vm.call([&] {
    InitPort(1);
    // Another frame arrives where the echo should be.
    vm.kline().deliver({0x82, 0x10, 0xF1, 0x21, 0x02, 0xA6}, vm.monotonicMicroseconds() + 200'000);
    request({0x21, 0x01});
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(vm.row(3), "ERROR Нет ответа от адаптера.");
}

}  // namespace
}  // namespace tervane

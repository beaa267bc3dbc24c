// The session services in work mode, against the simulated ECU: the frames on the wire,
// the speed switch and the checks of the answers.

#include "kwp/session.h"

#include <gtest/gtest.h>

#include "platform/keys.h"
#include "testing/virtual_machine.h"

namespace tervane {
namespace {

using namespace testing;

// The key as a one-character string, the same form in which the tests press "3".
const std::string Esc(1, static_cast<char>(key::Esc));

// Follows a whole run from the first request to the last. In each frame the low six bits of the
// first byte count the data bytes, and the last byte is the sum of all bytes before it modulo 256:
// 81 + 10 + F1 + 81 is 203 hex, so the frame ends in 03.
TEST(Session, StartUpKeepAliveAndShutdownFramesOnTheWire) {
  VirtualMachine vm;
  vm.press(Esc, 12);
  EXPECT_EQ(vm.run({}), 0);
  const auto& sent = vm.kline().requests();
  ASSERT_GE(sent.size(), 5u);
  EXPECT_EQ(sent[0].frame, (Message{0x81, 0x10, 0xF1, 0x81, 0x03}));
  EXPECT_EQ(sent[1].frame, (Message{0x83, 0x10, 0xF1, 0x10, 0x81, 0x0A, 0x1F}));
  // The bound leaves out the two closing requests. Adding 2 to i rather than subtracting from
  // size() keeps the unsigned arithmetic from wrapping; with the minimum of five frames, only
  // index 2 is checked.
  for (std::size_t i = 2; i + 2 < sent.size(); ++i) {
    EXPECT_EQ(sent[i].frame, (Message{0x82, 0x10, 0xF1, 0x3E, 0x01, 0xC2})) << i;
  }
  EXPECT_EQ(sent[sent.size() - 2].frame, (Message{0x81, 0x10, 0xF1, 0x20, 0xA2}));
  EXPECT_EQ(sent.back().frame, (Message{0x81, 0x10, 0xF1, 0x82, 0x04}));
  EXPECT_EQ(vm.screenText(1, 4),
            "stopDiagnosticSession...\n"
            "SetSpeed(10400)...\n"
            "stopCommunication...\n"
            "\n");
}

// No key is pressed, so the time limit is what stops this run. The argument "2" shows up as COM2,
// and the speed line is printed even when the speed stays at 10400.
TEST(Session, WorkModeStartUpLines) {
  VirtualMachine vm;
  vm.setTimeLimitTicks(20);
  vm.run({"2"});
  EXPECT_EQ(vm.screenText(9, 14),
            "InitPort(COM2)...\n"
            "startCommunication...\n"
            "startDiagnosticSession...\n"
            "SetSpeed(10400)...\n"
            "Done\n"
            "\n");
  EXPECT_TRUE(vm.row(25).ends_with("┘")) << "no DEMO mark in work mode";
}

// Each recorded request carries the baud rate it was sent at, which shows the switch directly: the
// session request still goes out at 10400, and the first request after it at 57600.
TEST(Session, SpeedSwitchesOnlyAfterTheAnswerThatAgreesToIt) {
  VirtualMachine vm;
  vm.press(Esc, 8);
  vm.run({"57600"});
  const auto& sent = vm.kline().requests();
  ASSERT_GE(sent.size(), 4u);
  // The last byte follows the speed asked for: 39 for 57600 here, 0A for 10400 and 26 for 38400 in
  // the other tests.
  EXPECT_EQ(sent[1].data(), (Message{0x10, 0x81, 0x39}));
  EXPECT_EQ(sent[1].baud, 10400);
  EXPECT_EQ(sent[2].data(), (Message{0x3E, 0x01}));
  EXPECT_EQ(sent[2].baud, 57600);
  EXPECT_EQ(sent[sent.size() - 2].data(), Message{0x20});
  EXPECT_EQ(sent[sent.size() - 2].baud, 57600) << "the stop request travels at the session's speed";
  // By now stopDiagnosticSession has put the UART back to 10400, so the very last request goes out
  // at the opening speed.
  EXPECT_EQ(sent.back().data(), Message{0x82});
  EXPECT_EQ(sent.back().baud, 10400);
}

TEST(Session, KeepAliveAboutEveryThreeTicksInTheMenu) {
  VirtualMachine vm;
  vm.press(Esc, 100);
  vm.run({});
  const auto& sent = vm.kline().requests();
  int keepAlives = 0;
  // Starts at 3 because each step looks back at i - 1, and index 2 is the first keep-alive. The
  // gap between the session request and that keep-alive is not measured.
  for (std::size_t i = 3; i + 2 < sent.size(); ++i) {
    ASSERT_EQ(sent[i].data(), (Message{0x3E, 0x01}));
    // Turns microseconds into BIOS ticks: a gap of 164776 microseconds comes to about 3.0.
    const double ticks = (sent[i].atMicroseconds - sent[i - 1].atMicroseconds) / 1e6 * 18.2065;
    EXPECT_GT(ticks, 2.0) << i;
    EXPECT_LT(ticks, 4.0) << i;
    ++keepAlives;
  }
  // Without this count the test would pass on a run that sent no keep-alives, since the loop body
  // would not be entered.
  EXPECT_GT(keepAlives, 25);
}

// One scripted bad answer: the request data it replaces the answer to, the answer data, and the
// message expected on consecutive screen rows. The length in a message leaves out the first answer
// byte, so C1 6B 8F 00 is reported as 3.
struct WrongAnswer {
  const char* name;
  Message request;
  Message answer;
  std::vector<const char*> lines;
};

TEST(Session, WrongAnswersToStartServicesEndTheProgram) {
  const WrongAnswer cases[] = {
      {"key bytes EF 8F",
       {0x81},
       {0xC1, 0xEF, 0x8F},
       {"ERROR startCommunication: неподдерживаемые тип заголовка и", "временный параметр обмена: EF 8F",
        "Должно быть: 6B 8F"}},
      {"three key bytes",
       {0x81},
       {0xC1, 0x6B, 0x8F, 0x00},
       {"ERROR startCommunication:  неверная длина ответа: 3", "Должно быть: 2"}},
      {"session answered 50 81 0A",
       {0x10, 0x81, 0x0A},
       {0x50, 0x81, 0x0A},
       {"ERROR startDiagnosticSession: неверная длина ответа: 2", "Должно быть: 1"}},
      {"session answered 50 80",
       {0x10, 0x81, 0x0A},
       {0x50, 0x80},
       {"ERROR startDiagnosticSession: неверный ответ: 80", "Должно быть: 81"}},
  };
  for (const WrongAnswer& c : cases) {
    // A fresh machine for each case, so that a scripted answer or leftover screen text cannot
    // carry over.
    VirtualMachine vm;
    vm.kline().answer(c.request, {reply(c.answer)});
    // The status is 0 although the service failed, so it cannot tell an error from a normal end.
    // The time check below shows that the program ended by itself.
    EXPECT_EQ(vm.run({}), 0) << c.name;
    EXPECT_FALSE(vm.ranOutOfTime()) << c.name;
    int row = c.request[1] == 0x81 ? 11 : 12;
    for (const char* line : c.lines) EXPECT_EQ(vm.row(row++), line) << c.name;
    // The loop has moved row one past the last message line, so row - 1 is that line, and row
    // itself must be blank.
    EXPECT_EQ(vm.foreground(1, row - 1), 7) << "in the current colour, not red";
    EXPECT_EQ(vm.row(row), "") << c.name;
  }
}

// Silence is reported with the same message as a wrong length, with 0 as the length. The four
// requests are the whole traffic of the run.
TEST(Session, FailedStartRequestEndsWithLengthZero) {
  VirtualMachine vm;
  vm.kline().answer({0x81}, {silence()});
  EXPECT_EQ(vm.run({}), 0);
  EXPECT_EQ(vm.row(11), "ERROR startCommunication:  неверная длина ответа: 0");
  EXPECT_EQ(vm.row(12), "Должно быть: 2");
  EXPECT_EQ(vm.kline().requests().size(), 4u);
}

TEST(Session, WrongStopAnswerEndsTheProgram) {
  VirtualMachine vm;
  // One byte follows the 60 where none is expected, hence the reported length of 1.
  vm.kline().answer({0x20}, {reply({0x60, 0x00})});
  vm.press(Esc, 5);
  EXPECT_EQ(vm.run({}), 0);
  EXPECT_EQ(vm.screenText(1, 3),
            "stopDiagnosticSession...\n"
            "ERROR stopDiagnosticSession: неверная длина ответа: 1\n"
            "Должно быть: 0\n");
  // The program ends inside stopDiagnosticSession, so the request of stopCommunication is not the
  // last thing on the wire.
  EXPECT_NE(vm.kline().requestData().back(), Message{0x82});
}

TEST(Session, BadKeepAliveAnswerIsShownAndTheMenuGoesOn) {
  VirtualMachine vm;
  vm.kline().answer({0x3E, 0x01}, {reply({0x7E, 0x01})});
  vm.setTimeLimitTicks(40);
  vm.run({});
  // Running out of time is the wanted result here: nothing presses Esc, so a run that ended
  // earlier would mean the bad answer had stopped the program.
  EXPECT_TRUE(vm.ranOutOfTime());
  EXPECT_NE(vm.row(25).find(" Last Error: testerPresent: Неверная длина ответа: 1 "), std::string::npos) << vm.row(25);
  EXPECT_GT(vm.kline().requests().size(), 8u);
}

TEST(Session, EcuResetWaits18TicksThenReopensTheLink) {
  VirtualMachine vm;
  vm.press("3", 5);
  vm.press(Esc, 30);
  vm.run({"38400"});
  const std::vector<Message> data = vm.kline().requestData();
  // Becomes the index of the first reset request, or size() when there is none; the assertion
  // after the loop then fails before anything is read past the end.
  std::size_t reset = 0;
  while (reset < data.size() && !(data[reset] == Message{0x11, 0x01})) ++reset;
  ASSERT_LT(reset + 2, data.size());
  EXPECT_EQ(data[reset + 1], Message{0x81});
  EXPECT_EQ(data[reset + 2], (Message{0x10, 0x81, 0x26}));
  const auto& sent = vm.kline().requests();
  // The reset request still travels at the session's speed. The link is then reopened from the
  // start, so the next request goes out at 10400.
  EXPECT_EQ(sent[reset].baud, 38400);
  EXPECT_EQ(sent[reset + 1].baud, 10400);
  const double ticks = (sent[reset + 1].atMicroseconds - sent[reset].atMicroseconds) / 1e6 * 18.2065;
  // The bounds come to 20 and 23 ticks between the reset request and the new start request.
  EXPECT_GT(ticks, 3 * 6 + 2);  // six pauses, then the request's own
  EXPECT_LT(ticks, 3 * 7 + 2);
}

TEST(Session, EcuResetRefusedStillReconnects) {
  VirtualMachine vm;
  // A negative answer: the refusal is shown as text on row 25, yet the page goes on to reopen the
  // link, as the lines below show.
  vm.kline().answer({0x11, 0x01}, {negative(0x11, 0x12)});
  vm.press("3", 5);
  vm.setTimeLimitTicks(80);
  vm.run({});
  EXPECT_EQ(vm.screenText(1, 6),
            "Reset...\n"
            "SetSpeed(10400)...\n"
            "startCommunication...\n"
            "startDiagnosticSession...\n"
            "SetSpeed(10400)...\n"
            "Done\n");
  EXPECT_NE(vm.row(25).find(" Last Error: SubFunctionNotSupported-invalid Format "), std::string::npos);
}

// A page that fails says why on the last-error line, and the menu drawn after it keeps
// the text readable until the next page starts.
TEST(Session, FailedEcuResetStaysReadableUnderTheRedrawnMenu) {
  VirtualMachine vm;
  // A positive answer with one byte too many. Unlike a refusal, it stops the page before the link
  // is reopened, so row 2 stays blank below "Reset...".
  vm.kline().answer({0x11, 0x01}, {reply({0x51, 0x01})});
  vm.press("3", 5);
  vm.setTimeLimitTicks(60);
  vm.run({});
  EXPECT_EQ(vm.screenText(1, 2), "Reset...\n\n");
  EXPECT_TRUE(vm.row(24).starts_with("│ 5 Completing")) << "the menu was redrawn";
  EXPECT_NE(vm.row(25).find(" Last Error: ecuReset: Неверная длина ответа: 1 "), std::string::npos) << vm.row(25);
  // Colour 12 is the PC's light red, unlike the errors that end the program, which keep colour 7.
  EXPECT_EQ(vm.foreground(13, 25), 12);
}

}  // namespace
}  // namespace tervane

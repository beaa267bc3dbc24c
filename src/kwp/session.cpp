/*
 * Opens, keeps and closes a diagnostic session by sending single requests and checking the shape
 * of their answers. The start and stop services end the program on an unexpected answer, whereas
 * testerPresent and ecuReset report it on the last-error line. Port speed follows the session:
 * BaudCode after a successful start, 10400 after a stop or reset.
 */
#include "kwp/session.h"

#include "kwp/frame.h"
#include "kwp/request.h"
#include "kwp/services.h"
#include "platform/console.h"
#include "platform/cp866.h"
#include "platform/program_exit.h"
#include "port/serial_port.h"
#include "shell/screen.h"
#include "shell/settings.h"

namespace tervane {

namespace {

constexpr int EcuRestartPauses = 6;  // 18 ticks, about a second
constexpr std::uint8_t SessionAgreed = 0x81;
constexpr std::uint8_t KeyByte1 = 0x6B;
constexpr std::uint8_t KeyByte2 = 0x8F;

// The start and stop services' ending: their own lines, in the current colour.
[[noreturn]] void endWith(const Message& error, const Message& expected) {
  writeLine(error);
  writeLine("Должно быть: "_866 + expected);
  endProgram();
}

Message length(const Message& r) { return byteToDec(static_cast<std::uint8_t>(r.length())); }

// An empty Message is also what request returns after a failed exchange. Such a failure therefore
// passes here, with its reason already on the last-error line.
void expectEmpty(const Message& r, const Message& service) {
  if (!r.empty()) endWith("ERROR "_866 + service + ": неверная длина ответа: "_866 + length(r), "0"_866);
}

}  // namespace

void startCommunication() {
  writeLine("startCommunication..."_866);
  const Message r = request({kwp::startCommunication});
  // A failed exchange arrives as length 0 and ends the program here.
  if (r.length() != 2) endWith("ERROR startCommunication:  неверная длина ответа: "_866 + length(r), "2"_866);
  if (r[1] != KeyByte1 || r[2] != KeyByte2) {
    writeLine("ERROR startCommunication: неподдерживаемые тип заголовка и"_866);
    endWith("временный параметр обмена: "_866 + byteToHex(r[1]) + " "_866 + byteToHex(r[2]), "6B 8F"_866);
  }
}

void stopCommunication() {
  writeLine("stopCommunication..."_866);
  expectEmpty(request({kwp::stopCommunication}), "stopCommunication"_866);
}

void startDiagnosticSession() {
  writeLine("startDiagnosticSession..."_866);
  // The request names the new speed, but its answer is still received at the old one.
  const Message r = request({kwp::startDiagnosticSession, SessionAgreed, BaudCode});
  if (r.length() != 1) endWith("ERROR startDiagnosticSession: неверная длина ответа: "_866 + length(r), "1"_866);
  if (r[1] != SessionAgreed) {
    endWith("ERROR startDiagnosticSession: неверный ответ: "_866 + byteToHex(r[1]), "81"_866);
  }
  // Switched after the answer has been checked; changing earlier would garble it.
  SetSpeed(BaudCode);
}

void stopDiagnosticSession() {
  writeLine("stopDiagnosticSession..."_866);
  expectEmpty(request({kwp::stopDiagnosticSession}), "stopDiagnosticSession"_866);
  // The stop request has to go out at the session's speed, so the port returns to 10400 after it.
  SetSpeed(kwp::Baud10400);
}

void testerPresent() {
  const Message r = request({kwp::testerPresent, 0x01});
  // Silent on an empty result, which leaves any message that request wrote in place.
  if (!r.empty()) showLastError("testerPresent: Неверная длина ответа: "_866 + length(r));
}

void ecuReset() {
  writeLine("Reset..."_866);
  const Message r = request({kwp::ecuReset, 0x01});
  if (!r.empty()) {
    showLastError("ecuReset: Неверная длина ответа: "_866 + length(r));
    return;
  }
  // Gives the ECU time to restart; the pause inside the next request comes on top.
  for (int i = 0; i < EcuRestartPauses; ++i) requestPause();
  // Must come before startCommunication, whose request goes out at 10400. startDiagnosticSession
  // then raises the port to BaudCode again.
  SetSpeed(kwp::Baud10400);
  startCommunication();
  startDiagnosticSession();
  writeLine("Done"_866);
}

}  // namespace tervane

/*
 * Runs the exchange as a loop in which a pass ends by returning, by ending the program or by
 * starting over with a new pause and a new frame. An answer is judged in a fixed order: link
 * state, first byte, length, service named, response code. Each test relies on those before it.
 */
#include "kwp/request.h"

#include "kwp/demo_ecu.h"
#include "kwp/frame.h"
#include "kwp/services.h"
#include "platform/cp866.h"
#include "port/serial_port.h"
#include "shell/screen.h"
#include "shell/settings.h"

namespace tervane {

namespace {

constexpr int MaxRequestLength = 63;  // the most the format byte's length bits can carry
constexpr int MaxBusyAnswers = 10;
constexpr int MaxExchangeErrors = 3;

Message negativeResponseText(std::uint8_t code) {
  switch (code) {
    case kwp::generalReject: return "GeneralReject"_866;
    case kwp::serviceNotSupported: return "ServiceNotSupported"_866;
    case kwp::subFunctionNotSupportedInvalidFormat: return "SubFunctionNotSupported-invalid Format"_866;
    case kwp::requestOutOfRange: return "RequestOutOfRange"_866;
    case kwp::transferAborted: return "TransferAborted"_866;
    case kwp::blockTransferDataChecksumError: return "BlockTransferDataChecksumError"_866;
    default: return "Неверный отрицательный ответ: "_866 + byteToHex(code);
  }
}

}  // namespace

Message request(Message q) {
  if (q.length() == 0 || q.length() > MaxRequestLength) {
    fatalError("Zapros: Неверная длина запроса - ошибка в программе"_866);
  }
  // For service 21 this is 61.
  const std::uint8_t positiveSid = q[1] | kwp::PositiveResponseBit;
  // The two counters are separate and cover the whole call, so a busy answer neither uses up nor
  // resets the error allowance.
  int busyAnswers = 0;
  int exchangeErrors = 0;
  for (;;) {
    requestPause();
    // Placed after the length check and the pause, so demo mode keeps both.
    if (DemoMode) return demoResponse(q);

    // Flushing after the pause also discards late bytes that came during it; flushing after the
    // send could lose the echo.
    FlushReceive();
    sendFrame(q);
    Message echo;
    receiveFrame(echo);
    if (LinkError || echo != q) {
      fatalError("Нет ответа от адаптера.\r\nПроверьте подключение адаптера."_866);
    }

    Message r;
    receiveFrame(r);
    if (LinkError) {
      // Counted before comparing: three failures lead to a repeat and the fourth gives up, making
      // four attempts.
      if (++exchangeErrors > MaxExchangeErrors) {
        showLastError("Слишком много ошибок обмена"_866);
        return {};
      }
      continue;
    }
    if (r[1] == positiveSid) {
      showLastError({});
      // A response of just the service identifier gives an empty Message here, the same result as
      // a failure. The last-error line, cleared above, is what tells them apart.
      return r.from(2);
    }
    if (r[1] != kwp::negativeResponse) {
      showLastError("Несоответствие первого байта: "_866 + byteToHex(r[1]) + "<>"_866 + byteToHex(positiveSid));
      return {};
    }
    if (r.length() != 3) {
      showLastError("Неверная длина отрицательного ответа: "_866 + byteToDec(static_cast<std::uint8_t>(r.length())));
      return {};
    }
    // The length check above guarantees that r[2] and r[3] are real bytes, not the 0 of a read
    // past the end.
    if (r[2] != q[1]) {
      showLastError("Несоответствие байта запроса: "_866 + byteToHex(r[2]) + "<>"_866 + byteToHex(q[1]));
      return {};
    }
    if (r[3] == kwp::busyRepeatRequest) {
      if (++busyAnswers > MaxBusyAnswers) {
        showLastError("Слишком много ответов busy-Repeat Request"_866);
        return {};
      }
      continue;
    }
    showLastError(negativeResponseText(r[3]));
    return {};
  }
}

}  // namespace tervane

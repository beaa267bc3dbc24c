/*
 * Stands in for the ECU: the first request byte picks the service, and for identification, live
 * data and output control the second byte picks the record. Fixed texts come back unchanged, while
 * live data, trouble codes, memory and output states are drawn from the random generator, so their
 * values depend on the draws made before. An identifier or service without a case gives an empty
 * Message, which a caller sees as a positive response without data.
 */
#include "kwp/demo_ecu.h"

#include "kwp/services.h"
#include "platform/cp866.h"
#include "platform/random.h"

namespace tervane {

namespace {

constexpr std::uint8_t Placeholder = 0x5F;
constexpr std::uint8_t TroubleCodeStatus = 0xF0;

Message identification(std::uint8_t option) {
  switch (option) {
    case 0x90: return "_VAZ21083-0000010-20"_866;
    case 0x91: return "_2112-1411020-60"_866;
    case 0x92: return "_0261123456"_866;
    case 0x94: return "_1411000-00"_866;
    case 0x97: return "_SAMARA-1.5L, 8V"_866;
    case 0x98: return "_2850358"_866;
    case 0x99: return "_05-07-1996"_866;
    case 0x9A: return "_M1V13F04"_866;
    default: return {};
  }
}

// A live-data record: its identifier, then random bytes of 0 to 254 up to length.
Message liveRecord(std::uint8_t localId, int length) {
  Message out{localId};
  while (out.length() < length) out.append(static_cast<std::uint8_t>(randomNumber(255)));
  return out;
}

Message localData(std::uint8_t localId) {
  switch (localId) {
    // randomNumber(2) gives 0 or 1, so the record is 33 or 35 bytes long, never 34.
    case 0x01: return liveRecord(localId, randomNumber(2) * 2 + 33);
    case 0x02: return liveRecord(localId, randomNumber(2) + 25);
    case 0x03: return liveRecord(localId, 11);
    case 0xA0: return {Placeholder, 0x12, 0x34};
    case 0xA1: return "_1234567"_866;
    case 0xA2: return "_7654321"_866;
    case 0xA3: return "_01-01-1999"_866;
    default: return {};
  }
}

Message troubleCodes() {
  // The draw is 0 to 4 and goes out first as the count. Each code then adds three bytes, so four
  // codes make 1 + 3 * 4 = 13 bytes.
  const int n = randomNumber(5);
  Message out{static_cast<std::uint8_t>(n)};
  for (int i = 0; i < n; ++i) {
    out.append(static_cast<std::uint8_t>(randomNumber(10)));
    out.append(static_cast<std::uint8_t>(randomNumber(100)));
    out.append(TroubleCodeStatus);
  }
  return out;
}

Message memory() {
  Message out;
  // The size is 64 whatever the request asks for, and unlike a live record these bytes can be FF.
  for (int i = 0; i < 64; ++i) out.append(static_cast<std::uint8_t>(randomNumber(256)));
  return out;
}

Message outputControl(std::uint8_t id) {
  if (id >= 0x01 && id <= 0x0D) return {Placeholder, Placeholder, static_cast<std::uint8_t>(randomNumber(2))};
  if (id == 0x41 || id == 0x42 || id == 0x61) {
    return {Placeholder, Placeholder, static_cast<std::uint8_t>(randomNumber(256))};
  }
  return {};
}

}  // namespace

Message demoResponse(const Message& q) {
  // Reading q[2] of a one-byte request is harmless: Message gives 0 there, and 0 matches no case.
  switch (q[1]) {
    case kwp::startCommunication: return {0x6B, 0x8F};
    case kwp::startDiagnosticSession: return {0x81};
    case kwp::clearDiagInfo: return {0x00, 0x00};
    case kwp::readDTCByStatus: return troubleCodes();
    case kwp::readEcuIdentification: return identification(q[2]);
    case kwp::readDataByLocalIdentifier: return localData(q[2]);
    case kwp::readMemoryByAddress: return memory();
    case kwp::inputOutputControlByLocalIdentifier: return outputControl(q[2]);
    default: return {};  // the stop services, testerPresent, ecuReset, writes, the unknown
  }
}

}  // namespace tervane

#pragma once
// The session services that open, keep, switch and close the link to the ECU. The start
// and stop services print their name and end the program on any answer but the expected
// one; testerPresent and ecuReset report a bad answer on the last-error line.

namespace tervane {

void startCommunication();
void stopCommunication();
// Asks for the speed of BaudCode and switches the UART once the ECU has agreed.
void startDiagnosticSession();
// Closes the session and returns the UART to 10400 baud.
void stopDiagnosticSession();
void testerPresent();
// Resets the ECU, waits for it to restart, and opens the link and the session again.
void ecuReset();

}  // namespace tervane

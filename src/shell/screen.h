#pragma once
// The screen's fixed regions: the menu box (rows 19 to 25, with the DEMO mark), the link
// status indicator (row 1, columns 70 to 78) and the last-error line (row 25, columns 13
// to 72), and the fatal-error exit. The routines keep no state; the screen is the state.

#include <cstdint>

#include "kwp/message.h"

namespace tervane {

// Draws the menu box and puts the cursor back; the colour is 7 on return.
void drawMenu();

enum class LinkStatus : std::uint8_t { Good = 0, TimeOut = 1, ChecksumError = 2 };
// Writes the indicator for kind (0 good, 1 time-out, 2 checksum error, other "???"),
// keeping the cursor and the text attribute.
void showLinkStatus(std::uint8_t kind);
inline void showLinkStatus(LinkStatus status) { showLinkStatus(static_cast<std::uint8_t>(status)); }

// Writes a non-empty text (at most 46 characters of it) on the last-error line; an empty
// text changes nothing on the screen. The colour is 7 afterwards in both cases.
void showLastError(const Message& text);

// Prints "ERROR " and the text in red on a fresh line and ends the program.
[[noreturn]] void fatalError(const Message& text);

// The main loop's menu redraw: drawMenu, with a last-error text that stood on row 25 put
// back as it was, so that the operator can read why a page failed.
void redrawMenuKeepingLastError();

}  // namespace tervane

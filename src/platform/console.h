#pragma once
// The text console the pages use: an 80 x 25 screen of code page 866 characters with PC
// text attributes, a cursor, and the keyboard.
//
// Positions are (column, row), both from 1. An attribute is background << 4 | foreground,
// foreground 0-15 and background 0-7, as on the PC. The screen is only a buffer here: the
// host presents it when the program waits.

#include <cstdint>
#include <string_view>

#include "platform/text.h"

namespace tervane {

inline constexpr int ScreenColumns = 80;
inline constexpr int ScreenRows = 25;

struct ScreenCell {
  std::uint8_t character = ' ';
  std::uint8_t attribute = 0x07;
};

// Blanks the screen in the current attribute and puts the cursor at (1, 1).
void clearScreen();
void goToXY(int column, int row);
int whereX();
int whereY();

void setTextColor(int color);       // foreground 0-15
void setTextBackground(int color);  // background 0-7
std::uint8_t textAttr();
void setTextAttr(std::uint8_t attribute);

// Writes at the cursor. Carriage return, line feed, backspace and bell act as on a PC
// console; every other byte is a glyph. Writing past column 80 wraps to the next row,
// and a line feed or a wrap on row 25 scrolls the screen up one row.
void writeText(TextView text);
void writeChar(std::uint8_t character);
// An integer right-aligned in a field of width; a wider value widens the field.
void writeInt(long value, int width = 0);
// A real in fixed-point with that many decimals, right-aligned in width; always "." as
// the decimal point, whatever the locale.
void writeReal(double value, int width, int decimals);
// Carriage return and line feed.
void writeLine();
void writeLine(TextView text);

// A key is one byte: a character in code page 866, or zero followed by a scan code.
bool keyPressed();
std::uint8_t readKey();

// For the host: the cells, whether they changed since the last look, and the keyboard.
const ScreenCell& screenCell(int column, int row);
bool takeScreenChanged();
void pushKey(std::uint8_t key);
// An extended key: its zero and its scan code, or neither when only one would fit, so
// that a full buffer never leaves half a key.
void pushExtendedKey(std::uint8_t scanCode);
// Power-on state: blank screen in colour 7, cursor at (1, 1), empty keyboard buffer.
void resetConsole();

// Formatting shared with the files the program writes: "." as the decimal point.
std::string_view formatInt(long value, int width, char (&buffer)[32]);
std::string_view formatReal(double value, int width, int decimals, char (&buffer)[64]);

}  // namespace tervane

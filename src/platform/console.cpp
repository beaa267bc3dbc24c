/*
 * Keeps the screen, cursor, attribute and keyboard buffer as one shared state for the whole
 * program. All text passes through put, which stores glyphs, moves the cursor and marks the screen
 * as changed; the host collects that mark and reads the cells. Keys travel the other way: pushKey
 * and pushExtendedKey fill a ring buffer that readKey empties.
 */
#include "platform/console.h"

#include <array>
#include <charconv>
#include <cstring>

#include "platform/host.h"
#include "platform/keys.h"

namespace tervane {

namespace {

std::array<ScreenCell, ScreenColumns * ScreenRows> cells;
int cursorColumn = 1;
int cursorRow = 1;
std::uint8_t attribute = 0x07;
bool changed = true;

// The keyboard buffer: more than a typist can get ahead of the program.
std::array<std::uint8_t, 256> keyBuffer;
// Byte-sized indexes wrap from 255 to 0 by themselves, which matches the 256 slots of the buffer.
// Equal indexes mean empty, so at most 255 keys fit.
std::uint8_t keyHead = 0;
std::uint8_t keyTail = 0;

// Rows lie one after another, so (1, 2) is index 80. The position is not checked here.
ScreenCell& cell(int column, int row) { return cells[(row - 1) * ScreenColumns + (column - 1)]; }

void scrollUp() {
  // Source and target overlap, which memmove allows and memcpy does not.
  std::memmove(&cells[0], &cells[ScreenColumns], sizeof(ScreenCell) * ScreenColumns * (ScreenRows - 1));
  for (int column = 1; column <= ScreenColumns; ++column) cell(column, ScreenRows) = {' ', attribute};
}

void lineFeed() {
  if (cursorRow == ScreenRows) {
    scrollUp();
  } else {
    ++cursorRow;
  }
}

void put(std::uint8_t c) {
  switch (c) {
    case '\r':
      cursorColumn = 1;
      break;
    case '\n':
      lineFeed();
      break;
    case '\b':
      if (cursorColumn > 1) --cursorColumn;
      break;
    case '\a':
      break;
    default:
      cell(cursorColumn, cursorRow) = {c, attribute};
      // The wrap comes right after column 80 is written, so the cursor is never left at column 81,
      // and a glyph at (80, 25) scrolls at once.
      if (++cursorColumn > ScreenColumns) {
        cursorColumn = 1;
        lineFeed();
      }
  }
  changed = true;
}

void writeAscii(std::string_view s) {
  for (char c : s) put(static_cast<std::uint8_t>(c));
}

std::string_view padLeft(char* begin, char* end, int width, char* bufferEnd) {
  const int length = static_cast<int>(end - begin);
  // A field that would not fit the buffer is returned unpadded rather than cut. Otherwise "-40" in
  // width 7 moves four places right and four spaces fill the gap.
  if (length >= width || begin + width > bufferEnd) return {begin, static_cast<std::size_t>(length)};
  std::memmove(begin + (width - length), begin, length);
  std::memset(begin, ' ', width - length);
  return {begin, static_cast<std::size_t>(width)};
}

}  // namespace

void clearScreen() {
  cells.fill({' ', attribute});
  cursorColumn = 1;
  cursorRow = 1;
  changed = true;
}

void goToXY(int column, int row) {
  // A position off the screen is ignored and the cursor stays, which keeps the index in cell
  // within the array.
  if (column < 1 || column > ScreenColumns || row < 1 || row > ScreenRows) return;
  cursorColumn = column;
  cursorRow = row;
  changed = true;
}

int whereX() { return cursorColumn; }
int whereY() { return cursorRow; }

// Each setter replaces its own half of the attribute: from 07, colour 14 gives 0E, and background
// 1 then gives 1E.
void setTextColor(int color) { attribute = static_cast<std::uint8_t>((attribute & 0x70) | (color & 0x0F)); }
void setTextBackground(int color) {
  attribute = static_cast<std::uint8_t>((attribute & 0x0F) | ((color & 0x07) << 4));
}
std::uint8_t textAttr() { return attribute; }
void setTextAttr(std::uint8_t a) { attribute = a & 0x7F; }

void writeText(TextView text) {
  for (std::uint8_t c : text) put(c);
}

void writeChar(std::uint8_t c) { put(c); }

std::string_view formatInt(long value, int width, char (&buffer)[32]) {
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return padLeft(buffer, result.ptr, width, buffer + sizeof buffer);
}

std::string_view formatReal(double value, int width, int decimals, char (&buffer)[64]) {
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  // A number too long for the buffer shows as "?" instead of a partial number.
  if (result.ec != std::errc()) return "?";
  return padLeft(buffer, result.ptr, width, buffer + sizeof buffer);
}

void writeInt(long value, int width) {
  char buffer[32];
  writeAscii(formatInt(value, width, buffer));
}

void writeReal(double value, int width, int decimals) {
  char buffer[64];
  writeAscii(formatReal(value, width, decimals, buffer));
}

void writeLine() {
  put('\r');
  put('\n');
}

void writeLine(TextView text) {
  writeText(text);
  writeLine();
}

bool keyPressed() {
  // The host is asked only when nothing is buffered.
  if (keyHead == keyTail) host().pollKeys();
  return keyHead != keyTail;
}

std::uint8_t readKey() {
  while (keyHead == keyTail) idleStep();
  return keyBuffer[keyTail++];
}

const ScreenCell& screenCell(int column, int row) { return cell(column, row); }

bool takeScreenChanged() {
  // Reading the mark clears it, so a second caller would miss the change.
  const bool was = changed;
  changed = false;
  return was;
}

void pushKey(std::uint8_t key) {
  // A full buffer drops the key, as the PC's does.
  if (static_cast<std::uint8_t>(keyHead + 1) == keyTail) return;
  keyBuffer[keyHead++] = key;
}

void pushExtendedKey(std::uint8_t scanCode) {
  // The cast takes the difference modulo 256, so it holds after a wrap: head 3 and tail 250 give
  // 9.
  const int used = static_cast<std::uint8_t>(keyHead - keyTail);
  const int capacity = static_cast<int>(keyBuffer.size()) - 1;  // one slot tells full from empty
  if (used + 2 > capacity) return;
  pushKey(key::ExtendedKey);
  pushKey(scanCode);
}

void resetConsole() {
  // Set before clearScreen, which fills the cells with the current attribute.
  attribute = 0x07;
  clearScreen();
  keyHead = keyTail = 0;
}

}  // namespace tervane

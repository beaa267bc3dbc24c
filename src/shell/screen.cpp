/*
 * Paints fixed regions of the text screen by moving the cursor, setting a colour and writing CP866
 * text. Routines that draw over a running page save the cursor first and put it back last, so page
 * output continues where it stood. The menu and the last-error line share row 25: drawMenu
 * overwrites the message, which is why redrawMenuKeepingLastError copies the cells beforehand and
 * recognises a message by its leading label. fatalError differs from the rest, as it prints at the
 * cursor and does not return.
 */
#include "shell/screen.h"

#include <array>

#include "platform/console.h"
#include "platform/cp866.h"
#include "platform/program_exit.h"
#include "shell/settings.h"

namespace tervane {

namespace {

constexpr int MenuTopRow = 19;
constexpr int MenuBottomRow = 25;
constexpr int LastErrorColumn = 13;
// The label takes columns 13 to 25, the text at most 26 to 71, and a blank follows: 13 + 13 + 46 +
// 1 = 73, so the longest message ends on column 72 and spares the corner on column 73.
constexpr int LastErrorWidth = 46;  // the longest text that the line shows
constexpr int LastErrorEndColumn = 72;
constexpr int StatusColumn = 70;

constexpr int NormalColor = 7;
constexpr int KeyColor = 14;
constexpr int LogLabelColor = 11;
constexpr int ErrorColor = 12;
constexpr int DemoColor = 9;

// A key and its label fill 18 columns, so keys stand on columns 3, 21, 39 and 57. Labels of the
// last column are one character shorter and carry the right frame, which therefore takes the
// label's colour.
struct MenuCell {
  char key;
  TextView label;
};

constexpr auto Read = " Read codes      "_866;
constexpr auto View = " View mode       "_866;
constexpr auto Mem1 = " Memory page 1   "_866;
constexpr auto Schem = " Schematic     │"_866;
constexpr auto Clear = " Clear codes     "_866;
constexpr auto Current = " Current codes   "_866;
constexpr auto Mem2 = " Memory page 2   "_866;
constexpr auto Air = " LOG: AIR      │"_866;
constexpr auto Reset = " Reset ECU       "_866;
constexpr auto P1 = " Param 1         "_866;
constexpr auto Write = " Write ident     "_866;
constexpr auto Det = " LOG: DET      │"_866;
constexpr auto Ident = " Ident info      "_866;
constexpr auto P2 = " Param 2         "_866;
constexpr auto Output = " Output control  "_866;
constexpr auto Speed = " LOG: Speed    │"_866;
constexpr auto Compl = " Completing      "_866;
constexpr auto Ports = " ECU Ports       "_866;
constexpr auto Idle = " Idle/CO control "_866;
constexpr auto More = " ...           │"_866;

const std::array<std::array<MenuCell, 4>, 5> MenuRows = {{
    {{{'1', Read}, {'6', View}, {'A', Mem1}, {'F', Schem}}},
    {{{'2', Clear}, {'7', Current}, {'B', Mem2}, {'G', Air}}},
    {{{'3', Reset}, {'8', P1}, {'C', Write}, {'H', Det}}},
    {{{'4', Ident}, {'9', P2}, {'D', Output}, {'I', Speed}}},
    {{{'5', Compl}, {'0', Ports}, {'E', Idle}, {'L', More}}},
}};

void repeat(TextView text, int times) {
  for (int i = 0; i < times; ++i) writeText(text);
}

}  // namespace

void drawMenu() {
  const int column = whereX();
  const int row = whereY();

  goToXY(1, MenuTopRow);
  writeText("┌"_866);
  repeat("─"_866, 71);
  writeLine("┐"_866);
  for (std::size_t r = 0; r < MenuRows.size(); ++r) {
    // The previous row ended in its last label's colour, 11 for a log entry, so the left frame
    // needs the normal colour again. The first row keeps the colour that the top border was drawn
    // in.
    if (r > 0) setTextColor(NormalColor);
    writeText("│ "_866);
    for (std::size_t c = 0; c < MenuRows[r].size(); ++c) {
      setTextColor(KeyColor);
      writeChar(static_cast<std::uint8_t>(MenuRows[r][c].key));
      const bool logEntry = c == 3 && r >= 1 && r <= 3;
      setTextColor(logEntry ? LogLabelColor : NormalColor);
      writeText(MenuRows[r][c].label);
    }
    writeLine();
  }
  // No line end on the last row: the screen must not scroll.
  setTextColor(NormalColor);
  // 11 characters here, 61 dashes and the corner give 73 columns, the width of the top border (1 +
  // 71 + 1).
  writeText("└ ESC-Exit "_866);
  repeat("─"_866, 61);
  writeText("┘"_866);
  // Without demo mode the columns right of the corner are left as they are, not blanked.
  if (DemoMode) {
    setTextColor(DemoColor);
    writeText(" DEMO"_866);
    setTextColor(NormalColor);
  }
  goToXY(column, row);
}

void showLinkStatus(std::uint8_t kind) {
  const int column = whereX();
  const int row = whereY();
  const std::uint8_t attribute = textAttr();
  setTextColor(ErrorColor);
  goToXY(StatusColumn, 1);
  // Each text is nine characters long, so any one of them fully covers the one before, and the
  // blanks of kind 0 erase it.
  switch (kind) {
    case 0:
      writeText("         "_866);
      break;
    case 1:
      writeText("  TimeOut"_866);
      break;
    case 2:
      writeText(" CS Error"_866);
      break;
    default:
      writeText("      ???"_866);
  }
  goToXY(column, row);
  setTextAttr(attribute);
}

void showLastError(const Message& text) {
  const int column = whereX();
  const int row = whereY();
  goToXY(LastErrorColumn, MenuBottomRow);
  setTextColor(NormalColor);
  if (!text.empty()) {
    const Message shown = text.first(LastErrorWidth);
    setTextColor(ErrorColor);
    writeText(" Last Error: "_866);
    writeText(shown);
    writeChar(' ');
    setTextColor(NormalColor);
    // The dashes restore the border and cover the rest of a longer earlier message. A text of 10
    // characters gets 46 - 10 = 36 dashes, on columns 37 to 72; one of 46 gets none.
    repeat("─"_866, LastErrorWidth - shown.length());
  }
  goToXY(column, row);
}

void fatalError(const Message& text) {
  setTextColor(ErrorColor);
  // The cursor may stand behind a progress text such as "startCommunication...", so the message
  // starts on a new line.
  writeLine();
  writeText("ERROR "_866);
  writeLine(text);
  // The colour must be reset here, since endProgram does not come back.
  setTextColor(NormalColor);
  endProgram();
}

void redrawMenuKeepingLastError() {
  constexpr auto Marker = " Last Error: "_866;
  std::array<ScreenCell, LastErrorEndColumn - LastErrorColumn + 1> saved;
  bool errorShown = true;
  for (std::size_t i = 0; i < saved.size(); ++i) {
    saved[i] = screenCell(LastErrorColumn + static_cast<int>(i), MenuBottomRow);
    // The first 13 cells decide whether a message stands there. The loop still runs over all 60
    // cells, because the text and its fill are needed for the restore.
    if (i < Marker.size() && saved[i].character != Marker.bytes[i]) errorShown = false;
  }
  drawMenu();
  if (!errorShown) return;

  const int column = whereX();
  const int row = whereY();
  const std::uint8_t attribute = textAttr();
  goToXY(LastErrorColumn, MenuBottomRow);
  for (const ScreenCell& cell : saved) {
    // Cells are written back with their own attributes, as the message is red but its dashes have
    // the normal colour.
    setTextAttr(cell.attribute);
    writeChar(cell.character);
  }
  goToXY(column, row);
  setTextAttr(attribute);
}

}  // namespace tervane

#include "platform/terminal.h"

#include <langinfo.h>
#include <strings.h>
#include <unistd.h>

#include <array>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/console.h"
#include "platform/cp866.h"
#include "platform/keys.h"

#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include <curses.h>
#include <term.h>  // last: it defines short macros such as "lines" and "columns"

namespace tervane {

namespace {

constexpr int EscapeDelayMilliseconds = 25;
constexpr char32_t AsciiBackspace = 0x08;
constexpr char32_t AsciiDelete = 0x7F;  // what most terminals send for Backspace
constexpr char32_t AsciiEscape = 0x1B;
constexpr std::uint8_t NullCharacter = 0x00;
constexpr std::uint8_t NoBreakSpace = 0xFF;  // code page 866; shown blank as on the PC
constexpr std::uint8_t NormalAttribute = 0x07;

// ---- Character set -------------------------------------------------------------------

bool codesetIsUtf8() {
  const char* codeset = nl_langinfo(CODESET);
  return strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "UTF8") == 0;
}

// Only the character type follows the user; messages and numbers stay as the program
// writes them. Without a UTF-8 locale (LANG unset or C) ncurses would draw the box
// characters as escapes, and every terminal today speaks UTF-8 anyway.
void chooseCharacterSet() {
  std::setlocale(LC_CTYPE, "");
  if (!codesetIsUtf8()) std::setlocale(LC_CTYPE, "C.UTF-8");
}

// ---- Colours -------------------------------------------------------------------------

enum class ColourDepth { None, Eight, Sixteen };

// The PC counts blue, green, cyan, red, ...; curses and ANSI count red, green, yellow,
// blue, ... Index: PC colour 0-7; value: curses colour.
constexpr std::array<short, 8> CursesColourOfPc = {
    COLOR_BLACK, COLOR_BLUE, COLOR_GREEN, COLOR_CYAN, COLOR_RED, COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE,
};
constexpr int BrightColour = 8;

int foregroundOf(std::uint8_t attribute) { return attribute & 0x0F; }
int backgroundOf(std::uint8_t attribute) { return (attribute >> 4) & 0x07; }

short cursesColour(int pcColour) {
  return static_cast<short>(CursesColourOfPc[pcColour & 0x07] + ((pcColour & BrightColour) ? BrightColour : 0));
}

struct Look {
  attr_t attributes = A_NORMAL;
  short pair = 0;
};

// How PC attributes become curses colour pairs on this terminal.
class Palette {
 public:
  void setUp() {
    depth_ = ColourDepth::None;
    if (!has_colors() || start_color() == ERR) return;
    if (COLORS >= 16 && COLOR_PAIRS > 16 * 8) {
      depth_ = ColourDepth::Sixteen;
      for (int background = 0; background < 8; ++background) {
        for (int foreground = 0; foreground < 16; ++foreground) {
          init_pair(sixteenColourPair(foreground, background), cursesColour(foreground), cursesColour(background));
        }
      }
    } else if (COLORS >= 8 && COLOR_PAIRS >= 8 * 8) {
      depth_ = ColourDepth::Eight;
      sharesDefaultPair_ = COLOR_PAIRS == 8 * 8;
      for (int background = 0; background < 8; ++background) {
        for (int foreground = 0; foreground < 8; ++foreground) {
          const short pair = eightColourPair(foreground, background);
          if (pair != 0) init_pair(pair, cursesColour(foreground), cursesColour(background));
        }
      }
    }
  }

  ColourDepth depth() const { return depth_; }

  Look lookOf(std::uint8_t attribute) const {
    const int foreground = foregroundOf(attribute);
    const int background = backgroundOf(attribute);
    switch (depth_) {
      case ColourDepth::Sixteen:
        return {A_NORMAL, sixteenColourPair(foreground, background)};
      case ColourDepth::Eight:
        return {(foreground & BrightColour) ? A_BOLD : A_NORMAL, eightColourPair(foreground & 0x07, background)};
      case ColourDepth::None:
        break;
    }
    return {background != 0 ? A_REVERSE : A_NORMAL, 0};
  }

 private:
  static short sixteenColourPair(int foreground, int background) {
    return static_cast<short>(1 + background * 16 + foreground);
  }

  // Pair 0 is fixed to the terminal's own colours. A terminal with exactly 64 pairs
  // (xterm, screen, the Linux console) has no room for 64 more, so light grey on black,
  // the usual default, takes pair 0 and black on black takes its place.
  short eightColourPair(int foreground, int background) const {
    const int index = background * 8 + foreground;
    if (!sharesDefaultPair_) return static_cast<short>(index + 1);
    constexpr int GreyOnBlack = 7;
    if (index == GreyOnBlack) return 0;
    if (index == 0) return GreyOnBlack;
    return static_cast<short>(index);
  }

  ColourDepth depth_ = ColourDepth::None;
  bool sharesDefaultPair_ = false;
};

// ---- Glyphs --------------------------------------------------------------------------

bool showsBlank(std::uint8_t character) {
  return character == ' ' || character == NullCharacter || character == NoBreakSpace;
}

wchar_t glyphOf(std::uint8_t character) {
  return showsBlank(character) ? L' ' : static_cast<wchar_t>(cp866ToUnicode(character));
}

void drawCell(int column, int row, const ScreenCell& cell, const Palette& palette) {
  const wchar_t glyph[2] = {glyphOf(cell.character), L'\0'};
  const Look look = palette.lookOf(cell.attribute);
  cchar_t drawn;
  setcchar(&drawn, glyph, look.attributes, look.pair, nullptr);
  // The bottom-right cell reports an error for the scroll it cannot do, yet is drawn.
  mvadd_wch(row - 1, column - 1, &drawn);
}

// ---- Keys ----------------------------------------------------------------------------

struct ExtendedKeyName {
  int cursesKey;
  std::uint8_t scanCode;
};

constexpr std::array<ExtendedKeyName, 16> ExtendedKeys = {{
    {KEY_UP, key::Up},
    {KEY_DOWN, key::Down},
    {KEY_LEFT, key::Left},
    {KEY_RIGHT, key::Right},
    {KEY_HOME, key::Home},
    {KEY_END, key::End},
    {KEY_PPAGE, key::PageUp},
    {KEY_NPAGE, key::PageDown},
    {KEY_IC, key::Insert},
    {KEY_DC, key::Delete},
    // The keypad's corners with Num Lock off, and the names some terminals give Home and End.
    {KEY_A1, key::Home},
    {KEY_C1, key::End},
    {KEY_A3, key::PageUp},
    {KEY_C3, key::PageDown},
    {KEY_FIND, key::Home},
    {KEY_SELECT, key::End},
}};

constexpr int FunctionKeyCount = key::F10 - key::F1 + 1;

// A key that curses names (get_wch said KEY_CODE_YES).
void deliverNamedKey(int cursesKey) {
  if (cursesKey == KEY_ENTER) return pushKey(key::Enter);
  if (cursesKey == KEY_BACKSPACE) return pushKey(key::Backspace);
  for (int n = 1; n <= FunctionKeyCount; ++n) {
    if (cursesKey == KEY_F(n)) return pushExtendedKey(static_cast<std::uint8_t>(key::F1 + n - 1));
  }
  for (const auto& named : ExtendedKeys) {
    if (cursesKey == named.cursesKey) return pushExtendedKey(named.scanCode);
  }
}

std::optional<std::uint8_t> pcCodeOfCharacter(char32_t character) {
  switch (character) {
    case U'\r':
    case U'\n':
      return key::Enter;
    case AsciiEscape:
      return key::Esc;
    case AsciiBackspace:
    case AsciiDelete:
      return key::Backspace;
    case U'\t':
      return key::Tab;
    default:
      break;
  }
  const auto code = unicodeToCp866(character);
  // A lone zero would read as the first half of an extended key.
  if (code == key::ExtendedKey) return std::nullopt;
  return code;
}

// ---- The final screen as plain lines -------------------------------------------------

constexpr const char* SgrReset = "\033[0m";
constexpr int SgrForeground = 30;        // + ANSI colour 0-7
constexpr int SgrBrightForeground = 90;  // the same, bright, where 16 colours are
constexpr int SgrBackground = 40;

std::string sgrFor(std::uint8_t attribute, ColourDepth depth) {
  if (attribute == NormalAttribute) return SgrReset;
  const int foreground = foregroundOf(attribute);
  const int background = backgroundOf(attribute);
  std::string sgr = "\033[0;";
  if (depth == ColourDepth::Sixteen && (foreground & BrightColour)) {
    sgr += std::to_string(SgrBrightForeground + CursesColourOfPc[foreground & 0x07]);
  } else {
    if (foreground & BrightColour) sgr += "1;";
    sgr += std::to_string(SgrForeground + CursesColourOfPc[foreground & 0x07]);
  }
  sgr += ";" + std::to_string(SgrBackground + CursesColourOfPc[background]) + "m";
  return sgr;
}

int lastNonBlankColumn(int row) {
  for (int column = ScreenColumns; column >= 1; --column) {
    if (!showsBlank(screenCell(column, row).character)) return column;
  }
  return 0;
}

std::string plainLine(int row, ColourDepth depth) {
  const int width = lastNonBlankColumn(row);
  std::string line;
  std::optional<std::uint8_t> attributeInForce;
  bool coloured = false;
  for (int column = 1; column <= width; ++column) {
    const ScreenCell& cell = screenCell(column, row);
    if (depth != ColourDepth::None && cell.attribute != attributeInForce) {
      line += sgrFor(cell.attribute, depth);
      attributeInForce = cell.attribute;
      coloured = coloured || cell.attribute != NormalAttribute;
    }
    const std::uint8_t character = showsBlank(cell.character) ? std::uint8_t{' '} : cell.character;
    line += cp866ToUtf8(TextView(&character, 1));
  }
  if (coloured) line += SgrReset;
  return line + "\n";
}

// Rows 1 to the cursor's row, less the blank rows at the end.
void printFinalScreen(ColourDepth depth) {
  int lastRow = whereY();
  while (lastRow >= 1 && lastNonBlankColumn(lastRow) == 0) --lastRow;
  for (int row = 1; row <= lastRow; ++row) std::fputs(plainLine(row, depth).c_str(), stdout);
  std::fflush(stdout);
}

// A terminal that cannot place the cursor (TERM=dumb) cannot show a screen.
bool canAddressCursor() {
  const char* moveCursor = tigetstr("cup");
  return moveCursor != nullptr && moveCursor != reinterpret_cast<const char*>(-1);
}

bool largeEnough() { return COLS >= ScreenColumns && LINES >= ScreenRows; }

std::string sizeText(int width, int height) { return std::to_string(width) + " x " + std::to_string(height); }

}  // namespace

struct Terminal::State {
  SCREEN* screen = nullptr;
  Palette palette;
  std::array<ScreenCell, ScreenColumns * ScreenRows> shown{};
  bool shownValid = false;  // false: the terminal shows something else, repaint all
  bool tooSmall = false;

  ScreenCell& shownCell(int column, int row) { return shown[(row - 1) * ScreenColumns + (column - 1)]; }

  void drawChangedCells() {
    for (int row = 1; row <= ScreenRows; ++row) {
      for (int column = 1; column <= ScreenColumns; ++column) {
        const ScreenCell& cell = screenCell(column, row);
        ScreenCell& was = shownCell(column, row);
        if (shownValid && cell.character == was.character && cell.attribute == was.attribute) continue;
        drawCell(column, row, cell, palette);
        was = cell;
      }
    }
    shownValid = true;
  }

  void showTooSmall() {
    erase();
    curs_set(0);
    const std::string message[] = {
        "The terminal is " + sizeText(COLS, LINES) + ";",
        "tervane needs " + sizeText(ScreenColumns, ScreenRows) + ".",
        "Please enlarge it.",
    };
    int row = 0;
    for (const auto& text : message) mvaddnstr(row++, 0, text.c_str(), COLS);
    refresh();
  }

  void followResize() {
    tooSmall = !largeEnough();
    shownValid = false;
    if (tooSmall) {
      showTooSmall();
      return;
    }
    // The terminal may have rearranged what it showed; start from a clean slate.
    erase();
    clearok(curscr, TRUE);
    drawChangedCells();
    placeCursor();
  }

  void placeCursor() {
    move(whereY() - 1, whereX() - 1);
    curs_set(1);
    refresh();
  }
};

Terminal::Terminal() : state_(std::make_unique<State>()) {}

Terminal::~Terminal() { close(); }

bool Terminal::open(std::string& problem) {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    problem = "standard input and output must be a terminal";
    return false;
  }
  chooseCharacterSet();
  SCREEN* screen = newterm(nullptr, stdout, stdin);
  if (screen == nullptr) {
    const char* type = std::getenv("TERM");
    problem = std::string("cannot use the terminal type \"") + (type ? type : "") + "\"";
    return false;
  }
  set_term(screen);
  if (!canAddressCursor()) {
    problem = std::string("the terminal type \"") + termname() + "\" cannot place the cursor";
    endwin();
    delscreen(screen);
    return false;
  }
  if (!largeEnough()) {
    problem = "the terminal is " + sizeText(COLS, LINES) + ", but tervane needs at least " +
              sizeText(ScreenColumns, ScreenRows);
    endwin();
    delscreen(screen);
    return false;
  }
  state_->screen = screen;
  cbreak();  // unlike raw, keeps Ctrl-C and Ctrl-\ as signals
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, TRUE);
  nodelay(stdscr, TRUE);  // the host waits in poll(), never in curses
  set_escdelay(EscapeDelayMilliseconds);
  state_->palette.setUp();
  state_->shownValid = false;
  state_->tooSmall = false;
  erase();
  return true;
}

void Terminal::close() {
  if (state_->screen == nullptr) return;
  endwin();
  printFinalScreen(state_->palette.depth());
  delscreen(state_->screen);
  state_->screen = nullptr;
}

void Terminal::present() {
  if (state_->screen == nullptr || state_->tooSmall) return;
  if (!takeScreenChanged() && state_->shownValid) return;
  state_->drawChangedCells();
  state_->placeCursor();
}

void Terminal::readKeys() {
  if (state_->screen == nullptr) return;
  wint_t input;
  for (int kind; (kind = get_wch(&input)) != ERR;) {
    if (kind == KEY_CODE_YES) {
      if (input == KEY_RESIZE) {
        state_->followResize();
      } else {
        deliverNamedKey(static_cast<int>(input));
      }
    } else if (const auto code = pcCodeOfCharacter(static_cast<char32_t>(input))) {
      pushKey(*code);
    }
  }
}

}  // namespace tervane

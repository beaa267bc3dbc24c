// The real program in a real terminal: tmux runs it in a detached pane of a chosen size
// and terminal type, types keys at it and reads back what the pane shows.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

constexpr auto ScreenDeadline = 5s;
constexpr auto PollInterval = 20ms;

struct CommandResult {
  std::string output;
  int status = -1;
};

CommandResult runCommand(const std::string& command) {
  CommandResult result;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) result.output.append(buffer, n);
  const int status = pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Columns from 1, counted in characters: box-drawing characters take several bytes.
std::string textAt(const std::string& line, int column, int length) {
  std::string out;
  int at = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const bool startsCharacter = (static_cast<unsigned char>(line[i]) & 0xC0) != 0x80;
    if (startsCharacter) ++at;
    if (at >= column + length) break;
    if (at >= column) out += line[i];
  }
  return out;
}

std::string row(const std::string& screen, int number) {
  const auto lines = linesOf(screen);
  return number >= 1 && number <= static_cast<int>(lines.size()) ? lines[number - 1] : std::string();
}

bool hasWord(const std::string& text, const std::string& word) {
  return std::regex_search(text, std::regex("(^|\\s)" + word + "(\\s|$)"));
}

// The program, the exit status and the terminal's modes after it, all in one pane: the
// shell outlives Ctrl-C (a trap with a command is reset for the program) and stays open.
std::string demoCommand(const std::string& terminalType) {
  const std::string script =
      "trap : INT; TERM=" + terminalType + " " + quoted(TERVANE_BINARY) + " d; echo \"status=$?\"; stty -a; sleep 30";
  return "sh -c " + quoted(script);
}

class TmuxPane {
 public:
  TmuxPane(int columns, int rows, const std::string& command) {
    static std::atomic<int> serial{0};
    socket_ = "tervane-e2e-" + std::to_string(getpid()) + "-" + std::to_string(serial++);
    started_ = tmux("new-session -d -s e2e -x " + std::to_string(columns) + " -y " + std::to_string(rows) + " " +
                    quoted(command))
                   .status == 0;
  }
  // The server leaves its socket behind when it is killed.
  ~TmuxPane() {
    const std::string socketPath = tmux("display-message -p '#{socket_path}'").output;
    tmux("kill-server");
    if (!socketPath.empty()) std::filesystem::remove(socketPath.substr(0, socketPath.find('\n')));
  }
  TmuxPane(const TmuxPane&) = delete;
  TmuxPane& operator=(const TmuxPane&) = delete;

  bool started() const { return started_; }

  // What the pane shows now.
  std::string screen() const { return tmux("capture-pane -p -t e2e").output; }
  // The same with the colours, as SGR sequences.
  std::string colouredScreen() const { return tmux("capture-pane -p -e -t e2e").output; }
  // The history as well, wrapped lines joined.
  std::string everything() const { return tmux("capture-pane -p -J -S - -t e2e").output; }

  void sendKeys(const std::string& keys) const { tmux("send-keys -t e2e " + keys); }
  void resize(int columns, int rows) const {
    tmux("resize-window -t e2e -x " + std::to_string(columns) + " -y " + std::to_string(rows));
  }

  // Polls until the condition holds on the captured text, or the deadline passes.
  bool waitFor(const std::function<bool(const std::string&)>& holds, bool withHistory = false,
               SteadyClock::duration deadline = ScreenDeadline) const {
    const auto end = SteadyClock::now() + deadline;
    do {
      if (holds(withHistory ? everything() : screen())) return true;
      std::this_thread::sleep_for(PollInterval);
    } while (SteadyClock::now() < end);
    return false;
  }
  bool waitForText(const std::string& text) const {
    return waitFor([&](const std::string& s) { return s.find(text) != std::string::npos; });
  }
  // Waits for the shell's "status=N" line after the program and gives N.
  std::optional<int> waitForExitStatus() const {
    std::smatch match;
    const std::regex status("status=(\\d+)");
    std::string text;
    if (!waitFor([&](const std::string& s) { return std::regex_search(text = s, match, status); }, true)) {
      return std::nullopt;
    }
    return std::stoi(match[1]);
  }

  // The program: the child of the pane's shell.
  std::optional<pid_t> programPid() const {
    const auto shell = std::stoi("0" + tmux("list-panes -t e2e -F '#{pane_pid}'").output);
    std::optional<pid_t> found;
    waitFor([&](const std::string&) { return (found = childOf(shell)).has_value(); });
    return found;
  }

 private:
  CommandResult tmux(const std::string& arguments) const {
    return runCommand("tmux -L " + socket_ + " -f /dev/null " + arguments);
  }

  static std::optional<pid_t> childOf(pid_t parent) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
      std::ifstream stat(entry.path() / "stat");
      std::string text;
      if (!std::getline(stat, text)) continue;
      const auto afterName = text.rfind(')');
      if (afterName == std::string::npos) continue;
      std::istringstream fields(text.substr(afterName + 2));
      char state;
      pid_t ppid;
      if (fields >> state >> ppid && ppid == parent) return std::stoi(entry.path().filename().string());
    }
    return std::nullopt;
  }

  std::string socket_;
  bool started_ = false;
};

// CPU time (user + system) a process has used, from /proc/<pid>/stat.
std::optional<double> cpuSeconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return std::nullopt;
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  // After the name: state is field 3; utime and stime are fields 14 and 15.
  for (int number = 3; number < 14; ++number) fields >> field;
  unsigned long long user = 0, system = 0;
  if (!(fields >> user >> system)) return std::nullopt;
  return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

bool showsDemoMenu(const std::string& screen) {
  return row(screen, 1).find("Tervane V1.4a") != std::string::npos && textAt(row(screen, 25), 74, 5) == " DEMO" &&
         screen.find("Read codes") != std::string::npos && screen.find("ESC-Exit") != std::string::npos;
}

// The demo has connected to its simulated engine and waits in the menu.
bool showsIdleDemoMenu(const std::string& screen) {
  return showsDemoMenu(screen) && screen.find("Done") != std::string::npos;
}

// Lines that the restored terminal shows in this order before the shell's status line:
// printed after the program's own screen (the alternate one, where there is one) is gone.
void expectLinesBeforeStatus(const std::string& afterwards, const std::vector<std::string>& expected) {
  std::size_t at = 0;
  for (const auto& line : expected) {
    at = afterwards.find(line, at);
    ASSERT_NE(at, std::string::npos) << "missing, or out of order: " << line << "\n" << afterwards;
  }
  EXPECT_NE(afterwards.find("status=", at), std::string::npos) << afterwards;
}

void expectTerminalUsable(const std::string& afterwards) {
  const auto modes = afterwards.substr(afterwards.find("status="));
  EXPECT_TRUE(hasWord(modes, "icanon")) << modes;
  EXPECT_TRUE(hasWord(modes, "echo")) << modes;
  EXPECT_FALSE(hasWord(modes, "-icanon")) << modes;
  EXPECT_FALSE(hasWord(modes, "-echo")) << modes;
}

// ---- Colours as the pane holds them ---------------------------------------------------

// A cell's colour in ANSI numbering (0-7, 8-15 the bright forms), -1 for the terminal's
// default, as tmux writes it back with capture-pane -e.
struct CellColour {
  int foreground = -1;
  bool bold = false;
  bool operator==(const CellColour&) const = default;
};

std::ostream& operator<<(std::ostream& out, const CellColour& c) {
  return out << "{foreground " << c.foreground << (c.bold ? ", bold}" : "}");
}

void applySgr(const std::string& parameters, CellColour& colour) {
  std::vector<int> codes;
  std::istringstream in(parameters);
  for (std::string code; std::getline(in, code, ';');) codes.push_back(code.empty() ? 0 : std::stoi(code));
  if (codes.empty()) codes.push_back(0);
  for (std::size_t i = 0; i < codes.size(); ++i) {
    const int code = codes[i];
    if (code == 0) colour = {};
    if (code == 1) colour.bold = true;
    if (code == 22) colour.bold = false;
    if (code >= 30 && code <= 37) colour.foreground = code - 30;
    if (code >= 90 && code <= 97) colour.foreground = code - 90 + 8;
    if (code == 39) colour.foreground = -1;
    if ((code == 38 || code == 48) && i + 2 < codes.size() && codes[i + 1] == 5) {
      if (code == 38) colour.foreground = codes[i + 2];
      i += 2;
    }
  }
}

// The colour in force at a column (from 1) of a line captured with escape sequences.
CellColour colourAt(const std::string& line, int column) {
  CellColour colour;
  int at = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\033' && i + 1 < line.size() && line[i + 1] == '[') {
      const auto end = line.find_first_of("ABCDEFGHJKSTfmsu", i + 2);
      if (end == std::string::npos) break;
      if (line[end] == 'm') applySgr(line.substr(i + 2, end - i - 2), colour);
      i = end;
      continue;
    }
    if ((static_cast<unsigned char>(line[i]) & 0xC0) != 0x80 && ++at == column) return colour;
  }
  return colour;
}

// ---- The demo from start to end ------------------------------------------------------

enum class Ending { EscapeKey, ControlC, Terminate };

struct DemoRun {
  const char* name;
  const char* terminalType;  // 16 colours, 8 colours in 64 pairs, none
  Ending ending;
  std::vector<std::string> finalLines;
};

// Esc shuts the session down; a signal ends the program where it is, and its screen stays.
const std::vector<std::string> ShutdownLines = {"stopDiagnosticSession...", "SetSpeed(10400)...",
                                                "stopCommunication..."};
const std::vector<std::string> MenuScreenLines = {"Tervane V1.4a", "startCommunication...", "Done"};

void PrintTo(const DemoRun& run, std::ostream* out) { *out << run.name; }

class DemoRunTest : public testing::TestWithParam<DemoRun> {};

TEST_P(DemoRunTest, ShowsTheMenuThenEndsInOrderAndGivesTheTerminalBack) {
  const DemoRun& run = GetParam();
  TmuxPane pane(80, 25, demoCommand(run.terminalType));
  ASSERT_TRUE(pane.started());
  ASSERT_TRUE(pane.waitFor(showsIdleDemoMenu)) << pane.screen();

  switch (run.ending) {
    case Ending::EscapeKey:
      pane.sendKeys("Escape");
      break;
    case Ending::ControlC:
      pane.sendKeys("C-c");
      break;
    case Ending::Terminate: {
      const auto pid = pane.programPid();
      ASSERT_TRUE(pid.has_value());
      ASSERT_EQ(kill(*pid, SIGTERM), 0);
      break;
    }
  }

  EXPECT_EQ(pane.waitForExitStatus(), 0) << pane.everything();
  const std::string afterwards = pane.everything();
  expectLinesBeforeStatus(afterwards, run.finalLines);
  expectTerminalUsable(afterwards);
}

INSTANTIATE_TEST_SUITE_P(terminal, DemoRunTest,
                         testing::Values(DemoRun{"EscInSixteenColours", "tmux-256color", Ending::EscapeKey,
                                                 ShutdownLines},
                                         DemoRun{"EscInEightColours", "screen", Ending::EscapeKey, ShutdownLines},
                                         DemoRun{"EscWithoutColours", "vt100", Ending::EscapeKey, ShutdownLines},
                                         DemoRun{"ControlC", "tmux-256color", Ending::ControlC, MenuScreenLines},
                                         DemoRun{"Sigterm", "tmux-256color", Ending::Terminate, MenuScreenLines}),
                         [](const testing::TestParamInfo<DemoRun>& info) { return std::string(info.param.name); });

// ---- Colours ------------------------------------------------------------------------

struct ColourCase {
  const char* terminalType;
  CellColour title;  // "Tervane V1.4a": light cyan, PC colour 11
  CellColour demo;   // " DEMO": light blue, PC colour 9
};

void PrintTo(const ColourCase& c, std::ostream* out) { *out << c.terminalType; }

class ColourTest : public testing::TestWithParam<ColourCase> {};

// The PC counts blue before red; the terminal counts red first. Light cyan and light
// blue come out as something else when the two orders are mixed up.
TEST_P(ColourTest, PcColoursBecomeTheTerminalsColours) {
  const ColourCase& c = GetParam();
  TmuxPane pane(80, 25, demoCommand(c.terminalType));
  ASSERT_TRUE(pane.started());
  ASSERT_TRUE(pane.waitFor(showsIdleDemoMenu)) << pane.screen();
  const std::string coloured = pane.colouredScreen();
  EXPECT_EQ(colourAt(row(coloured, 1), 1), c.title) << row(coloured, 1);
  EXPECT_EQ(colourAt(row(coloured, 25), 75), c.demo) << row(coloured, 25);
}

INSTANTIATE_TEST_SUITE_P(terminal, ColourTest,
                         testing::Values(ColourCase{"tmux-256color", {14, false}, {12, false}},
                                         ColourCase{"screen", {6, true}, {4, true}},
                                         ColourCase{"vt100", {-1, false}, {-1, false}}),
                         [](const testing::TestParamInfo<ColourCase>& info) {
                           std::string name = info.param.terminalType;
                           std::erase(name, '-');
                           return name;
                         });

// ---- Waiting costs no CPU ------------------------------------------------------------

TEST(terminal, IdleMenuUsesAlmostNoCpu) {
  TmuxPane pane(80, 25, demoCommand("tmux-256color"));
  ASSERT_TRUE(pane.started());
  ASSERT_TRUE(pane.waitFor(showsIdleDemoMenu)) << pane.screen();
  const auto pid = pane.programPid();
  ASSERT_TRUE(pid.has_value());

  const auto cpuBefore = cpuSeconds(*pid);
  const auto wallBefore = SteadyClock::now();
  std::this_thread::sleep_for(3s);
  const auto cpuAfter = cpuSeconds(*pid);
  const std::chrono::duration<double> wall = SteadyClock::now() - wallBefore;
  ASSERT_TRUE(cpuBefore && cpuAfter);

  const double share = (*cpuAfter - *cpuBefore) / wall.count();
  std::cout << "idle demo menu: " << (*cpuAfter - *cpuBefore) << " s CPU in " << wall.count() << " s, " << share * 100
            << " % of one core\n";
  EXPECT_LT(share, 0.10);
  EXPECT_TRUE(pane.waitFor(showsDemoMenu)) << "the program ended while idle:\n" << pane.screen();
}

// ---- The terminal's size -------------------------------------------------------------

TEST(terminal, ShrinkingShowsAMessageAndGrowingBringsTheScreenBack) {
  TmuxPane pane(80, 25, demoCommand("tmux-256color"));
  ASSERT_TRUE(pane.started());
  ASSERT_TRUE(pane.waitFor(showsDemoMenu)) << pane.screen();

  pane.resize(60, 20);
  EXPECT_TRUE(pane.waitFor([](const std::string& s) {
    return s.find("60 x 20") != std::string::npos && s.find("80 x 25") != std::string::npos &&
           s.find("Read codes") == std::string::npos;
  })) << pane.screen();

  // Larger than needed: the screen stays in the top-left corner.
  pane.resize(100, 30);
  EXPECT_TRUE(pane.waitFor(showsDemoMenu)) << pane.screen();
  EXPECT_EQ(pane.screen().find("60 x 20"), std::string::npos) << pane.screen();

  pane.sendKeys("Escape");
  EXPECT_EQ(pane.waitForExitStatus(), 0) << pane.everything();
}

// ---- Terminals it cannot use ----------------------------------------------------------

struct Refusal {
  const char* name;
  int columns;
  int rows;
  const char* terminalType;
  std::vector<std::string> reason;  // fragments of the message
};

void PrintTo(const Refusal& refusal, std::ostream* out) { *out << refusal.name; }

class RefusalTest : public testing::TestWithParam<Refusal> {};

TEST_P(RefusalTest, RefusesToStartAndSaysWhy) {
  const Refusal& refusal = GetParam();
  TmuxPane pane(refusal.columns, refusal.rows, demoCommand(refusal.terminalType));
  ASSERT_TRUE(pane.started());
  EXPECT_EQ(pane.waitForExitStatus(), 1) << pane.everything();
  const std::string afterwards = pane.everything();
  for (const auto& fragment : refusal.reason)
    EXPECT_NE(afterwards.find(fragment), std::string::npos) << fragment << "\n" << afterwards;
  expectTerminalUsable(afterwards);
}

INSTANTIATE_TEST_SUITE_P(
    terminal, RefusalTest,
    testing::Values(Refusal{"OneColumnShort", 79, 25, "tmux-256color", {"79 x 25", "80 x 25"}},
                    Refusal{"OneRowShort", 80, 24, "tmux-256color", {"80 x 24", "80 x 25"}},
                    Refusal{"NoCursorAddressing", 80, 25, "dumb", {"\"dumb\" cannot place the cursor"}},
                    Refusal{"UnknownType", 80, 25, "no-such-terminal", {"terminal type \"no-such-terminal\""}}),
    [](const testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

// ---- Not a terminal ------------------------------------------------------------------

TEST(terminal, RefusesWhenInputOrOutputIsNotATerminal) {
  const std::string program = quoted(TERVANE_BINARY);
  const std::string script =
      program + " d </dev/null; echo \"input=$?\"; " + program + " d >/dev/null; echo \"output=$?\"; sleep 30";
  TmuxPane pane(80, 25, "sh -c " + quoted(script));
  ASSERT_TRUE(pane.started());
  ASSERT_TRUE(pane.waitForText("output=")) << pane.screen();
  const std::string shown = pane.screen();
  EXPECT_NE(shown.find("input=1"), std::string::npos) << shown;
  EXPECT_NE(shown.find("output=1"), std::string::npos) << shown;
  const auto firstRefusal = shown.find("must be a terminal");
  ASSERT_NE(firstRefusal, std::string::npos) << shown;
  EXPECT_NE(shown.find("must be a terminal", firstRefusal + 1), std::string::npos) << shown;
}

}  // namespace

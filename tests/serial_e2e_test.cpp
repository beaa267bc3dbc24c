// The real program on a real serial device: a pseudo-terminal stands in for the port, and
// the test sits on its master side as the K-line adapter (which echoes every byte it puts
// on the line) and the ECU behind it. tmux runs the program in a detached 80x25 pane.

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

// The top two bits of the format byte mark a frame with address bytes, and the low six hold the
// data length: 0x83 announces three data bytes.
constexpr std::uint8_t FormatWithLength = 0x80;
constexpr std::uint8_t LengthBits = 0x3F;
constexpr std::uint8_t EcuAddress = 0x10;
constexpr std::uint8_t TesterAddress = 0xF1;
constexpr int FrameOverhead = 4;  // format, target, source, checksum
constexpr auto EcuAnswerDelay = 3ms;
// Each sample needs the keep-alive after it as well, so 20 samples take 21 frames.
constexpr int MeasuredKeepAlives = 20;

// Complete frames as sent, the last byte being the sum of the others modulo 256: 81 + 10 + F1 + 81
// is 0x203, hence 03.
const Bytes StartCommunication{0x81, 0x10, 0xF1, 0x81, 0x03};
const Bytes StartDiagnosticSession{0x83, 0x10, 0xF1, 0x10, 0x81, 0x0A, 0x1F};
const Bytes TesterPresent{0x82, 0x10, 0xF1, 0x3E, 0x01, 0xC2};
const Bytes StopDiagnosticSession{0x81, 0x10, 0xF1, 0x20, 0xA2};
const Bytes StopCommunication{0x81, 0x10, 0xF1, 0x82, 0x04};

std::string hex(const Bytes& bytes) {
  std::string out;
  char digits[4];
  for (std::uint8_t b : bytes) {
    std::snprintf(digits, sizeof digits, "%02X ", b);
    out += digits;
  }
  return out;
}

// Sums the first count bytes and keeps the low eight bits. The count lets a received frame be
// summed without its own checksum byte.
std::uint8_t checksum(const Bytes& bytes, std::size_t count) {
  unsigned sum = 0;
  for (std::size_t i = 0; i < count; ++i) sum += bytes[i];
  return static_cast<std::uint8_t>(sum);
}

// The ECU's positive answer (service id + 0x40 and its data) to a request's data.
Bytes answerData(const Bytes& request) {
  // Expects the data without header and checksum, and at least one byte of it; take refuses a zero
  // length before a request gets this far.
  switch (request[0]) {
    case 0x81:
      return {0xC1, 0x6B, 0x8F};
    case 0x10:
      return {0x50, 0x81};
    case 0x3E:
      return {0x7E};
    case 0x20:
      return {0x60};
    case 0x82:
      return {0xC2};
    default:
      return {0x7F, request[0], 0x11};  // service not supported
  }
}

Bytes answerFrame(const Bytes& data) {
  // The addresses are swapped against a request, since the ECU is now the sender. The length
  // shares the format byte, so data may not exceed 63 bytes. The answer {7E} becomes 81 F1 10 7E
  // 00.
  Bytes frame{static_cast<std::uint8_t>(FormatWithLength | data.size()), TesterAddress, EcuAddress};
  frame.insert(frame.end(), data.begin(), data.end());
  frame.push_back(checksum(frame, frame.size()));
  return frame;
}

struct Request {
  Bytes frame;
  Clock::time_point firstByte;
  Clock::time_point complete;
  // Stays at its default value when the adapter is not connected, as no answer is written then.
  Clock::time_point answered;
};

// The adapter and the ECU on the master side of the pseudo-terminal.
class KLineEnd {
 public:
  // With connected false the requests are still read, checked and recorded, but neither echo nor
  // answer goes back. The descriptor is borrowed; the fixture closes it.
  KLineEnd(int master, bool connected) : master_(master), connected_(connected) {}

  // Serves the line for the given time.
  void serveFor(Clock::duration length) {
    const auto end = Clock::now() + length;
    for (auto now = Clock::now(); now < end; now = Clock::now()) {
      // The cast rounds down, so with 0.4 ms left the wait would be 0 and the loop would spin; the
      // added millisecond prevents that.
      const int waitMs = static_cast<int>(
          std::chrono::duration_cast<std::chrono::milliseconds>(end - now).count()) + 1;
      pollfd pfd{master_, POLLIN, 0};
      if (::poll(&pfd, 1, waitMs) <= 0) continue;
      std::uint8_t chunk[256];
      const ssize_t n = ::read(master_, chunk, sizeof chunk);
      if (n <= 0) {
        std::this_thread::sleep_for(1ms);  // the program has not opened the line yet
        continue;
      }
      // The echo goes out before the bytes are parsed, because take may write the ECU's answer and
      // the program must read its own request back first.
      if (connected_) write(Bytes(chunk, chunk + n));  // the adapter hears itself
      // A read can end in the middle of a frame or span several, so bytes are fed singly and
      // pending_ carries a partial frame over to the next read.
      for (ssize_t i = 0; i < n; ++i) take(chunk[i]);
    }
  }

  const std::vector<Request>& requests() const { return requests_; }

  std::vector<Bytes> frames() const {
    std::vector<Bytes> out;
    for (const Request& r : requests_) out.push_back(r.frame);
    return out;
  }

 private:
  void take(std::uint8_t byte) {
    if (pending_.empty()) {
      pendingStart_ = Clock::now();
      // Checked on the first byte only. A rejected byte is not stored, so the next one is tried as
      // a new start: 0x81 passes, 0xC1 has the wrong top bits and 0x80 has no length.
      if ((byte & ~LengthBits) != FormatWithLength || (byte & LengthBits) == 0) {
        ADD_FAILURE() << "not a frame's format byte: " << hex({byte});
        return;
      }
    }
    pending_.push_back(byte);
    // For 0x83 this is 3 + 4 = 7 bytes in all.
    const std::size_t length = (pending_[0] & LengthBits) + FrameOverhead;
    if (pending_.size() < length) return;

    Request request{pending_, pendingStart_, Clock::now(), {}};
    // Emptied before the checks and the answer, so the next byte starts a new frame whatever they
    // find.
    pending_.clear();
    EXPECT_EQ(request.frame[1], EcuAddress) << hex(request.frame);
    EXPECT_EQ(request.frame[2], TesterAddress) << hex(request.frame);
    EXPECT_EQ(request.frame.back(), checksum(request.frame, length - 1)) << hex(request.frame);
    if (connected_) {
      std::this_thread::sleep_for(EcuAnswerDelay);
      // Drops the three header bytes and the checksum, leaving the service id and its data.
      write(answerFrame(answerData(Bytes(request.frame.begin() + 3, request.frame.end() - 1))));
      request.answered = Clock::now();
    }
    // Stored last, so the recorded copy includes the answer time.
    requests_.push_back(request);
  }

  void write(const Bytes& bytes) {
    // The master is non-blocking, so a full buffer gives a short or failed write, which is
    // reported here instead of stalling the test.
    ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  int master_;
  bool connected_;
  Bytes pending_;
  Clock::time_point pendingStart_;
  std::vector<Request> requests_;
};

// Gives the command's standard output, or an empty string if it could not be started; its exit
// status is dropped.
std::string commandOutput(const std::string& command) {
  std::string output;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return output;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
  ::pclose(pipe);
  return output;
}

// The foreground colour (SGR 30-37, 90-97) in effect at a position of a capture with
// escape sequences; 39 when none is set.
int foregroundAt(const std::string& capture, std::size_t position) {
  int colour = 39;
  // Walks the escape sequences in front of the position and lets later ones override earlier ones.
  // After "\x1b[0;1;31m" the result is 31: 0 resets it to 39, 1 leaves it alone and 31 sets it.
  for (std::size_t i = capture.find("\x1b["); i < position; i = capture.find("\x1b[", i + 1)) {
    const std::size_t end = capture.find('m', i);
    if (end == std::string::npos || end > position) break;
    std::istringstream parameters(capture.substr(i + 2, end - i - 2));
    for (std::string p; std::getline(parameters, p, ';');) {
      const int value = p.empty() ? 0 : std::atoi(p.c_str());
      if (value == 0 || value == 39) colour = 39;
      if ((value >= 30 && value <= 37) || (value >= 90 && value <= 97)) colour = value;
    }
  }
  return colour;
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Needs at least one value. An even count averages the middle two, so 20 samples use those at
// indexes 9 and 10 after sorting. The vector is taken by value because it is sorted here.
std::chrono::microseconds median(std::vector<Clock::duration> values) {
  std::sort(values.begin(), values.end());
  const Clock::duration middle = values.size() % 2
                                     ? values[values.size() / 2]
                                     : (values[values.size() / 2 - 1] + values[values.size() / 2]) / 2;
  return std::chrono::duration_cast<std::chrono::microseconds>(middle);
}

// Owns the pseudo-terminal pair and a private tmux server for one test. The program opens the
// slave by its path while the test serves the master through a KLineEnd; nothing runs in the
// background, so the line is answered only while the test is inside serveFor.
class SerialEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(std::system("tmux -V >/dev/null 2>&1"), 0) << "these tests need tmux";
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(master_, 0);
    ASSERT_EQ(::grantpt(master_), 0);
    ASSERT_EQ(::unlockpt(master_), 0);
    const char* name = ::ptsname(master_);
    ASSERT_NE(name, nullptr);
    // Copied at once, since ptsname returns a buffer that a later call may overwrite.
    slavePath_ = name;
    // Held open so that the master side does not read as hung up before the program opens
    // the line or after it closes it.
    slave_ = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(slave_, 0);
    // Process id and test name together give each test its own tmux server, apart from the user's
    // and from parallel runs.
    socket_ = "tervane-serial-" + std::to_string(::getpid()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name();
  }

  void TearDown() override {
    // TearDown also runs after a failed SetUp, hence the started_ flag and the -1 descriptors.
    // Killing the server also closes the pane with the shell that is still sleeping in it.
    if (started_) commandOutput("tmux -L " + socket_ + " kill-server 2>/dev/null");
    if (slave_ >= 0) ::close(slave_);
    if (master_ >= 0) ::close(master_);
  }

  void startProgram() {
    // The shell prints the exit status, which serveUntilExit looks for, and then sleeps so that
    // the pane and its last screen can still be captured.
    const std::string script = std::string(TERVANE_BINARY) + " " + slavePath_ +
                               "; echo status=$?; sleep 30";
    // An empty configuration keeps the user's tmux settings out of the test. The script is passed
    // as a single argument, so no outer shell interprets it.
    std::vector<std::string> args{"tmux", "-L", socket_, "-f", "/dev/null", "new-session", "-d",
                                  "-x", "80", "-y", "25", "sh", "-c", script};
    std::vector<char*> argv;
    // argv points into the strings of args, so args must stay alive and unchanged until the spawn.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::setenv("LC_ALL", "C.UTF-8", 1);  // the pane shows the program's Cyrillic texts
    pid_t pid = 0;
    ASSERT_EQ(::posix_spawnp(&pid, "tmux", nullptr, nullptr, argv.data(), environ), 0);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // This is the status of the tmux client, which returns once the detached session exists; it
    // says nothing about how the program ends.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "tmux did not start";
    started_ = true;
  }

  std::string capture(bool withColours = false) {
    return commandOutput("tmux -L " + socket_ + " capture-pane -p" + (withColours ? " -e" : ""));
  }

  void pressEscape() { commandOutput("tmux -L " + socket_ + " send-keys Escape"); }

  // Serves the line until the pane shows the shell's status line, or the limit passes.
  std::string serveUntilExit(KLineEnd& line, Clock::duration limit) {
    const auto end = Clock::now() + limit;
    std::string screen;
    while (Clock::now() < end) {
      // Served in short slices, because the program may still need answers while it shuts down.
      // When the limit passes, the last capture is returned and the caller's search for the status
      // fails with that screen in its message.
      line.serveFor(100ms);
      screen = capture();
      if (screen.find("status=") != std::string::npos) break;
    }
    return screen;
  }

  int master_ = -1;
  int slave_ = -1;
  std::string slavePath_;
  std::string socket_;
  bool started_ = false;
};

TEST_F(SerialEndToEnd, StartsKeepsTheSessionAliveAndStopsOnEscape) {
  KLineEnd line(master_, true);
  startProgram();
  const auto keepAlives = [&] {
    const auto frames = line.frames();
    return std::count(frames.begin(), frames.end(), TesterPresent);
  };
  // Bounds the wait if keep-alives stop coming; the assertion after the loop then reports how many
  // frames were seen.
  const auto limit = Clock::now() + 12s;
  while (keepAlives() < MeasuredKeepAlives + 1 && Clock::now() < limit) line.serveFor(50ms);
  ASSERT_GE(keepAlives(), MeasuredKeepAlives + 1) << "frames: " << line.frames().size();

  // Every answer was taken: start-up finished and no exchange left an error on the menu.
  const std::string running = capture();
  EXPECT_NE(running.find("Done"), std::string::npos) << running;
  EXPECT_EQ(running.find("Error"), std::string::npos) << running;

  pressEscape();
  // Escape makes the program send its two stop requests, so the line has to be served further for
  // them to be received and answered.
  const std::string screen = serveUntilExit(line, 6s);
  EXPECT_NE(screen.find("status=0"), std::string::npos) << screen;
  EXPECT_NE(screen.find("stopCommunication..."), std::string::npos) << screen;
  EXPECT_EQ(screen.find("ERROR"), std::string::npos) << screen;

  const std::vector<Bytes> frames = line.frames();
  // Two start frames and two stop frames are the least that the indexing below can work with.
  ASSERT_GE(frames.size(), 4u);
  EXPECT_EQ(frames[0], StartCommunication) << hex(frames[0]);
  EXPECT_EQ(frames[1], StartDiagnosticSession) << hex(frames[1]);
  // Covers what lies between the start and stop pairs: with 25 frames, indexes 2 to 22. Adding to
  // i instead of subtracting from the size avoids unsigned wrap-around.
  for (std::size_t i = 2; i + 2 < frames.size(); ++i)
    EXPECT_EQ(frames[i], TesterPresent) << "frame " << i << ": " << hex(frames[i]);
  EXPECT_EQ(frames[frames.size() - 2], StopDiagnosticSession) << hex(frames[frames.size() - 2]);
  EXPECT_EQ(frames.back(), StopCommunication) << hex(frames.back());

  // Timing of the first keep-alive exchanges: the ECU's own turn (request complete to
  // answer written), the program's turn (answer written to its next request's first
  // byte) and the period between keep-alives.
  std::vector<Clock::duration> ecuTurn, programTurn, period;
  const std::vector<Request>& requests = line.requests();
  for (std::size_t i = 2; i + 1 < requests.size() && ecuTurn.size() < MeasuredKeepAlives; ++i) {
    // Both ends of a sample must be keep-alives, so sampling stops before the first stop request.
    // With exactly 21 keep-alives, at indexes 2 to 22, i runs from 2 to 21 and gives the 20
    // samples.
    if (requests[i].frame != TesterPresent || requests[i + 1].frame != TesterPresent) break;
    ecuTurn.push_back(requests[i].answered - requests[i].complete);
    programTurn.push_back(requests[i + 1].firstByte - requests[i].answered);
    period.push_back(requests[i + 1].complete - requests[i].complete);
  }
  // Also ensures that median gets non-empty vectors. The times are only printed; no limit is set
  // on them.
  ASSERT_EQ(ecuTurn.size(), static_cast<std::size_t>(MeasuredKeepAlives));
  std::cout << "keep-alive medians of " << MeasuredKeepAlives << ": request complete -> answer "
            << median(ecuTurn).count() << " us, answer -> next request "
            << median(programTurn).count() << " us, period " << median(period).count()
            << " us\n";
}

TEST_F(SerialEndToEnd, SilentAdapterEndsWithAnError) {
  KLineEnd line(master_, false);
  startProgram();
  const std::string screen = serveUntilExit(line, 10s);
  // The program ends with status 0 here too, so the failure has to be recognised by the text on
  // the screen.
  EXPECT_NE(screen.find("status=0"), std::string::npos) << screen;
  EXPECT_EQ(line.frames(), std::vector<Bytes>{StartCommunication})
      << "the program stops after the first request without an echo";

  const std::vector<std::string> lines = linesOf(screen);
  const auto error = std::find_if(lines.begin(), lines.end(),
                                  [](const std::string& l) { return l.starts_with("ERROR "); });
  ASSERT_NE(error, lines.end()) << screen;
  // rfind with start position 0 can match only at the beginning, which makes this a prefix test.
  EXPECT_EQ(error->rfind("ERROR Нет ответа от адаптера.", 0), 0u) << *error;

  // A second capture, since the first carries no escape sequences. The position is searched anew
  // because those sequences shift the text.
  const std::string coloured = capture(true);
  const std::size_t at = coloured.find("ERROR ");
  ASSERT_NE(at, std::string::npos) << coloured;
  const int colour = foregroundAt(coloured, at);
  // Normal red (31) and bright red (91) are both accepted.
  EXPECT_TRUE(colour == 31 || colour == 91) << "the error line's colour is SGR " << colour;
}

}  // namespace

// Over a real pseudo-terminal pair: the line opens the slave side, the test plays the
// device on the master side. Terminal ioctls on the master act on the slave's settings,
// so the test reads those through the master without opening the slave itself.
#include "platform/serial_line_posix.h"

#include <asm/termbits.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace tervane {
namespace {

// Fixture tests open the slave path of a fresh pseudo-terminal as a serial line, then judge it
// from the master side by the bytes, the terminal settings or the list of open descriptors. The
// refusal tests need no pair: they pass paths that cannot become a line and compare the reason
// text. This limit bounds the waits of both reading helpers, so a lost byte fails a test instead
// of hanging it.
constexpr int ArrivalTimeoutMs = 1000;

class PseudoTerminal {
 public:
  PseudoTerminal() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (master_ >= 0 && ::grantpt(master_) == 0 && ::unlockpt(master_) == 0) {
      // ptsname returns a buffer that the next call may overwrite, so the name is copied at once.
      // If an earlier step fails the path stays empty, which is what ready() looks for.
      if (const char* name = ::ptsname(master_)) slavePath_ = name;
    }
  }
  ~PseudoTerminal() { closeMaster(); }
  // The destructor closes the descriptor, so a copy would close the same number twice.
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  bool ready() const { return master_ >= 0 && !slavePath_.empty(); }
  const std::string& slavePath() const { return slavePath_; }
  int master() const { return master_; }
  // Setting -1 lets a test hang up early and the destructor still run without a second close.
  void closeMaster() {
    if (master_ >= 0) ::close(master_);
    master_ = -1;
  }

  termios2 slaveSettings() const {
    termios2 settings{};
    // A gtest ASSERT needs a void function, so a failure here is only recorded and the zeroed
    // settings are returned.
    EXPECT_EQ(::ioctl(master_, TCGETS2, &settings), 0) << std::strerror(errno);
    return settings;
  }

  void write(const std::vector<std::uint8_t>& bytes) const {
    ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  // Reads until count bytes have come or nothing more arrives within the timeout.
  std::vector<std::uint8_t> read(std::size_t count, int timeoutMs = ArrivalTimeoutMs) const {
    std::vector<std::uint8_t> bytes;
    pollfd pfd{master_, POLLIN, 0};
    // The timeout starts anew for each wait, so it limits silence, not the total time. A chunk may
    // carry the result past count; the surplus is kept, so unexpected bytes make a comparison
    // fail.
    while (bytes.size() < count && ::poll(&pfd, 1, timeoutMs) > 0) {
      std::uint8_t chunk[256];
      const ssize_t n = ::read(master_, chunk, sizeof chunk);
      if (n <= 0) break;
      bytes.insert(bytes.end(), chunk, chunk + n);
    }
    return bytes;
  }

 private:
  int master_ = -1;
  std::string slavePath_;
};

// Bytes that a terminal in any cooked mode would change, swallow or act on.
const std::vector<std::uint8_t> SpecialBytes{0x81, 0x10, 0xF1, 0x03, 0x0A, 0x0D, 0x11,
                                             0x13, 0x1A, 0x7F, 0x00, 0xFF, 0x04, 0x1C};

// receive never waits, so this polls: an empty round sleeps 1 ms, and 1000 rounds end the wait
// after about a second. As with the master's read, count is a minimum and surplus bytes are
// returned too.
std::vector<std::uint8_t> receiveFrom(SerialLine& line, std::size_t count) {
  std::vector<std::uint8_t> bytes;
  for (int waited = 0; bytes.size() < count && waited < ArrivalTimeoutMs; ++waited) {
    std::uint8_t chunk[64];
    const int n = line.receive(chunk, sizeof chunk);
    bytes.insert(bytes.end(), chunk, chunk + n);
    if (n == 0) ::usleep(1000);
  }
  return bytes;
}

// gtest builds a new fixture for each test. A line held in a test's local variable is destroyed
// before pty_, so its destructor normally still finds the master open.
class SerialLinePosixTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(pty_.ready()) << "no pseudo-terminal"; }

  std::unique_ptr<SerialLine> open() {
    std::string reason;
    auto line = openPosixSerialLine(pty_.slavePath(), reason);
    // This records a failure but cannot stop the calling test, so callers assert the pointer
    // before using it.
    EXPECT_TRUE(line) << reason;
    return line;
  }

  PseudoTerminal pty_;
};

TEST_F(SerialLinePosixTest, BytesPassUnchangedBothWaysWithoutEcho) {
  auto line = open();
  ASSERT_TRUE(line);
  for (std::uint8_t byte : SpecialBytes) ASSERT_TRUE(line->transmit(byte));
  EXPECT_EQ(pty_.read(SpecialBytes.size()), SpecialBytes);

  // In the usual cooked mode 0x0D would arrive as 0x0A, 0x03 would raise a signal and 0x13 would
  // stop the output.
  pty_.write(SpecialBytes);
  EXPECT_EQ(receiveFrom(*line, SpecialBytes.size()), SpecialBytes);
  EXPECT_TRUE(pty_.read(1, 100).empty()) << "the line echoed what it received";

  std::uint8_t byte = 0;
  EXPECT_EQ(line->receive(&byte, 1), 0) << "an empty line does not wait";
}

TEST_F(SerialLinePosixTest, OpensRawWithoutFlowControl) {
  auto line = open();
  ASSERT_TRUE(line);
  const termios2 s = pty_.slaveSettings();
  EXPECT_EQ(s.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
  EXPECT_EQ(s.c_iflag & (IXON | IXOFF | ICRNL | ISTRIP), 0u);
  EXPECT_EQ(s.c_oflag & OPOST, 0u);
  // The mask covers more than the size bits, so equality with CS8 also proves parity, second stop
  // bit and hardware flow control off.
  EXPECT_EQ(s.c_cflag & (CSIZE | PARENB | CSTOPB | CRTSCTS), static_cast<tcflag_t>(CS8));
  EXPECT_EQ(s.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
  EXPECT_EQ(s.c_cc[VMIN], 0);
  EXPECT_EQ(s.c_cc[VTIME], 0);
}

TEST_F(SerialLinePosixTest, AnyBaudRateAndFrameFormat) {
  auto line = open();
  ASSERT_TRUE(line);
  for (int baud : {10400, 9600, 38400, 57600, 115200}) {
    line->setBaudRate(baud);
    const termios2 s = pty_.slaveSettings();
    EXPECT_EQ(s.c_ospeed, static_cast<speed_t>(baud));
    EXPECT_EQ(s.c_ispeed, static_cast<speed_t>(baud));
  }
  // The last rate, 115200, has a B-constant of its own, yet BOTHER is expected because setSpeed
  // writes every rate as a plain number.
  EXPECT_EQ(pty_.slaveSettings().c_cflag & CBAUD, static_cast<tcflag_t>(BOTHER));

  struct Case {
    int dataBits;
    char parity;
    int stopBits;
    tcflag_t flags;
  };
  const Case cases[] = {{8, 'N', 1, CS8},
                        {7, 'E', 1, CS7 | PARENB},
                        {8, 'O', 2, CS8 | PARENB | PARODD | CSTOPB},
                        {5, 'M', 1, CS5 | PARENB | PARODD | CMSPAR},
                        {6, 'S', 2, CS6 | PARENB | CMSPAR | CSTOPB}};
  // A pseudo-terminal forces CS8 and clears PARENB; the flags it keeps tell the rest.
  constexpr tcflag_t KeptFlags = PARODD | CMSPAR | CSTOPB;
  // The order of the rows tests clearing as well as setting: 8O2 sets CSTOPB and 5M1 must drop it,
  // then 6S2 must drop the PARODD that 5M1 set.
  for (const Case& c : cases) {
    line->setFrameFormat(c.dataBits, c.parity, c.stopBits);
    const termios2 s = pty_.slaveSettings();
    EXPECT_EQ(s.c_cflag & KeptFlags, c.flags & KeptFlags) << c.dataBits << c.parity << c.stopBits;
    EXPECT_EQ(s.c_ospeed, 115200u) << "the format leaves the speed alone";
  }
}

TEST_F(SerialLinePosixTest, DestroyingTheLineRestoresTheDeviceSettings) {
  const termios2 before = pty_.slaveSettings();
  ASSERT_TRUE(before.c_lflag & ICANON) << "a fresh pseudo-terminal is cooked";
  auto line = open();
  ASSERT_TRUE(line);
  line->setBaudRate(10400);
  line->setFrameFormat(7, 'E', 2);

  // Exclusive use: another opener is turned away, or, as root, finds the flag set.
  const int other = ::open(pty_.slavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (other < 0) {
    EXPECT_EQ(errno, EBUSY);
  } else {
    int exclusive = 0;
    ASSERT_EQ(::ioctl(other, TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 1);
  }

  // The destructor restores the settings and ends exclusive use, so it must run before the second
  // reading.
  line.reset();
  const termios2 after = pty_.slaveSettings();
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  EXPECT_EQ(after.c_cflag, before.c_cflag);
  EXPECT_EQ(after.c_ospeed, before.c_ospeed);
  if (other >= 0) {
    // Starting from 1, as the earlier query starts from 0, means the expected value can only come
    // from the ioctl.
    int exclusive = 1;
    ASSERT_EQ(::ioctl(other, TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 0) << "exclusive use ends with the line";
    ::close(other);
  }
}

TEST_F(SerialLinePosixTest, InputFromBeforeTheOpenIsDiscarded) {
  // Hold the slave open in raw mode so that the bytes wait in its input queue.
  const int holder = ::open(pty_.slavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(holder, 0);
  termios2 raw = pty_.slaveSettings();
  raw.c_lflag &= ~(ICANON | ECHO);
  ASSERT_EQ(::ioctl(holder, TCSETS2, &raw), 0);
  pty_.write({0x55, 0x66, 0x77});
  ::usleep(50000);  // the pseudo-terminal moves bytes to the slave asynchronously

  auto line = open();
  ASSERT_TRUE(line);
  pty_.write({0x42});
  // Stale bytes would stand in front of 0x42 and come back first, so the comparison would fail
  // even though only one byte is asked for.
  EXPECT_EQ(receiveFrom(*line, 1), std::vector<std::uint8_t>{0x42});
  line.reset();
  ::close(holder);
}

TEST_F(SerialLinePosixTest, VanishedDeviceTakesNothingAndGivesNothing) {
  auto line = open();
  ASSERT_TRUE(line);
  line->setModemLines(true, false);  // a pseudo-terminal has no modem lines: no harm
  // This success shows that the refusal below comes from closing the master, which hangs up the
  // slave.
  ASSERT_TRUE(line->transmit(0x81));
  pty_.closeMaster();
  EXPECT_FALSE(line->transmit(0x81));
  std::uint8_t buffer[8];
  EXPECT_EQ(line->receive(buffer, sizeof buffer), 0);
}

TEST_F(SerialLinePosixTest, FullLineRefusesInsteadOfWaiting) {
  auto line = open();
  ASSERT_TRUE(line);
  int accepted = 0;
  while (accepted < (1 << 20) && line->transmit(0x55)) ++accepted;
  // Nobody reads the master, so the buffers fill and the non-blocking write fails. A count of
  // 1048576 would mean that only the loop's cap ended it.
  EXPECT_GT(accepted, 0);
  EXPECT_LT(accepted, 1 << 20) << "the line never filled";
}

TEST_F(SerialLinePosixTest, OpenLinesAreListedForPolling) {
  PseudoTerminal second;
  ASSERT_TRUE(second.ready());
  auto first = open();
  std::string reason;
  auto other = openPosixSerialLine(second.slavePath(), reason);
  ASSERT_TRUE(first && other) << reason;
  // The function returns a reference to the live list; the copy keeps this state while lines are
  // closed.
  std::vector<int> listed = openSerialLineDescriptors();
  ASSERT_EQ(listed.size(), 2u);

  // The listed descriptor is the one that sees the line's input.
  second.write({0x7E});
  ::usleep(50000);
  // A zero timeout only looks, hence the sleep before it. A closed descriptor left in the list
  // would count as readable too, because poll reports POLLNVAL for it.
  const auto readable = [](int fd) {
    pollfd pfd{fd, POLLIN, 0};
    return ::poll(&pfd, 1, 0) > 0;
  };
  EXPECT_EQ(std::count_if(listed.begin(), listed.end(), readable), 1);

  other.reset();
  listed = openSerialLineDescriptors();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_FALSE(readable(listed[0]));
  first.reset();
  EXPECT_TRUE(openSerialLineDescriptors().empty());
}

struct RefusalCase {
  const char* name;
  std::string device;
  std::string reason;
};

TEST(SerialLinePosixRefusal, DevicesThatCannotServeAsALine) {
  char fileTemplate[] = "/tmp/tervane-not-a-tty-XXXXXX";
  // mkstemp writes the final name into the template, so it must run before the table copies that
  // name.
  const int file = ::mkstemp(fileTemplate);
  ASSERT_GE(file, 0);
  ::close(file);
  const RefusalCase cases[] = {
      {"missing", "/dev/tervane-no-such-device", "No such file or directory"},
      {"regular file", fileTemplate, std::strerror(ENOTTY)},
      {"directory", "/tmp", "Is a directory"},
  };
  // The missing path and the directory already fail in open; the regular file opens and is turned
  // away when its terminal settings are read.
  for (const RefusalCase& c : cases) {
    std::string reason;
    EXPECT_FALSE(openPosixSerialLine(c.device, reason)) << c.name;
    EXPECT_EQ(reason, c.reason) << c.name;
  }
  ::unlink(fileTemplate);
  // A descriptor is listed only by the line's constructor, which runs after the checks that can
  // refuse a device.
  EXPECT_TRUE(openSerialLineDescriptors().empty());
}

// Without the right group the reason names the group that owns the device. Root passes
// every permission check, so a child process drops to an unprivileged user.
TEST(SerialLinePosixRefusal, PermissionDeniedNamesTheDevicesGroup) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to own a device as another user";
  const group* dialout = ::getgrnam("dialout");
  if (!dialout) GTEST_SKIP() << "no group dialout";
  char deviceTemplate[] = "/tmp/tervane-device-XXXXXX";
  const int file = ::mkstemp(deviceTemplate);
  ASSERT_GE(file, 0);
  ASSERT_EQ(::fchown(file, 0, dialout->gr_gid), 0);
  // A plain file will do as the device, since open is refused before anything asks whether it is a
  // terminal. Mode 0660 gives users outside the group no access.
  ASSERT_EQ(::fchmod(file, 0660), 0);
  ::close(file);

  int pipeEnds[2];
  ASSERT_EQ(::pipe(pipeEnds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child leaves through _exit, so it neither returns into the test runner nor flushes output
  // buffers inherited from the parent.
  if (child == 0) {
    ::close(pipeEnds[0]);
    constexpr uid_t Nobody = 65534;
    // Groups go first and the user last, because after setuid the process may no longer change its
    // groups. Exit status 2 means this failed, 1 that the file opened, 0 that it was refused.
    if (::setgroups(0, nullptr) != 0 || ::setgid(Nobody) != 0 || ::setuid(Nobody) != 0) ::_exit(2);
    std::string reason;
    const bool opened = openPosixSerialLine(deviceTemplate, reason) != nullptr;
    [[maybe_unused]] const ssize_t n = ::write(pipeEnds[1], reason.data(), reason.size());
    ::_exit(opened ? 1 : 0);
  }
  ::close(pipeEnds[1]);
  std::string reason;
  char chunk[256];
  // read reports the end only when no write end is open, so the parent has closed its own copy
  // first.
  for (ssize_t n; (n = ::read(pipeEnds[0], chunk, sizeof chunk)) > 0;) reason.append(chunk, n);
  ::close(pipeEnds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  ::unlink(deviceTemplate);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0) << "the child could not drop privileges or opened the file";
  EXPECT_EQ(reason, "Permission denied; the user must be in group dialout");
}

}  // namespace
}  // namespace tervane

// termios2 (any baud rate through BOTHER) comes from the kernel's own headers, which
// clash with the C library's <termios.h>: this file uses only the former.
#include "platform/serial_line_posix.h"

#include <asm/termbits.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tervane {

namespace {

// Closing waits this long at most for written bytes to leave, so that the last request
// goes out at the line's own speed but a stuck adapter cannot hold up the end.
constexpr long DrainLimitMicroseconds = 200000;
constexpr long DrainPollMicroseconds = 2000;

std::vector<int>& openDescriptors() {
  static std::vector<int> descriptors;
  return descriptors;
}

std::string systemText(int error) { return std::strerror(error); }

std::string permissionDeniedReason(const std::string& device) {
  std::string reason = systemText(EACCES);
  struct stat info {};
  if (::stat(device.c_str(), &info) == 0) {
    if (const group* owner = ::getgrgid(info.st_gid))
      reason += std::string("; the user must be in group ") + owner->gr_name;
  }
  return reason;
}

void setSpeed(termios2& settings, speed_t baud) {
  settings.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
  settings.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
  settings.c_ispeed = baud;
  settings.c_ospeed = baud;
}

// Bytes pass unchanged both ways, 8N1, no flow control, reads never wait.
void makeRaw(termios2& settings) {
  settings.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IUCLC | IXON |
                        IXANY | IXOFF | INPCK | IMAXBEL);
  settings.c_oflag &= ~OPOST;
  settings.c_lflag &= ~(ECHO | ECHOE | ECHOK | ECHONL | ECHOCTL | ECHOKE | ICANON | ISIG | IEXTEN |
                        NOFLSH | TOSTOP);
  settings.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
  settings.c_cflag |= CS8 | CLOCAL | CREAD;
  settings.c_cc[VMIN] = 0;
  settings.c_cc[VTIME] = 0;
  // A speed given by the old B-constants is carried over as a plain number.
  setSpeed(settings, settings.c_ospeed);
}

tcflag_t characterSize(int dataBits) {
  switch (dataBits) {
    case 5:
      return CS5;
    case 6:
      return CS6;
    case 7:
      return CS7;
    default:
      return CS8;
  }
}

tcflag_t parityFlags(char parity) {
  switch (parity) {
    case 'O':
      return PARENB | PARODD;
    case 'E':
      return PARENB;
    case 'M':
      return PARENB | CMSPAR | PARODD;
    case 'S':
      return PARENB | CMSPAR;
    default:
      return 0;
  }
}

void sleepMicroseconds(long microseconds) {
  const timespec pause{0, microseconds * 1000};
  ::nanosleep(&pause, nullptr);
}

class PosixSerialLine final : public SerialLine {
 public:
  PosixSerialLine(int descriptor, const termios2& saved) : fd_(descriptor), saved_(saved) {
    openDescriptors().push_back(fd_);
  }

  PosixSerialLine(const PosixSerialLine&) = delete;
  PosixSerialLine& operator=(const PosixSerialLine&) = delete;

  ~PosixSerialLine() override {
    drainOutput();
    ::ioctl(fd_, TCSETS2, &saved_);
    if (lowLatencySet_) {
      serial_struct serial{};
      if (::ioctl(fd_, TIOCGSERIAL, &serial) == 0) {
        serial.flags &= ~ASYNC_LOW_LATENCY;
        ::ioctl(fd_, TIOCSSERIAL, &serial);
      }
    }
    ::ioctl(fd_, TIOCNXCL);
    std::vector<int>& descriptors = openDescriptors();
    descriptors.erase(std::remove(descriptors.begin(), descriptors.end(), fd_), descriptors.end());
    ::close(fd_);
  }

  // The driver's low-latency mode hands received bytes on at once instead of after a
  // timer; not every driver has it.
  void requestLowLatency() {
    serial_struct serial{};
    if (::ioctl(fd_, TIOCGSERIAL, &serial) != 0) return;
    if (serial.flags & ASYNC_LOW_LATENCY) return;
    serial.flags |= ASYNC_LOW_LATENCY;
    lowLatencySet_ = ::ioctl(fd_, TIOCSSERIAL, &serial) == 0;
  }

  void setBaudRate(int baud) override {
    if (baud <= 0) return;
    termios2 settings{};
    if (::ioctl(fd_, TCGETS2, &settings) != 0) return;
    setSpeed(settings, static_cast<speed_t>(baud));
    ::ioctl(fd_, TCSETS2, &settings);
  }

  void setFrameFormat(int dataBits, char parity, int stopBits) override {
    termios2 settings{};
    if (::ioctl(fd_, TCGETS2, &settings) != 0) return;
    settings.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB);
    settings.c_cflag |= characterSize(dataBits) | parityFlags(parity);
    if (stopBits == 2) settings.c_cflag |= CSTOPB;
    ::ioctl(fd_, TCSETS2, &settings);
  }

  void setModemLines(bool dtr, bool rts) override {
    if (!hasModemLines_) return;
    const int dtrBit = TIOCM_DTR;
    const int rtsBit = TIOCM_RTS;
    if (::ioctl(fd_, dtr ? TIOCMBIS : TIOCMBIC, &dtrBit) != 0 ||
        ::ioctl(fd_, rts ? TIOCMBIS : TIOCMBIC, &rtsBit) != 0) {
      // A pseudo-terminal has no modem lines; nothing else to do about them.
      if (errno == ENOTTY || errno == EINVAL) hasModemLines_ = false;
    }
  }

  bool transmit(std::uint8_t byte) override { return ::write(fd_, &byte, 1) == 1; }

  int receive(std::uint8_t* buffer, int capacity) override {
    if (capacity <= 0) return 0;
    const ssize_t count = ::read(fd_, buffer, static_cast<size_t>(capacity));
    return count > 0 ? static_cast<int>(count) : 0;
  }

 private:
  void drainOutput() {
    for (long waited = 0; waited < DrainLimitMicroseconds; waited += DrainPollMicroseconds) {
      int pending = 0;
      if (::ioctl(fd_, TIOCOUTQ, &pending) != 0 || pending <= 0) break;
      sleepMicroseconds(DrainPollMicroseconds);
    }
    // What is left would make close wait for it.
    ::ioctl(fd_, TCFLSH, TCOFLUSH);
  }

  int fd_;
  termios2 saved_;
  bool lowLatencySet_ = false;
  bool hasModemLines_ = true;
};

}  // namespace

std::unique_ptr<SerialLine> openPosixSerialLine(const std::string& device, std::string& reason) {
  const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    reason = errno == EACCES ? permissionDeniedReason(device) : systemText(errno);
    return nullptr;
  }
  termios2 saved{};
  if (::ioctl(fd, TCGETS2, &saved) != 0) {  // not a terminal device
    reason = systemText(errno);
    ::close(fd);
    return nullptr;
  }
  // No modem manager or second copy of the program may write into the K-line.
  ::ioctl(fd, TIOCEXCL);

  termios2 raw = saved;
  makeRaw(raw);
  if (::ioctl(fd, TCSETS2, &raw) != 0) {
    reason = systemText(errno);
    ::ioctl(fd, TIOCNXCL);
    ::close(fd);
    return nullptr;
  }
  auto line = std::make_unique<PosixSerialLine>(fd, saved);
  line->requestLowLatency();
  ::ioctl(fd, TCFLSH, TCIFLUSH);  // bytes from before the program are not an answer
  return line;
}

const std::vector<int>& openSerialLineDescriptors() { return openDescriptors(); }

}  // namespace tervane

#pragma once
// The POSIX host's terminal: presents the console's 80 x 25 screen in the top-left corner
// of a text terminal and turns the terminal's keys into PC key codes. This is the only
// part of the program that knows ncurses.

#include <memory>
#include <string>

namespace tervane {

class Terminal {
 public:
  Terminal();
  ~Terminal();
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  // Takes over the terminal. False, with the reason, when standard input or output is not
  // a terminal, the terminal type is unknown or the terminal is smaller than 80 x 25.
  bool open(std::string& problem);
  // Gives the terminal back in the modes it had, then prints the final screen's rows 1 to
  // the cursor's row as plain lines. Does nothing when the terminal is not open.
  void close();

  // Draws the cells that changed since the last presentation, if the screen changed.
  void present();
  // Delivers every key already typed to the keyboard buffer, without waiting, and
  // follows changes of the terminal's size.
  void readKeys();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace tervane

// Where the status line goes: redrawn in place on a terminal, a plain line about once a second elsewhere.
#pragma once

#include <chrono>
#include <string>

#include "host/program/status_line.h"
#include "host/program/terminal.h"

namespace player {

class StatusDisplay {
 public:
  explicit StatusDisplay(const Terminal& terminal);
  ~StatusDisplay();
  StatusDisplay(const StatusDisplay&) = delete;
  StatusDisplay& operator=(const StatusDisplay&) = delete;

  // [main thread] Shows `view`: redrawn on a terminal at every call, printed as a plain line when a
  // second has passed since the last one (or `now` is set).
  void Show(const StatusView& view, bool now = false);
  // [main thread] Takes the status line off the screen, so that a message can be printed in its place; the
  // next Show draws it again.
  void Clear();
  // [main thread] Leaves the status line where it is and moves below it.
  void Finish();
  // [main thread] Prints one line of its own (on standard output) above the status line.
  void Say(const std::string& line);

  // Whether the line is redrawn in place (the output is a terminal).
  bool Live() const { return live_; }
  // [main thread] Seconds until a plain line is due (0 to 1).
  double SecondsToNextLine() const;

  // [main thread] Clears the line of whichever display is live; for the channel's messages, which the
  // channel sends on the thread that calls it.
  static void ClearLive();

 private:
  const Terminal& terminal_;
  bool live_;
  bool shown_ = false;
  std::chrono::steady_clock::time_point lastPlain_{};
};

}  // namespace player

/*
 * Writes the status to standard output, redrawn in place on a terminal and as spaced-out lines
 * elsewhere. `shown_` records whether a drawn line is on screen, so Clear and Finish do nothing
 * without one.
 */
#include "host/program/status_display.h"

#include <algorithm>
#include <cstdio>

namespace player {
namespace {

// Lets the static ClearLive find the display; the latest one constructed on a terminal holds it.
StatusDisplay* liveDisplay = nullptr;

}  // namespace

StatusDisplay::StatusDisplay(const Terminal& terminal)
    : terminal_(terminal), live_(terminal.OutputIsTerminal()) {
  if (live_) liveDisplay = this;
}

StatusDisplay::~StatusDisplay() {
  Finish();
  // A newer display may have taken the pointer, which then must stay.
  if (liveDisplay == this) liveDisplay = nullptr;
}

void StatusDisplay::Show(const StatusView& view, bool now) {
  if (live_) {
    // Carriage return, the line, then erase what an older, longer line left: the line never grows past
    // the width, so the terminal never scrolls.
    const std::string line = FitStatusLine(view, terminal_.Columns(), terminal_.Unicode());
    std::fputs("\r", stdout);
    std::fputs(line.c_str(), stdout);
    std::fputs("\033[K", stdout);
    std::fflush(stdout);
    shown_ = true;
    return;
  }
  const auto time = std::chrono::steady_clock::now();
  if (!now && time - lastPlain_ < std::chrono::seconds(1)) return;
  // A line forced by `now` also restarts the one-second wait.
  lastPlain_ = time;
  std::printf("%s\n", PlainStatusLine(view).c_str());
  std::fflush(stdout);
}

double StatusDisplay::SecondsToNextLine() const {
  const double since = std::chrono::duration<double>(std::chrono::steady_clock::now() - lastPlain_).count();
  // 0.3 s after a line this gives 0.7; once a second has passed, 0.
  return std::clamp(1.0 - since, 0.0, 1.0);
}

void StatusDisplay::Clear() {
  if (!live_ || !shown_) return;
  std::fputs("\r\033[K", stdout);
  std::fflush(stdout);
  shown_ = false;
}

void StatusDisplay::Finish() {
  if (!live_ || !shown_) return;
  std::fputs("\n", stdout);
  std::fflush(stdout);
  shown_ = false;
}

void StatusDisplay::Say(const std::string& line) {
  Clear();
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

void StatusDisplay::ClearLive() {
  if (liveDisplay != nullptr) liveDisplay->Clear();
}

}  // namespace player

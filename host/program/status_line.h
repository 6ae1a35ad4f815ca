// The player's status line: what is shown about the song playing, fitted to a terminal's width.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace player {

struct StatusView {
  std::string state;  // "playing", "paused", "fading", ...
  double position = 0.0;
  double length = 0.0;
  uint32_t leftLevel = 0;  // 0 to 32768
  uint32_t rightLevel = 0;
  std::vector<float> spectrum;  // bar heights, 0 to 1, low to high frequencies
  std::string title;            // artist - title, UTF-8
  int volumePercent = 100;
  bool muted = false;
};

// [any thread] Pure function. m:ss.t (h:mm:ss.t from an hour), rounded to the tenth shown.
std::string Clock(double seconds);

// [any thread] Pure function. `bars` heights from 0 to 1 out of FFT magnitudes (bin 0 is DC), the bins
// grouped on a logarithmic frequency axis so that each octave gets about the same room, as ears hear it.
std::vector<float> SpectrumBars(const float* magnitudes, uint32_t count, uint32_t bars);

// [any thread] Pure function. One line that takes at most `columns` - 1 terminal columns, so that the
// cursor never wraps; the richest layout that fits. `unicode` draws with block characters.
std::string FitStatusLine(const StatusView& view, int columns, bool unicode);

// [any thread] Pure function. The line printed about once a second when the output is not a terminal.
std::string PlainStatusLine(const StatusView& view);

}  // namespace player

#include "host/program/status_line.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "host/program/text_width.h"

namespace player {
namespace {

// A peak level as a fraction of the top 48 dB, the way ears hear loudness rather than sample values.
double MeterFraction(uint32_t level) {
  constexpr double kRangeDb = 48.0;
  const double peak = std::min(level, 32768u) / 32768.0;
  const double db = peak > 0.0 ? 20.0 * std::log10(peak) : -kRangeDb;
  return std::clamp((db + kRangeDb) / kRangeDb, 0.0, 1.0);
}

std::string Repeat(const char* cell, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += cell;
  return out;
}

std::string Bar(double fraction, int width, const char* full, const char* empty) {
  const int filled = static_cast<int>(std::lround(std::clamp(fraction, 0.0, 1.0) * width));
  return Repeat(full, filled) + Repeat(empty, width - filled);
}

std::string Meter(uint32_t level, int width, bool unicode) {
  return Bar(MeterFraction(level), width, unicode ? "\u2588" : "#", unicode ? "\u00b7" : ".");
}

std::string Spectrum(const std::vector<float>& heights, bool unicode) {
  static const std::array<const char*, 9> kBlocks = {" ",      "\u2581", "\u2582", "\u2583", "\u2584",
                                                     "\u2585", "\u2586", "\u2587", "\u2588"};
  static const std::array<const char*, 5> kAscii = {" ", ".", ":", "|", "#"};
  std::string out;
  for (float h : heights) {
    const double v = std::clamp(static_cast<double>(h), 0.0, 1.0);
    if (unicode) {
      out += kBlocks[static_cast<size_t>(std::lround(v * 8))];
    } else {
      out += kAscii[static_cast<size_t>(std::lround(v * 4))];
    }
  }
  return out;
}

// `text` cut to `columns`, with an ellipsis when it is cut.
std::string Truncate(const std::string& text, size_t columns, bool unicode) {
  if (DisplayWidth(text) <= columns) return text;
  if (columns == 0) return "";
  return CutToWidth(text, columns - 1) + (unicode ? "\u2026" : "~");
}

struct Layout {
  int progress;  // progress bar cells
  int meter;     // cells per level meter
  int bars;      // spectrum bars
};

// Richest first; the first one whose fixed parts leave the title its room is taken.
constexpr std::array<Layout, 8> kLayouts = {{
    {40, 12, 32},
    {30, 10, 24},
    {20, 8, 20},
    {16, 6, 16},
    {12, 5, 12},
    {10, 4, 0},
    {0, 4, 0},
    {0, 0, 0},
}};

// The spectrum resampled to `bars` bars (nearest bar), so that each layout can show fewer.
std::vector<float> Resample(const std::vector<float>& heights, int bars) {
  std::vector<float> out;
  if (heights.empty() || bars <= 0) return out;
  for (int i = 0; i < bars; ++i) {
    const size_t from = static_cast<size_t>(i) * heights.size() / static_cast<size_t>(bars);
    const size_t to =
        std::max(from + 1, static_cast<size_t>(i + 1) * heights.size() / static_cast<size_t>(bars));
    out.push_back(*std::max_element(heights.begin() + static_cast<std::ptrdiff_t>(from),
                                    heights.begin() + static_cast<std::ptrdiff_t>(to)));
  }
  return out;
}

std::string VolumeText(const StatusView& view) {
  if (view.muted) return "  muted";
  if (view.volumePercent != 100) return "  vol " + std::to_string(view.volumePercent) + "%";
  return "";
}

}  // namespace

std::string Clock(double seconds) {
  if (!(seconds >= 0.0)) seconds = 0.0;
  const long long tenths = std::llround(seconds * 10.0);
  const long long whole = tenths / 10;
  char text[48];
  if (whole >= 3600) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld.%lld", whole / 3600, whole / 60 % 60, whole % 60,
                  tenths % 10);
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld.%lld", whole / 60, whole % 60, tenths % 10);
  }
  return text;
}

std::vector<float> SpectrumBars(const float* magnitudes, uint32_t count, uint32_t bars) {
  std::vector<float> heights(bars, 0.0f);
  if (count < 2 || bars == 0) return heights;
  // Bins 1 .. count-1. Each bar's upper edge is the geometric step that still reaches the top in the
  // bars left, and at least one bin up, so low bars hold one bin each and none is empty or repeated.
  double edge = 1.0;
  for (uint32_t b = 0; b < bars && edge < count; ++b) {
    const double step = std::pow(static_cast<double>(count) / edge, 1.0 / (bars - b));
    const double next = std::min(static_cast<double>(count), std::max(edge + 1.0, std::round(edge * step)));
    float peak = 0.0f;
    for (auto i = static_cast<uint32_t>(edge); i < static_cast<uint32_t>(next); ++i)
      peak = std::max(peak, magnitudes[i]);
    // A full-scale sine reads about 0.5 in its bin: that is the top, 60 dB below it the floor.
    const double db = peak > 0.0f ? 20.0 * std::log10(static_cast<double>(peak) / 0.5) : -60.0;
    heights[b] = static_cast<float>(std::clamp((db + 60.0) / 60.0, 0.0, 1.0));
    edge = next;
  }
  return heights;
}

std::string FitStatusLine(const StatusView& view, int columns, bool unicode) {
  const size_t room = columns > 1 ? static_cast<size_t>(columns - 1) : 0;
  std::string core = view.state;
  core.resize(std::max<size_t>(core.size(), 7), ' ');
  core += "  " + Clock(view.position) + " / " + Clock(view.length);
  core += VolumeText(view);
  const std::string separator = "  ";
  const auto drawn = [&](const Layout& layout) {
    std::string line = core;
    if (layout.progress > 0) {
      const double fraction = view.length > 0.0 ? view.position / view.length : 0.0;
      line += separator + Bar(fraction, layout.progress, unicode ? "\u2501" : "=", unicode ? "\u2500" : "-");
    }
    if (layout.meter > 0) {
      line += separator + "L " + Meter(view.leftLevel, layout.meter, unicode) + " R " +
              Meter(view.rightLevel, layout.meter, unicode);
    }
    if (layout.bars > 0 && !view.spectrum.empty())
      line += separator + Spectrum(Resample(view.spectrum, layout.bars), unicode);
    return line;
  };
  // The whole title in the richest layout that leaves room for it; a title too long for any keeps at
  // least its start.
  const size_t titleWidth = DisplayWidth(view.title);
  const auto withTitle = [&](std::string line) {
    const size_t used = DisplayWidth(line);
    if (titleWidth > 0 && used + separator.size() < room)
      line += separator + Truncate(view.title, room - used - separator.size(), unicode);
    return Truncate(line, room, unicode);
  };
  // A title is cut before the bar and the meters go: the whole title only beside a layout that keeps both.
  for (const size_t titleNeed : {titleWidth, std::min<size_t>(titleWidth, 12)}) {
    for (const Layout& layout : kLayouts) {
      if (titleNeed == titleWidth && titleWidth > 12 && (layout.meter == 0 || layout.progress == 0)) continue;
      std::string line = drawn(layout);
      const size_t extra = titleNeed > 0 ? separator.size() + titleNeed : 0;
      if (DisplayWidth(line) + extra <= room) return withTitle(line);
    }
  }
  return withTitle(core);
}

std::string PlainStatusLine(const StatusView& view) {
  const auto db = [](uint32_t level) {
    if (level == 0) return std::string("-inf dB");
    char text[32];
    std::snprintf(text, sizeof text, "%.1f dB", 20.0 * std::log10(std::min(level, 32768u) / 32768.0));
    return std::string(text);
  };
  std::string line = Clock(view.position) + " / " + Clock(view.length) + "  " + view.state + "  L " +
                     db(view.leftLevel) + "  R " + db(view.rightLevel);
  return line + VolumeText(view);
}

}  // namespace player

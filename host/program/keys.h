// The keys that steer playback, decoded from the bytes a terminal sends for them.
#pragma once

#include <string>
#include <vector>

namespace player {

enum class Key {
  kPause,
  kBack,
  kForward,
  kBackLong,
  kForwardLong,
  kLouder,
  kQuieter,
  kMute,
  kNext,
  kPrevious,
  kQuit
};

// [main thread] Pure function. Takes the keys off the front of `pending`; an escape sequence cut off at
// the end stays there for the next bytes to complete. Bytes of keys that do nothing are dropped.
std::vector<Key> TakeKeys(std::string& pending);

}  // namespace player

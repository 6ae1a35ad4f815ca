/*
 * Turns the raw bytes a terminal sends into playback keys in one left-to-right pass, taking what
 * it has decoded off a buffer that the caller keeps between calls.
 */
#include "host/program/keys.h"

namespace player {

std::vector<Key> TakeKeys(std::string& pending) {
  std::vector<Key> keys;
  size_t i = 0;
  while (i < pending.size()) {
    const char c = pending[i];
    if (c == '\033') {
      // Arrows: ESC [ X or ESC O X (application cursor mode). A lone ESC waits for more.
      if (i + 1 >= pending.size()) break;
      const char introducer = pending[i + 1];
      if (introducer != '[' && introducer != 'O') {
        // Just the ESC is dropped, so the byte after it is decoded as a key of its own: ESC
        // followed by q still quits.
        ++i;
        continue;
      }
      // Skip modifier parameters such as ESC [ 1 ; 2 C up to the final byte.
      size_t end = i + 2;
      // In ESC [ 1 ; 2 C, end moves from index 2 to 5, the C; the parameters are ignored, so a
      // shifted arrow seeks like a plain one.
      while (end < pending.size() && ((pending[end] >= '0' && pending[end] <= '9') || pending[end] == ';'))
        ++end;
      if (end >= pending.size()) break;
      switch (pending[end]) {
        case 'A':
          keys.push_back(Key::kForwardLong);
          break;
        case 'B':
          keys.push_back(Key::kBackLong);
          break;
        case 'C':
          keys.push_back(Key::kForward);
          break;
        case 'D':
          keys.push_back(Key::kBack);
          break;
        default:
          break;
      }
      i = end + 1;
      continue;
    }
    switch (c) {
      case ' ':
        keys.push_back(Key::kPause);
        break;
      case '+':
      case '=':
        keys.push_back(Key::kLouder);
        break;
      case '-':
      case '_':
        keys.push_back(Key::kQuieter);
        break;
      case 'n':
      case 'N':
      case '>':
        keys.push_back(Key::kNext);
        break;
      case 'p':
      case 'P':
      case '<':
        keys.push_back(Key::kPrevious);
        break;
      case 'm':
      case 'M':
        keys.push_back(Key::kMute);
        break;
      case 'q':
      case 'Q':
        keys.push_back(Key::kQuit);
        break;
      default:
        break;
    }
    ++i;
  }
  // When the loop broke off at an unfinished sequence, i still points at its ESC, so the whole
  // sequence stays in pending.
  pending.erase(0, i);
  return keys;
}

}  // namespace player

/*
 * Sizes a plain WAVE file with one read of its start and a walk over the chunk headers found
 * there. File holds the descriptor and closes it on every way out. The walk succeeds only at a
 * data chunk that follows a matching fmt chunk; any other end returns false and leaves the
 * caller's frames unset.
 */
#include "engine/cd/wave_size.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "engine/base/bytes.h"
#include "engine/cd/disc.h"
#include "engine/regular_file.h"

namespace engine::cd {
namespace {

using base::Le16;
using base::Le32;

class File {
 public:
  explicit File(const std::string& path) : fd_(OpenRegularFile(path, &size_)) {}
  ~File() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool Read(uint64_t at, void* out, size_t bytes) const {
    return fd_ >= 0 && ::pread(fd_, out, bytes, static_cast<off_t>(at)) == static_cast<ssize_t>(bytes);
  }
  int64_t Size() const { return fd_ >= 0 ? size_ : -1; }

 private:
  // Must stay declared before fd_: members are initialized in this order, so the -1 is in place
  // before OpenRegularFile stores the size over it.
  int64_t size_ = -1;
  int fd_;
};

}  // namespace

bool PlainWaveFrames(const std::string& path, uint64_t* frames) {
  const File file(path);
  const int64_t size = file.Size();
  // The chunk headers of a plain file lie within its first few hundred bytes: one read finds them.
  uint8_t head[4096];
  const size_t held = static_cast<size_t>(size < 0 ? 0 : std::min<int64_t>(size, sizeof head));
  if (held < 12 || !file.Read(0, head, held) || std::memcmp(head, "RIFF", 4) != 0 ||
      std::memcmp(head + 8, "WAVE", 4) != 0)
    return false;
  bool plain = false;
  for (size_t at = 12; at + 8 <= held;) {
    const uint32_t bytes = Le32(head + at + 4);
    if (std::memcmp(head + at, "fmt ", 4) == 0) {
      if (bytes < 16 || at + 8 + 16 > held) return false;
      const uint8_t* fmt = head + at + 8;
      plain = Le16(fmt) == 1 && Le16(fmt + 2) == 2 && Le32(fmt + 4) == kCdRate && Le16(fmt + 12) == 4 &&
              Le16(fmt + 14) == 16;
    } else if (std::memcmp(head + at, "data", 4) == 0) {
      if (!plain) return false;
      const uint64_t inFile = static_cast<uint64_t>(size) - (at + 8);
      *frames = std::min<uint64_t>(bytes, inFile) / 4;
      return true;
    }
    // Chunks are padded to an even length: a 16-byte fmt chunk at 12 leads to 36. The 64-bit sum
    // cannot wrap on a huge length.
    const uint64_t next = at + 8 + uint64_t{bytes} + (bytes & 1);
    if (next > held) return false;  // chunks far into the file: left to a decoder
    at = static_cast<size_t>(next);
  }
  return false;
}

}  // namespace engine::cd

/*
 * Serves bytes from a memory image or a file descriptor through the same calls. Small sequential
 * reads go through a read-ahead block that is itself filled by ReadAt; large ones and positioned
 * ones use ReadAt directly. The position is kept in the object and files are read with pread, so
 * inputs that share one open file do not move each other. A memory image is neither copied nor
 * freed here and must outlive the input and its windows.
 */
#include "engine/decode/byte_input.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "engine/regular_file.h"

namespace engine::decode {

std::unique_ptr<ByteInput> ByteInput::Open(const MediaSource& source, Error* error) {
  std::unique_ptr<ByteInput> input(new ByteInput);
  if (source.memory != nullptr) {
    input->memory_ = source.memory;
    input->size_ = static_cast<int64_t>(source.size);
    return input;
  }
  int64_t size = 0;
  const int fd = OpenRegularFile(source.path, &size);
  if (fd < 0) {
    *error = Error::FileOpen;
    return nullptr;
  }
  input->fd_ = fd;
  input->size_ = size;
  return input;
}

std::unique_ptr<ByteInput> ByteInput::Window(const ByteInput& whole, int64_t start, int64_t end,
                                             Error* error) {
  std::unique_ptr<ByteInput> input(new ByteInput);
  start = std::clamp<int64_t>(start, 0, whole.size_);
  // Clamped against the clamped start, so a reversed range becomes empty: 80 to 60 of 100 bytes
  // gives [80, 80).
  end = std::clamp<int64_t>(end, start, whole.size_);
  input->size_ = end - start;
  if (whole.memory_ != nullptr) {
    input->memory_ = whole.memory_ + start;
    return input;
  }
  // A descriptor of its own lets the window and `whole` be destroyed in either order, each closing
  // its own.
  input->fd_ = ::fcntl(whole.fd_, F_DUPFD_CLOEXEC, 0);
  if (input->fd_ < 0) {
    *error = Error::FileOpen;
    return nullptr;
  }
  // Bases add up, so a window of a window still reads the right file bytes.
  input->base_ = whole.base_ + start;
  return input;
}

ByteInput::~ByteInput() {
  if (fd_ >= 0) ::close(fd_);
}

namespace {
constexpr size_t kAheadBytes = 64 * 1024;
// The first fill of a new block: an opener reads a few kilobytes of headers, and the block is dropped
// once they are read (ReleaseReadAhead).
constexpr size_t kFirstFillBytes = 16 * 1024;
}  // namespace

int64_t ByteInput::Read(void* dst, size_t bytes) {
  // The read-ahead block stays valid across a direct read, because it is matched by file position
  // and not by the last call.
  if (memory_ != nullptr || bytes >= kAheadBytes / 2) {
    const int64_t got = ReadAt(position_, dst, bytes);
    if (got > 0) position_ += got;
    return got;
  }
  auto* out = static_cast<uint8_t*>(dst);
  size_t done = 0;
  while (done < bytes) {
    // This test also covers seeks: a jump inside the block reuses it, one outside refills it, and
    // an empty block (fill 0) never matches.
    if (position_ < aheadStart_ || position_ >= aheadStart_ + static_cast<int64_t>(aheadFill_)) {
      size_t fill = kAheadBytes;
      if (!ahead_) {
        ahead_.reset(new uint8_t[kAheadBytes]);  // not cleared: only what is read is used
        fill = kFirstFillBytes;
      }
      const int64_t got = ReadAt(position_, ahead_.get(), fill);
      // Bytes already copied are returned first; the end or the error shows at the next call.
      if (got <= 0) return done > 0 ? static_cast<int64_t>(done) : got;
      aheadStart_ = position_;
      aheadFill_ = static_cast<size_t>(got);
    }
    const size_t offset = static_cast<size_t>(position_ - aheadStart_);
    const size_t n = std::min(bytes - done, aheadFill_ - offset);
    std::memcpy(out + done, ahead_.get() + offset, n);
    done += n;
    position_ += static_cast<int64_t>(n);
  }
  return static_cast<int64_t>(done);
}

bool ByteInput::Seek(int64_t position) {
  if (position < 0 || position > size_) return false;
  position_ = position;
  return true;
}

int64_t ByteInput::ReadAt(int64_t position, void* dst, size_t bytes) {
  if (position < 0) return -1;
  // An empty read (a zero-length metadata block) may come with no buffer at all.
  if (position >= size_ || bytes == 0) return 0;
  size_t left = static_cast<size_t>(size_ - position);
  if (bytes > left) bytes = left;
  if (memory_ != nullptr) {
    std::memcpy(dst, memory_ + position, bytes);
    return static_cast<int64_t>(bytes);
  }
  size_t done = 0;
  while (done < bytes) {
    // pread may return fewer bytes than asked, so the loop goes on until the request is met or the
    // file ends early.
    ssize_t got = ::pread(fd_, static_cast<uint8_t*>(dst) + done, bytes - done, base_ + position + done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return done > 0 ? static_cast<int64_t>(done) : -1;
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  return static_cast<int64_t>(done);
}

}  // namespace engine::decode

// Encoded bytes of a file or a caller's memory image behind one small reader, shared by the library
// adapters (their I/O callbacks) and the container probe. Memory is read in place; a file is read through
// its descriptor only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/decode/decoder.h"

namespace engine::decode {

class ByteInput {
 public:
  // Null with FileOpen when the file cannot be opened or is not a regular file.
  static std::unique_ptr<ByteInput> Open(const MediaSource& source, Error* error);
  // The bytes [start, end) of `whole` as an input of their own (a link of a chained Ogg file), reading
  // the same memory or file; null with FileOpen when the file's descriptor cannot be shared.
  static std::unique_ptr<ByteInput> Window(const ByteInput& whole, int64_t start, int64_t end, Error* error);
  ~ByteInput();
  ByteInput(const ByteInput&) = delete;
  ByteInput& operator=(const ByteInput&) = delete;

  // Bytes copied to `dst` from the current position (0 at the end, -1 on a read error). A file is read
  // ahead in blocks, so that a library reading frame by frame costs one system call per block; reads of
  // half a block or more (FFmpeg's, into a buffer of its own) go to the file directly.
  int64_t Read(void* dst, size_t bytes);
  // Frees the read-ahead block; the next small Read allocates and fills a new one. Openers call it once
  // the headers are read, so that a stream that is opened and not played holds no file bytes.
  void ReleaseReadAhead() {
    ahead_.reset();
    aheadFill_ = 0;
  }
  // Moves to an absolute position within [0, Size()]; false otherwise.
  bool Seek(int64_t position);
  int64_t Tell() const { return position_; }
  int64_t Size() const { return size_; }
  // Reads at `position` without moving the current position.
  int64_t ReadAt(int64_t position, void* dst, size_t bytes);
  // The `bytes` at `position` where they already lie in memory (the image, or the read-ahead block), for
  // a reader of a few bytes at a time that needs no copy; null otherwise, and past the end.
  const uint8_t* Peek(int64_t position, size_t bytes) const {
    if (position < 0 || position > size_ - static_cast<int64_t>(bytes)) return nullptr;
    if (memory_ != nullptr) return memory_ + position;
    if (aheadFill_ == 0 || bytes > aheadFill_ || position < aheadStart_ ||
        position - aheadStart_ > static_cast<int64_t>(aheadFill_ - bytes))
      return nullptr;
    return ahead_.get() + (position - aheadStart_);
  }
  // The image of a memory source, null for a file.
  const uint8_t* Memory() const { return memory_; }
  // Hides the bytes from `size` on (damaged trailing data that a library should not see).
  void Limit(int64_t size) {
    if (size >= 0 && size < size_) size_ = size;
    aheadFill_ = 0;
  }

 private:
  ByteInput() = default;
  const uint8_t* memory_ = nullptr;
  int fd_ = -1;
  int64_t base_ = 0;  // file offset of byte 0
  int64_t size_ = 0;
  int64_t position_ = 0;
  // kAheadBytes once a small read needs it, holding file bytes [aheadStart_, aheadStart_ + aheadFill_)
  std::unique_ptr<uint8_t[]> ahead_;
  int64_t aheadStart_ = 0;
  size_t aheadFill_ = 0;
};

}  // namespace engine::decode

/*
 * Serves byte ranges of a disc image by walking its extents in disc order, writing zeros for
 * silence and reading the rest from the image's files. Read splits a request at extent borders,
 * ReadFile checks the file's bounds and reads raw files itself, and ReadWave takes WAVE files
 * through a decoder. Descriptors and decoders are opened at first use and kept in one slot per
 * file until the object is destroyed. The slots change without a lock, so one object serves one
 * reader at a time.
 */
#include "engine/cd/image_audio.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/regular_file.h"

namespace engine::cd {
namespace {

// Each 16-bit word's two bytes swapped, sixteen bytes at a time where the processor allows.
void SwapWordBytes(uint8_t* bytes, size_t count) {
  size_t i = 0;
#if defined(__SSE2__)
  // The shifts swap the bytes within each 16-bit lane, 0x1234 becoming 0x3412; the loop after this
  // one takes the remainder and leaves an odd last byte alone.
  for (; i + 16 <= count; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes + i),
                     _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8)));
  }
#endif
  for (; i + 1 < count; i += 2) std::swap(bytes[i], bytes[i + 1]);
}

}  // namespace

ImageAudio::ImageAudio(std::shared_ptr<const DiscImage> image)
    : image_(std::move(image)), open_(image_->files.size()) {}

ImageAudio::~ImageAudio() {
  for (OpenFile& f : open_)
    if (f.fd >= 0) ::close(f.fd);
}

bool ImageAudio::Read(uint64_t offset, size_t bytes, uint8_t* out) {
  const std::vector<ImageExtent>& extents = image_->extents;
  while (bytes > 0) {
    const uint64_t sector = offset / kSectorBytes;
    // Finds the first extent that starts after the sector, so the one before it is the candidate:
    // with starts 0, 150 and 1000, sector 150 gets the second.
    auto it = std::upper_bound(extents.begin(), extents.end(), sector,
                               [](uint64_t s, const ImageExtent& e) { return s < e.start; });
    if (it == extents.begin()) return false;
    const ImageExtent& e = *(it - 1);
    const uint64_t extentEnd = (static_cast<uint64_t>(e.start) + e.sectors) * kSectorBytes;
    if (offset >= extentEnd) return false;  // past the lead-out
    const size_t take = static_cast<size_t>(std::min<uint64_t>(bytes, extentEnd - offset));
    if (e.file < 0) {
      std::memset(out, 0, take);
    } else {
      // For an extent at disc sector 150 with fileSector 0, disc byte 353000 lies 200 bytes past
      // 352800 and so maps to file byte 200.
      const uint64_t fileByte = e.fileSector * kSectorBytes + (offset - uint64_t{e.start} * kSectorBytes);
      if (!ReadFile(e.file, fileByte, take, out)) return false;
    }
    offset += take;
    out += take;
    bytes -= take;
  }
  return true;
}

bool ImageAudio::ReadFile(int32_t file, uint64_t fileByte, size_t bytes, uint8_t* out) {
  const ImageFile& f = image_->files[file];
  if (fileByte + bytes > f.sectors * kSectorBytes) return false;
  if (f.kind == ImageFile::Kind::Wave) return ReadWave(file, fileByte, bytes, out);
  OpenFile& o = open_[file];
  if (o.fd < 0) {
    o.fd = OpenRegularFile(f.path);
    if (o.fd < 0) return false;
  }
  size_t done = 0;
  while (done < bytes) {
    // pread may return less than asked, so the loop goes on from `done`; the position is passed
    // in, not kept by the descriptor.
    const ssize_t got = ::pread(o.fd, out + done, bytes - done, static_cast<off_t>(fileByte + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;  // the file shrank or cannot be read
    done += static_cast<size_t>(got);
  }
  if (f.kind == ImageFile::Kind::Motorola) SwapWordBytes(out, bytes);
  return true;
}

bool ImageAudio::ReadWave(int32_t file, uint64_t fileByte, size_t bytes, uint8_t* out) {
  OpenFile& o = open_[file];
  if (!o.wave) {
    MediaSource source;
    source.path = image_->files[file].path;
    OpenResult opened = OpenDecoder(source, CodecSet{});
    // The layout was made from the file's headers; a decoder that disagrees leaves the track short.
    if (!opened.decoder) return false;
    const AudioFormat& format = opened.decoder->Format();
    if (format.rate != kCdRate || format.channels != 2 ||
        format.frames < image_->files[file].sectors * kSectorFrames)
      return false;
    o.wave = std::move(opened.decoder);
    o.waveFrame = 0;
  }
  // Reads are whole frames: the track decoder asks for 4-byte aligned spans.
  uint64_t frame = fileByte / 4;
  size_t frames = bytes / 4;
  // A read that follows on from the last needs no seek. waveFrame advances with each partial read
  // below, so it still counts the frames delivered when a later one fails.
  if (frame != o.waveFrame) {
    if (!o.wave->Seek(frame)) return false;
    o.waveFrame = frame;
  }
  // The decoder's 16-bit read: a 16-bit file's samples as stored, straight into `out`.
  auto* samples = reinterpret_cast<int16_t*>(out);
  while (frames > 0) {
    const size_t got = o.wave->ReadPcm16(samples, frames);
    if (got == 0) return false;
    if constexpr (std::endian::native == std::endian::big) SwapWordBytes(out, got * 4);
    samples += got * 2;
    out += got * 4;
    frames -= got;
    o.waveFrame += got;
  }
  return true;
}

}  // namespace engine::cd

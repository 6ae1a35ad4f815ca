/*
 * Plays the links of a chained Ogg file as one song. OpenChainedOgg opens each link through its
 * own window of the file and converts those that differ to the first link's rate and channels, so
 * one format holds throughout. ChainedDecoder then lays the links end to end, passing reads from
 * one to the next and mapping a seek to a link and a frame within it. If the first link cannot be
 * opened, the whole open fails; a later one that cannot be opened ends the song before it.
 */
#include "engine/decode/chained_decoder.h"

#include <algorithm>
#include <type_traits>

#include "engine/decode/converted_decoder.h"
#include "engine/decode/library_backends.h"

namespace engine::decode {
namespace {

class ChainedDecoder final : public Decoder {
 public:
  ChainedDecoder(std::unique_ptr<ByteInput> input, std::vector<std::unique_ptr<Decoder>> links)
      : input_(std::move(input)), links_(std::move(links)) {
    format_ = links_.front()->Format();
    // Reused as a running sum: links of 1000, 500 and 200 frames start at 0, 1000 and 1500, and
    // the total is 1700.
    format_.frames = 0;
    for (const auto& link : links_) {
      starts_.push_back(format_.frames);
      format_.frames += link->Format().frames;
    }
    if (format_.frames > 0) {
      // The average over the whole file: 1,000,000 bytes lasting 2,205,000 frames at 44100 Hz (50
      // s) give 160,000 bits per second.
      format_.bitrate = static_cast<uint32_t>(std::min<uint64_t>(
          UINT32_MAX, static_cast<uint64_t>(input_->Size()) * 8 * format_.rate / format_.frames));
    }
  }

  const AudioFormat& Format() const override { return format_; }
  const TagSet& Tags() const override { return links_.front()->Tags(); }

  size_t Read(float* out, size_t frames) override { return ReadAs(out, frames); }
  // Each link's own 16-bit read, which is its float read converted.
  size_t ReadPcm16(int16_t* out, size_t frames) override { return ReadAs(out, frames); }

  bool Seek(uint64_t frame) override {
    // With starts 0, 1000 and 1500, frame 1200 falls in the second link, at its frame 200. The
    // total length itself is a valid target.
    if (frame > format_.frames) return false;
    // The last link whose start is at or before the frame: the end of the song is the end of the last.
    const size_t link =
        static_cast<size_t>(std::upper_bound(starts_.begin(), starts_.end(), frame) - starts_.begin() - 1);
    current_ = link;
    return links_[link]->Seek(frame - starts_[link]);
  }

 private:
  template <typename Sample>
  size_t ReadAs(Sample* out, size_t frames) {
    size_t done = 0;
    // `current_` equal to the number of links means the song is over; a Seek brings it back.
    while (done < frames && current_ < links_.size()) {
      Sample* to = out + done * format_.channels;
      size_t n = 0;
      if constexpr (std::is_same_v<Sample, float>) {
        n = links_[current_]->Read(to, frames - done);
      } else {
        n = links_[current_]->ReadPcm16(to, frames - done);
      }
      done += n;
      // A short read is no end: the same link is asked again until it gives 0 frames.
      if (n > 0) continue;
      // The next link plays from its start, wherever an earlier seek left it.
      if (++current_ < links_.size() && !links_[current_]->Seek(0)) current_ = links_.size();
    }
    return done;
  }

  std::unique_ptr<ByteInput> input_;  // the whole file, for the links' windows onto it
  std::vector<std::unique_ptr<Decoder>> links_;
  std::vector<uint64_t> starts_;  // each link's first frame in the song
  AudioFormat format_;
  size_t current_ = 0;
};

}  // namespace

OpenResult OpenChainedOgg(std::unique_ptr<ByteInput> input, const std::vector<OggLink>& links,
                          const CodecSet& enabled, const TagSet& fallback) {
  std::vector<std::unique_ptr<Decoder>> decoders;
  OpenResult result;
  for (const OggLink& link : links) {
    std::unique_ptr<ByteInput> window = ByteInput::Window(*input, link.start, link.end, &result.error);
    if (!window) break;
    const Probe probe = ProbeContainer(*window);
    if (probe.container != Container::Ogg || !probe.complete || !probe.knownCodec ||
        (probe.codec == Codec::Flac && !enabled.flac)) {
      // Errors count only while no link is open; after that the loop just stops and keeps the
      // links it has.
      if (decoders.empty()) result.error = probe.knownCodec ? Error::Format : Error::Codec;
      break;
    }
    // Only the first link gets the fallback tags, because Tags() reports that link's tags alone.
    OpenResult opened = OpenOggStream(std::move(window), probe.codec, decoders.empty() ? fallback : TagSet{});
    if (!opened.decoder) {
      if (decoders.empty()) result.error = opened.error;
      break;
    }
    if (!decoders.empty()) {
      const AudioFormat& first = decoders.front()->Format();
      const AudioFormat& own = opened.decoder->Format();
      if (own.rate != first.rate || own.channels != first.channels) {
        opened.decoder = ConvertDecoder(std::move(opened.decoder), first.rate, first.channels);
        if (!opened.decoder) break;
      }
    }
    decoders.push_back(std::move(opened.decoder));
  }
  if (decoders.empty()) {
    // Covers an empty list of links, which would otherwise return no decoder and no error.
    if (result.error == Error::Ok) result.error = Error::Format;
    return result;
  }
  // Clears the error that a failed window of a later link may have left.
  result.error = Error::Ok;
  result.decoder = std::make_unique<ChainedDecoder>(std::move(input), std::move(decoders));
  return result;
}

}  // namespace engine::decode

#include "engine/decode/ffmpeg_length.h"

#include <algorithm>

namespace engine::decode {

int64_t AsfPlayableFrames(const AVCodecParameters& par, int64_t headerFrames, int64_t bytesLeft) {
  // ASF keeps the play duration in milliseconds, rounded up, and it counts the decoder's priming frame,
  // which WMA 1/2 decoders swallow. Take off that frame and the rounding (2 ms), and trim the decoded
  // stream to the result: the length then matches what Read delivers, and what goes is the encoder
  // padding at the very end of the last frame.
  const bool wma12 = par.codec_id == AV_CODEC_ID_WMAV1 || par.codec_id == AV_CODEC_ID_WMAV2;
  const int64_t priming = wma12 ? (par.sample_rate <= 16000   ? 512
                                   : par.sample_rate <= 22050 ? 1024
                                                              : 2048)
                                : 0;
  const int64_t rounding = (int64_t{2} * par.sample_rate + 999) / 1000;
  if (headerFrames > priming + rounding) return headerFrames - (priming + rounding);
  if (headerFrames < 0 && par.bit_rate > 0) {
    return av_rescale(std::max<int64_t>(0, bytesLeft), int64_t{8} * par.sample_rate, par.bit_rate);
  }
  return headerFrames;
}

int64_t OpusFrames(const AVCodecParameters& par, int64_t headerFrames) {
  if (headerFrames < 0) return -1;
  return std::max<int64_t>(0, headerFrames - std::max(0, par.initial_padding));
}

bool SwallowsFirstPacket(AVCodecID codec) {
  return codec == AV_CODEC_ID_VORBIS || codec == AV_CODEC_ID_WMAV1 || codec == AV_CODEC_ID_WMAV2;
}

int64_t PlausibleFrames(int64_t frames, int64_t bytes, uint32_t rate, uint32_t bitrate) {
  // Below what any codec the engine opens spends on a second of silence (Vorbis: a byte per packet of up
  // to 4096 frames, and the page headers).
  constexpr double kLowestBitrate = 64.0;
  const double bits = static_cast<double>(std::max<int64_t>(bytes, 0)) * 8.0;
  const double most = bits / kLowestBitrate * rate;
  if (frames <= 0 || static_cast<double>(frames) <= most) return frames;
  if (bitrate == 0) return static_cast<int64_t>(most);
  return static_cast<int64_t>(bits / bitrate * rate);
}

int64_t VorbisFrames(const AVStream& stream, int64_t origin, int64_t songStart) {
  // The last page's granule (read from the end of the source by the demuxer) counts from the stream
  // origin, and the demuxer's start time misses the priming when the first page's granule is ahead of
  // its packets.
  if (stream.duration == AV_NOPTS_VALUE || stream.duration <= 0) return -1;
  const int64_t lastGranule = origin + stream.duration;
  return std::max<int64_t>(0, av_rescale_q(lastGranule - songStart, stream.time_base,
                                           AVRational{1, stream.codecpar->sample_rate}));
}

}  // namespace engine::decode

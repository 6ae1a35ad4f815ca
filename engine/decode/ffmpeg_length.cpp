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

bool SwallowsFirstPacket(AVCodecID codec) { return codec == AV_CODEC_ID_WMAV1 || codec == AV_CODEC_ID_WMAV2; }

}  // namespace engine::decode

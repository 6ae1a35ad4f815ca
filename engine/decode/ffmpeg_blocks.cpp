#include "engine/decode/ffmpeg_blocks.h"

extern "C" {
#include <libavcodec/codec_desc.h>
}

namespace engine::decode {
namespace {

// The ADPCM variants whose every block starts from a header that sets the whole decoder state. Others
// (Yamaha, G.726, the raw 4-bit IMA streams) run their predictor on across blocks.
bool BlocksCarryTheirState(AVCodecID codec) {
  switch (codec) {
    case AV_CODEC_ID_ADPCM_MS:
    case AV_CODEC_ID_ADPCM_IMA_WAV:
    case AV_CODEC_ID_ADPCM_IMA_QT:
    case AV_CODEC_ID_ADPCM_IMA_DK3:
    case AV_CODEC_ID_ADPCM_IMA_DK4:
      return true;
    default:
      break;
  }
  const AVCodecDescriptor* descriptor = avcodec_descriptor_get(codec);
  return descriptor != nullptr && (descriptor->props & AV_CODEC_PROP_INTRA_ONLY) != 0;
}

}  // namespace

int64_t SelfContainedBlockFrames(const AVCodecParameters& par) {
  if (par.block_align <= 0 || !BlocksCarryTheirState(par.codec_id)) return 0;
  // The library only reads the parameters; its declaration predates const.
  const int frames = av_get_audio_frame_duration2(const_cast<AVCodecParameters*>(&par), par.block_align);
  return frames > 0 ? frames : 0;
}

bool FlushBeforeEachBlock(AVCodecID codec) { return codec == AV_CODEC_ID_ADPCM_IMA_QT; }

}  // namespace engine::decode

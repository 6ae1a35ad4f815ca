#include "engine/decode/ffmpeg_blocks.h"

extern "C" {
#include <libavcodec/codec_desc.h>
}

#include <algorithm>

namespace engine::decode {
namespace {

// The ADPCM variants whose every block starts, in libavcodec's decoder, from a header that sets the whole
// decoder state. Others run their predictor on across blocks: Yamaha and G.726 have no headers, and
// libavcodec's ima4 decoder keeps its own predictor over a header that comes close to it.
bool BlocksCarryTheirState(AVCodecID codec) {
  switch (codec) {
    case AV_CODEC_ID_ADPCM_MS:
    case AV_CODEC_ID_ADPCM_IMA_WAV:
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

bool OwnAdpcmLayout(const AVCodecParameters& par, AdpcmLayout* layout) {
  switch (par.codec_id) {
    case AV_CODEC_ID_ADPCM_MS:
      layout->codec = AdpcmCodec::Ms;
      break;
    case AV_CODEC_ID_ADPCM_IMA_WAV:
      if (par.bits_per_coded_sample != 4) return false;
      layout->codec = AdpcmCodec::ImaWav;
      break;
    case AV_CODEC_ID_ADPCM_IMA_QT:
      layout->codec = AdpcmCodec::ImaQt;
      break;
    default:
      return false;
  }
  if (par.block_align <= 0 || par.ch_layout.nb_channels <= 0) return false;
  layout->blockAlign = static_cast<uint32_t>(par.block_align);
  layout->coefficients.clear();
  if (layout->codec == AdpcmCodec::Ms) {
    // The format chunk's extra bytes: the frames per block, the number of predictor pairs, the pairs.
    const uint8_t* extra = par.extradata;
    const size_t size = par.extradata != nullptr ? static_cast<size_t>(par.extradata_size) : 0;
    const size_t pairs = size >= 4 ? std::min<size_t>(extra[2] | extra[3] << 8, (size - 4) / 4) : 0;
    for (size_t i = 0; i < pairs; ++i) {
      const uint8_t* pair = extra + 4 + 4 * i;
      layout->coefficients.push_back(
          {static_cast<int16_t>(pair[0] | pair[1] << 8), static_cast<int16_t>(pair[2] | pair[3] << 8)});
    }
    if (layout->coefficients.empty())
      layout->coefficients = {{256, 0}, {512, -256}, {0, 0}, {192, 64}, {240, 0}, {460, -208}, {392, -232}};
  }
  return AdpcmBlockFrames(*layout, static_cast<uint32_t>(par.ch_layout.nb_channels)) > 0;
}

}  // namespace engine::decode

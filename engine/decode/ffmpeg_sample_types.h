// libav sample formats and PCM codecs as the engine's SampleType.
#pragma once

extern "C" {
#include <libavcodec/codec_id.h>
#include <libavutil/samplefmt.h>
}

#include "engine/decode/sample_convert.h"

namespace engine::decode {

// A decoded frame's sample format; false for formats no decoder of ours produces.
inline bool ToSampleType(AVSampleFormat format, SampleType* type, bool* planar) {
  *planar = av_sample_fmt_is_planar(format) != 0;
  // Packed and planar variants share a case, the layout having gone to `planar` already:
  // AV_SAMPLE_FMT_FLTP arrives as AV_SAMPLE_FMT_FLT and gives F32 with planar true.
  switch (av_get_packed_sample_fmt(format)) {
    case AV_SAMPLE_FMT_U8:
      *type = SampleType::U8;
      return true;
    case AV_SAMPLE_FMT_S16:
      *type = SampleType::S16;
      return true;
    // libav has no 24-bit sample format, so S24 does not occur here; decoders of 24-bit audio
    // deliver it in 32-bit samples.
    case AV_SAMPLE_FMT_S32:
      *type = SampleType::S32;
      return true;
    case AV_SAMPLE_FMT_FLT:
      *type = SampleType::F32;
      return true;
    case AV_SAMPLE_FMT_DBL:
      *type = SampleType::F64;
      return true;
    // `planar` is written even on this path, while `type` keeps the caller's value.
    default:
      return false;
  }
}

// PCM codecs whose packed bytes map straight onto a SampleType.
inline bool RawPcmType(AVCodecID id, SampleType* type) {
  // The codec id carries the byte order: little-endian ids map to the plain types, big-endian ones
  // to those ending in Be.
  switch (id) {
    case AV_CODEC_ID_PCM_U8:
      *type = SampleType::U8;
      return true;
    case AV_CODEC_ID_PCM_S16LE:
      *type = SampleType::S16;
      return true;
    case AV_CODEC_ID_PCM_S24LE:
      *type = SampleType::S24;
      return true;
    case AV_CODEC_ID_PCM_S32LE:
      *type = SampleType::S32;
      return true;
    case AV_CODEC_ID_PCM_F32LE:
      *type = SampleType::F32;
      return true;
    case AV_CODEC_ID_PCM_F64LE:
      *type = SampleType::F64;
      return true;
    // A single byte has no byte order, so S8 needs no Be twin.
    case AV_CODEC_ID_PCM_S8:
      *type = SampleType::S8;
      return true;
    case AV_CODEC_ID_PCM_S16BE:
      *type = SampleType::S16Be;
      return true;
    case AV_CODEC_ID_PCM_S24BE:
      *type = SampleType::S24Be;
      return true;
    case AV_CODEC_ID_PCM_S32BE:
      *type = SampleType::S32Be;
      return true;
    case AV_CODEC_ID_PCM_F32BE:
      *type = SampleType::F32Be;
      return true;
    case AV_CODEC_ID_PCM_F64BE:
      *type = SampleType::F64Be;
      return true;
    // Companded codecs such as A-law end up here too, as their bytes are not linear samples;
    // `type` is left untouched.
    default:
      return false;
  }
}

}  // namespace engine::decode

// Seek latency: the time from BASS_ChannelSetPosition to the first new block of samples (256 frames, a
// mixing block) read from a decode-only stream, against a bare library seek plus decode of the same
// block (libsndfile, from memory on both sides), for every format both can read; WMA, which libsndfile
// cannot read, against libavformat and libavcodec alone seeking the same file. Positions follow one
// pseudo-random sequence on both sides; opening is outside the timing. Decode-only
// streams take the output's pacing out of the measure, which would otherwise be the mixer's block period, not
// the seek.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <cstdint>
#include <string>
#include <vector>

#include "audio_library.h"
#include "bench/fixture_bytes.h"
#include "bench/ratio_reporter.h"
#include "bench/sndfile_song.h"
#include "bench/songs.h"

namespace {

constexpr uint32_t kBlockFrames = 256;

// `anchor` is the song libsndfile reads: the channel count, which both sides decode to, comes from it.
void EngineSeek(benchmark::State& state, const char* file, const char* anchor) {
  const std::vector<uint8_t>& bytes = bench::Bytes(file);
  bench::SndfileSong layout(anchor, true);
  const uint32_t stream = BASS_StreamCreateFile(1, bytes.data(), 0, bytes.size(), BASS_STREAM_DECODE);
  if (stream == 0 || !layout.Open()) {
    state.SkipWithError("open failed");
    return;
  }
  const auto channels = static_cast<uint32_t>(layout.Info().channels);
  const uint64_t frameBytes = uint64_t{channels} * 2;
  bench::SeekPositions positions(BASS_ChannelGetLength(stream, BASS_POS_BYTE) / frameBytes, kBlockFrames);
  std::vector<int16_t> block(kBlockFrames * channels);
  for (auto _ : state) {
    if (!BASS_ChannelSetPosition(stream, positions.Next() * frameBytes, BASS_POS_BYTE)) {
      state.SkipWithError("seek failed");
      break;
    }
    BASS_ChannelGetData(stream, block.data(), static_cast<uint32_t>(block.size() * sizeof(int16_t)));
    benchmark::DoNotOptimize(block.data());
  }
  BASS_StreamFree(stream);
}

// FFmpeg's libraries alone: a seek to the target's timestamp, a flush, and decoding up to the frame that
// holds the target. Inexact (the decoder's state after a flush is what it was before), and the floor of
// what the engine's exact seek through them can cost.
void AvcodecSeek(benchmark::State& state, const char* file) {
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, bench::FixturePath(file).c_str(), nullptr, nullptr) < 0 ||
      avformat_find_stream_info(format, nullptr) < 0) {
    state.SkipWithError("libavformat open failed");
    if (format != nullptr) avformat_close_input(&format);
    return;
  }
  const AVStream* stream = format->streams[0];
  const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
  AVCodecContext* context = avcodec_alloc_context3(codec);
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  const AVRational samples{1, stream->codecpar->sample_rate};
  if (avcodec_parameters_to_context(context, stream->codecpar) < 0 ||
      avcodec_open2(context, codec, nullptr) < 0) {
    state.SkipWithError("libavcodec open failed");
  } else {
    bench::SeekPositions positions(
        static_cast<uint64_t>(av_rescale_q(stream->duration, stream->time_base, samples)), kBlockFrames);
    for (auto _ : state) {
      const int64_t ts = av_rescale_q(static_cast<int64_t>(positions.Next()), samples, stream->time_base);
      avformat_seek_file(format, 0, INT64_MIN, ts, ts, 0);
      avcodec_flush_buffers(context);
      bool reached = false;
      while (!reached && av_read_frame(format, packet) >= 0) {
        if (avcodec_send_packet(context, packet) >= 0) {
          while (avcodec_receive_frame(context, frame) == 0) {
            const int64_t length = av_rescale_q(frame->nb_samples, samples, stream->time_base);
            reached = reached || (frame->pts != AV_NOPTS_VALUE && frame->pts + length > ts);
            benchmark::DoNotOptimize(frame->extended_data[0]);
          }
        }
        av_packet_unref(packet);
      }
    }
  }
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&context);
  avformat_close_input(&format);
}

}  // namespace

int main(int argc, char** argv) {
  if (!BASS_Init(0, 44100, 0, nullptr, nullptr) || !BASS_PluginLoad("bassflac.dll", 0) ||
      !BASS_PluginLoad("basswma.dll", 0))
    return 1;
  struct Format {
    const char* name;
    const char* file;
    double limit;
    const char* layout = nullptr;  // WMA: a song of the same channels for the engine's side, whose
                                   // anchor is libavcodec seeking `file`
  };
  // The limits hold today's cost with room for noise; what sets it apart from the anchor:
  // - PCM: a fixed cost per call (the C layer, the stream's seek and its conversion to 16 bits) of a
  //   few microseconds, against a bare memcpy;
  // - MP3: exactness. libmpg123 is opened afresh and decodes 12 to 19 frames before the target, where
  //   the anchor decodes from one frame back and differs from a straight decode;
  // - Vorbis: the demuxer's page search and the decode up to a page whose timestamps agree;
  // - Opus: half a second decoded before the target, where the anchor decodes 80 ms;
  // - ADPCM: the call's fixed cost around a block decoded in place, as the anchor does;
  // - WMA: a new decoder at every seek (0.1 ms) and a frame or more decoded before the target, where the
  //   anchor flushes the decoder it has and is not exact.
  const Format formats[] = {
      {"wav", "demo.wav", 400.0},
      {"aiff", "seek44.aiff", 100.0},
      {"flac", "demo.flac", 3.0},
      {"mp3", "demo.mp3", 6.0},
      {"mp3-noxing", "long_noxing.mp3", 6.0},
      {"vorbis", "demo.ogg", 11.0},
      {"opus", "seek48.opus", 2.5},
      {"ms-adpcm", "seek44_msadpcm.wav", 3.0},
      {"ima-adpcm", "seek44_ima.wav", 3.0},
      {"ima4", "seek44_ima4.aifc", 3.0},
      {"wma2-48k", "seek48_wmav2.wma", 10.0, "seek48.wav"},
      {"wma1-48k", "seek48_wmav1.wma", 10.0, "seek48.wav"},
      {"wma2-44k", "seek44.wma", 10.0, "seek44.wav"},
      {"wma2-44k-32k", "seek44_wmav2_32k.wma", 10.0, "seek44.wav"},
  };
  std::vector<bench::Comparison> comparisons;
  for (const Format& f : formats) {
    const std::string base = std::string("SeekLatency/") + f.name;
    bench::Setup(benchmark::RegisterBenchmark((base + "/engine").c_str(), EngineSeek, f.file,
                                              f.layout != nullptr ? f.layout : f.file),
                 benchmark::kMicrosecond, 10);
    if (f.layout != nullptr) {
      bench::Setup(benchmark::RegisterBenchmark((base + "/libavcodec").c_str(), AvcodecSeek, f.file),
                   benchmark::kMicrosecond, 10);
      comparisons.push_back({base + "/engine", {base + "/libavcodec"}, f.limit});
      continue;
    }
    bench::Setup(benchmark::RegisterBenchmark((base + "/libsndfile").c_str(), bench::SndfileSeek<int16_t>,
                                              f.file, true, kBlockFrames),
                 benchmark::kMicrosecond, 10);
    comparisons.push_back({base + "/engine", {base + "/libsndfile"}, f.limit});
  }
  const int status = bench::RunAndCompare(argc, argv, "bench_seek_latency", std::move(comparisons));
  BASS_Free();
  return status;
}

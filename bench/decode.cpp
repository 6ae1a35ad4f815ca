// Decoding CPU per format: the engine's decoder (open + decode of a whole 24 s song from memory to
// interleaved float) against bare loops of the same libraries on the same bytes: libmpg123 for MP3,
// libavformat + libavcodec (native sample format, no conversion) for the others.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}
#include <mpg123.h>

#include <cstring>

#include "bench/decode_bench_util.h"
#include "engine/decode/decoder.h"

namespace {

using decode_bench::Bytes;

struct Memory {
  const std::vector<uint8_t>* bytes;
  int64_t position = 0;
};

void EngineDecode(benchmark::State& state, const char* file) {
  const std::vector<uint8_t>& bytes = Bytes(file);
  engine::MediaSource source;
  source.memory = bytes.data();
  source.size = bytes.size();
  std::vector<float> buffer(4096 * 2);
  uint64_t frames = 0;
  for (auto _ : state) {
    engine::OpenResult opened = engine::OpenDecoder(source, engine::CodecSet{true, true});
    if (!opened.decoder) {
      state.SkipWithError("open failed");
      return;
    }
    frames = 0;
    while (const size_t n = opened.decoder->Read(buffer.data(), 4096)) frames += n;
    benchmark::DoNotOptimize(buffer.data());
  }
  state.counters["frames"] = static_cast<double>(frames);
}

// --- libmpg123: frames decoded into its own buffer, no copy.
ssize_t Mpg123Read(void* handle, void* dst, size_t n) {
  auto* m = static_cast<Memory*>(handle);
  const size_t left = m->bytes->size() - static_cast<size_t>(m->position);
  n = std::min(n, left);
  std::memcpy(dst, m->bytes->data() + m->position, n);
  m->position += static_cast<int64_t>(n);
  return static_cast<ssize_t>(n);
}

off_t Mpg123Seek(void* handle, off_t offset, int whence) {
  auto* m = static_cast<Memory*>(handle);
  const int64_t base = whence == SEEK_SET   ? 0
                       : whence == SEEK_CUR ? m->position
                                            : static_cast<int64_t>(m->bytes->size());
  m->position = base + offset;
  return static_cast<off_t>(m->position);
}

void Mpg123Bare(benchmark::State& state, const char* file, int encoding) {
  mpg123_init();
  Memory memory{&Bytes(file)};
  uint64_t bytes_out = 0;
  for (auto _ : state) {
    mpg123_handle* handle = mpg123_new(nullptr, nullptr);
    mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_GAPLESS, 0.0);
    mpg123_format_none(handle);
    mpg123_format(handle, 44100, MPG123_STEREO, encoding);
    memory.position = 0;
    mpg123_replace_reader_handle(handle, Mpg123Read, Mpg123Seek, nullptr);
    mpg123_open_handle(handle, &memory);
    bytes_out = 0;
    off_t number = 0;
    unsigned char* audio = nullptr;
    size_t bytes = 0;
    for (;;) {
      const int status = mpg123_decode_frame(handle, &number, &audio, &bytes);
      if (status != MPG123_OK && status != MPG123_NEW_FORMAT) break;
      bytes_out += bytes;
      benchmark::DoNotOptimize(audio);
    }
    mpg123_delete(handle);
  }
  state.counters["bytes_out"] = static_cast<double>(bytes_out);
}

// --- libavformat + libavcodec: the named demuxer on custom I/O, frames in the decoder's native format.
int AvRead(void* opaque, uint8_t* dst, int n) {
  auto* m = static_cast<Memory*>(opaque);
  const int64_t left = static_cast<int64_t>(m->bytes->size()) - m->position;
  if (left <= 0) return AVERROR_EOF;
  n = static_cast<int>(std::min<int64_t>(n, left));
  std::memcpy(dst, m->bytes->data() + m->position, static_cast<size_t>(n));
  m->position += n;
  return n;
}

int64_t AvSeek(void* opaque, int64_t offset, int whence) {
  auto* m = static_cast<Memory*>(opaque);
  const int64_t size = static_cast<int64_t>(m->bytes->size());
  switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE:
      return size;
    case SEEK_SET:
      m->position = offset;
      break;
    case SEEK_CUR:
      m->position += offset;
      break;
    case SEEK_END:
      m->position = size + offset;
      break;
  }
  return m->position;
}

void FfmpegBare(benchmark::State& state, const char* file, const char* demuxer, bool planar) {
  Memory memory{&Bytes(file)};
  uint64_t samples = 0;
  for (auto _ : state) {
    memory.position = 0;
    auto* buffer = static_cast<uint8_t*>(av_malloc(32768));
    AVIOContext* io = avio_alloc_context(buffer, 32768, 0, &memory, AvRead, nullptr, AvSeek);
    AVFormatContext* format = avformat_alloc_context();
    format->pb = io;
    if (avformat_open_input(&format, nullptr, av_find_input_format(demuxer), nullptr) < 0) {
      state.SkipWithError("open failed");
      return;
    }
    AVStream* stream = format->streams[0];
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    AVCodecContext* context = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(context, stream->codecpar);
    if (planar) context->request_sample_fmt = AV_SAMPLE_FMT_S16P;  // honoured by FLAC, ignored by the others
    avcodec_open2(context, codec, nullptr);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    samples = 0;
    while (av_read_frame(format, packet) >= 0) {
      if (avcodec_send_packet(context, packet) >= 0) {
        while (avcodec_receive_frame(context, frame) >= 0) {
          samples += static_cast<uint64_t>(frame->nb_samples);
          benchmark::DoNotOptimize(frame->data[0]);
        }
      }
      av_packet_unref(packet);
    }
    avcodec_send_packet(context, nullptr);
    while (avcodec_receive_frame(context, frame) >= 0) samples += static_cast<uint64_t>(frame->nb_samples);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
    avformat_close_input(&format);
    av_freep(&io->buffer);
    avio_context_free(&io);
  }
  state.counters["frames"] = static_cast<double>(samples);
}

}  // namespace

int main(int argc, char** argv) {
  struct Format {
    const char* name;
    const char* file;
    const char* demuxer;  // null: MP3
  };
  const Format formats[] = {{"mp3", "demo.mp3", nullptr},
                            {"ogg", "demo.ogg", "ogg"},
                            {"flac", "demo.flac", "flac"},
                            {"wma", "demo.wma", "asf"},
                            {"wav", "demo.wav", "wav"}};
  std::vector<decode_bench::Comparison> comparisons;
  for (const Format& f : formats) {
    const std::string base = std::string("Decode/") + f.name;
    auto setup = [](benchmark::internal::Benchmark* b) {
      decode_bench::Setup(b, benchmark::kMillisecond, 15);
      b->MinTime(0.1);
    };
    setup(benchmark::RegisterBenchmark((base + "/engine").c_str(), EngineDecode, f.file));
    decode_bench::Comparison c{base + "/engine", {}, 1.05, false, ""};
    if (f.demuxer == nullptr) {
      setup(benchmark::RegisterBenchmark((base + "/mpg123_float").c_str(), Mpg123Bare, f.file,
                                         MPG123_ENC_FLOAT_32));
      setup(benchmark::RegisterBenchmark((base + "/mpg123_s16").c_str(), Mpg123Bare, f.file,
                                         MPG123_ENC_SIGNED_16));
      c.anchors = {base + "/mpg123_float", base + "/mpg123_s16"};
    } else {
      // Decoders that offer both layouts are measured in both; the faster is the anchor.
      setup(
          benchmark::RegisterBenchmark((base + "/libavcodec").c_str(), FfmpegBare, f.file, f.demuxer, false));
      setup(benchmark::RegisterBenchmark((base + "/libavcodec_planar").c_str(), FfmpegBare, f.file, f.demuxer,
                                         true));
      c.anchors = {base + "/libavcodec", base + "/libavcodec_planar"};
    }
    comparisons.push_back(c);
  }
  decode_bench::Initialize(argc, argv);
  decode_bench::RatioReporter reporter(std::move(comparisons));
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

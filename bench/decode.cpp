// Decoding CPU per format: the engine's decoder (open + decode of a whole 24 s song from memory to
// interleaved float) against bare loops of the libraries it is built on, on the same bytes: libmpg123 for
// MP3, libvorbisfile for Vorbis, libopusfile for Opus, libFLAC for FLAC, libavformat + libavcodec (native
// sample format, no conversion) for the others and for FLAC. Beside them, libsndfile decoding WAV and FLAC to
// float, as a caller would use it instead of the engine.
#include <FLAC/stream_decoder.h>
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}
#include <mpg123.h>
#include <opusfile.h>
#include <vorbis/vorbisfile.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "bench/fixture_bytes.h"
#include "bench/ratio_reporter.h"
#include "bench/sndfile_song.h"
#include "bench/songs.h"
#include "engine/decode/decoder.h"

namespace {

using bench::Bytes;

// A read cursor over a song in memory, handed to the C libraries as their opaque user pointer. It
// does not own the bytes, and it must outlive the library handle that holds its address. The
// callbacks move position, so each benchmark sets it back to 0 before every pass.
struct Memory {
  const std::vector<uint8_t>* bytes;
  int64_t position = 0;
  void* sink = nullptr;  // where a callback-driven decoder counts its output
};

// The two overloads let EngineDecode be written once: the type of the buffer picks Read for float
// or ReadPcm16 for 16 bits.
size_t EngineRead(engine::Decoder& decoder, float* out, size_t frames) { return decoder.Read(out, frames); }
size_t EngineRead(engine::Decoder& decoder, int16_t* out, size_t frames) {
  return decoder.ReadPcm16(out, frames);
}

// Opens the song afresh each iteration and decodes it to its end, 4096 frames a read: to interleaved float
// as a stream plays it, or to 16 bits as a decode-only caller of BASS_ChannelGetData gets it.
template <typename Sample>
void EngineDecode(benchmark::State& state, const char* file, bool memory) {
  const engine::MediaSource source = bench::SongSource(file, memory);
  // Room for 4096 frames of two channels, matching the frame count asked for in each read.
  std::vector<Sample> buffer(4096 * 2);
  uint64_t frames = 0;
  for (auto _ : state) {
    const std::unique_ptr<engine::Decoder> decoder = bench::OpenSong(state, source);
    if (!decoder) return;
    // Reset every pass, so the counter reports the length of one song and not the sum over all
    // iterations.
    frames = 0;
    while (const size_t n = EngineRead(*decoder, buffer.data(), 4096)) frames += n;
    benchmark::DoNotOptimize(buffer.data());
  }
  state.counters["frames"] = static_cast<double>(frames);
}

// --- libmpg123: frames decoded into its own buffer, no copy.
ssize_t Mpg123Read(void* handle, void* dst, size_t n) {
  auto* m = static_cast<Memory*>(handle);
  const size_t left = m->bytes->size() - static_cast<size_t>(m->position);
  // At the end of the song this clamps to 0, and a read of 0 bytes is how mpg123 learns of the end
  // of the input. The subtraction above relies on position never lying beyond the size.
  n = std::min(n, left);
  std::memcpy(dst, m->bytes->data() + m->position, n);
  m->position += static_cast<int64_t>(n);
  return static_cast<ssize_t>(n);
}

off_t Mpg123Seek(void* handle, off_t offset, int whence) {
  auto* m = static_cast<Memory*>(handle);
  // Works as lseek does, returning the new absolute position. For a 1000-byte song, SEEK_END with
  // offset -128 gives 872.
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
    // MPG123_GAPLESS drops the encoder's delay and padding where the stream declares them;
    // MPG123_QUIET keeps messages out of the benchmark's output.
    mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_GAPLESS, 0.0);
    // Clearing all formats and then allowing one forces the output to 44.1 kHz stereo in the
    // wanted encoding. Without this the library would choose from its defaults, and the float and
    // 16-bit runs would not be distinct.
    mpg123_format_none(handle);
    mpg123_format(handle, 44100, MPG123_STEREO, encoding);
    memory.position = 0;
    // The callbacks must be in place before mpg123_open_handle, which passes them the address of
    // memory. The cleanup callback is null because the cursor is a local that the library must not
    // release.
    mpg123_replace_reader_handle(handle, Mpg123Read, Mpg123Seek, nullptr);
    mpg123_open_handle(handle, &memory);
    bytes_out = 0;
    off_t number = 0;
    unsigned char* audio = nullptr;
    size_t bytes = 0;
    for (;;) {
      const int status = mpg123_decode_frame(handle, &number, &audio, &bytes);
      // MPG123_NEW_FORMAT announces the output format and is no failure, so the loop goes on. Any
      // other status, the normal end included, stops it.
      if (status != MPG123_OK && status != MPG123_NEW_FORMAT) break;
      bytes_out += bytes;
      benchmark::DoNotOptimize(audio);
    }
    mpg123_delete(handle);
  }
  // Bytes and not frames: a stereo frame is 8 bytes as float and 4 as 16 bits, so the two
  // encodings report different counts for the same song.
  state.counters["bytes_out"] = static_cast<double>(bytes_out);
}

// --- libavformat + libavcodec: the named demuxer on custom I/O, frames in the decoder's native format.
int AvRead(void* opaque, uint8_t* dst, int n) {
  auto* m = static_cast<Memory*>(opaque);
  const int64_t left = static_cast<int64_t>(m->bytes->size()) - m->position;
  // libavformat wants AVERROR_EOF at the end of the data; a return of 0 is not a valid way to say
  // it.
  if (left <= 0) return AVERROR_EOF;
  n = static_cast<int>(std::min<int64_t>(n, left));
  std::memcpy(dst, m->bytes->data() + m->position, static_cast<size_t>(n));
  m->position += n;
  return n;
}

int64_t AvSeek(void* opaque, int64_t offset, int whence) {
  auto* m = static_cast<Memory*>(opaque);
  const int64_t size = static_cast<int64_t>(m->bytes->size());
  // AVSEEK_FORCE is a flag that may be combined with whence, so it is masked off before the
  // comparison.
  switch (whence & ~AVSEEK_FORCE) {
    // A query for the total size, which must leave the position where it is.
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
    // The buffer has to come from av_malloc, because libavformat may free it and put another in
    // its place while reading.
    auto* buffer = static_cast<uint8_t*>(av_malloc(32768));
    AVIOContext* io = avio_alloc_context(buffer, 32768, 0, &memory, AvRead, nullptr, AvSeek);
    AVFormatContext* format = avformat_alloc_context();
    // Setting pb before the open makes libavformat use this I/O and leaves the release of it to
    // the caller. Naming the demuxer in the next call also spares the probing of the format.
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
      // One packet can yield no frame or several, so the decoder is drained after each packet
      // before the next is sent.
      if (avcodec_send_packet(context, packet) >= 0) {
        while (avcodec_receive_frame(context, frame) >= 0) {
          // nb_samples counts samples per channel, so the total is in frames like the engine's
          // counter.
          samples += static_cast<uint64_t>(frame->nb_samples);
          benchmark::DoNotOptimize(frame->data[0]);
        }
      }
      // av_read_frame hands over a reference to the packet's data, which has to be dropped before
      // the packet is used again.
      av_packet_unref(packet);
    }
    // A null packet switches the decoder to draining, so that frames it still holds back are given
    // out and counted.
    avcodec_send_packet(context, nullptr);
    while (avcodec_receive_frame(context, frame) >= 0) samples += static_cast<uint64_t>(frame->nb_samples);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
    // The demuxer is closed while its I/O still exists. Closing does not free a caller's I/O
    // context, so the last two lines do; they go through io->buffer because the pointer allocated
    // above may no longer be the current one.
    avformat_close_input(&format);
    av_freep(&io->buffer);
    avio_context_free(&io);
  }
  state.counters["frames"] = static_cast<double>(samples);
}

// --- libFLAC: frames decoded into its own 32-bit planar buffers, no conversion.
FLAC__StreamDecoderReadStatus FlacRead(const FLAC__StreamDecoder*, FLAC__byte out[], size_t* n, void* user) {
  auto* m = static_cast<Memory*>(user);
  const size_t left = m->bytes->size() - static_cast<size_t>(m->position);
  *n = std::min(*n, left);
  // libFLAC does not accept an empty read as a reason to continue, so running out of bytes must be
  // reported as the end of the stream.
  if (*n == 0) return FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
  std::memcpy(out, m->bytes->data() + m->position, *n);
  m->position += static_cast<int64_t>(*n);
  return FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
}

FLAC__StreamDecoderWriteStatus FlacWrite(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                         const FLAC__int32* const buffer[], void* user) {
  // Touching the first channel's plane keeps the decoded samples from counting as unused.
  // blocksize is the number of samples per channel, so the sink adds up frames.
  benchmark::DoNotOptimize(buffer[0]);
  *static_cast<uint64_t*>(static_cast<Memory*>(user)->sink) += frame->header.blocksize;
  return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

// Does nothing, but libFLAC refuses to initialise without an error callback.
void FlacError(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {}

void LibflacBare(benchmark::State& state, const char* file) {
  uint64_t frames = 0;
  // The sink points at the local counter, so clearing frames at the start of each pass also clears
  // what FlacWrite adds to.
  Memory memory{&Bytes(file), 0, &frames};
  for (auto _ : state) {
    memory.position = 0;
    frames = 0;
    FLAC__StreamDecoder* decoder = FLAC__stream_decoder_new();
    // The four null callbacks are seek, tell, length and eof. Decoding runs straight from start to
    // end, so libFLAC can do without them; the later null is for metadata.
    if (FLAC__stream_decoder_init_stream(decoder, FlacRead, nullptr, nullptr, nullptr, nullptr, FlacWrite,
                                         nullptr, FlacError,
                                         &memory) != FLAC__STREAM_DECODER_INIT_STATUS_OK ||
        !FLAC__stream_decoder_process_until_end_of_stream(decoder)) {
      state.SkipWithError("libFLAC failed");
    }
    FLAC__stream_decoder_delete(decoder);
  }
  state.counters["frames"] = static_cast<double>(frames);
}

// --- libvorbisfile: packets decoded into its own float planes, no copy.
size_t VorbisRead(void* dst, size_t size, size_t count, void* user) {
  auto* m = static_cast<Memory*>(user);
  // Follows fread: the request is size * count bytes, but the return value is in whole items. With
  // size 1, asking for 4096 when 100 bytes are left returns 100.
  const size_t n = std::min(size * count, m->bytes->size() - static_cast<size_t>(m->position));
  std::memcpy(dst, m->bytes->data() + m->position, n);
  m->position += static_cast<int64_t>(n);
  return size == 0 ? 0 : n / size;
}

int VorbisSeek(void* user, ogg_int64_t offset, int whence) {
  auto* m = static_cast<Memory*>(user);
  const int64_t size = static_cast<int64_t>(m->bytes->size());
  const int64_t at = (whence == SEEK_SET ? 0 : whence == SEEK_CUR ? m->position : size) + offset;
  // A target outside the song is refused and the position stays as it was. This keeps position
  // between 0 and the size, which the subtraction in VorbisRead depends on. Success is 0, as with
  // fseek, and not the new position.
  if (at < 0 || at > size) return -1;
  m->position = at;
  return 0;
}

// Together with VorbisSeek this makes the stream seekable for libvorbisfile, which finds the
// length by seeking to the end and asking for the position.
long VorbisTell(void* user) { return static_cast<long>(static_cast<Memory*>(user)->position); }

void VorbisfileBare(benchmark::State& state, const char* file) {
  Memory memory{&Bytes(file)};
  uint64_t frames = 0;
  for (auto _ : state) {
    memory.position = 0;
    frames = 0;
    OggVorbis_File vf;
    // The third callback, close, is null because memory belongs to this function and is used again
    // in the next pass.
    if (ov_open_callbacks(&memory, &vf, nullptr, 0, {VorbisRead, VorbisSeek, nullptr, VorbisTell}) != 0) {
      state.SkipWithError("libvorbisfile failed");
      return;
    }
    float** planes = nullptr;
    int link = 0;
    for (long n; (n = ov_read_float(&vf, &planes, 4096, &link)) != 0;) {
      // A negative count reports a gap or a damaged stretch, not the end; only 0 ends the loop. A
      // positive n is in frames, and planes points into the library's own memory.
      if (n < 0) continue;
      frames += static_cast<uint64_t>(n);
      benchmark::DoNotOptimize(planes[0]);
    }
    ov_clear(&vf);
  }
  state.counters["frames"] = static_cast<double>(frames);
}

// --- libopusfile: interleaved float straight into the caller's buffer, as its own loop gives it.
void OpusfileBare(benchmark::State& state, const char* file) {
  const std::vector<uint8_t>& bytes = Bytes(file);
  std::vector<float> buffer(4096 * 2);
  uint64_t frames = 0;
  for (auto _ : state) {
    frames = 0;
    int error = 0;
    OggOpusFile* of = op_open_memory(bytes.data(), bytes.size(), &error);
    if (of == nullptr) {
      state.SkipWithError("libopusfile failed");
      return;
    }
    // The size passed is the number of floats over all channels, 8192 here, while the result is in
    // frames per channel. Adding n without multiplying therefore gives a count comparable with the
    // engine's.
    for (int n; (n = op_read_float(of, buffer.data(), static_cast<int>(buffer.size()), nullptr)) != 0;) {
      if (n < 0) continue;
      frames += static_cast<uint64_t>(n);
      benchmark::DoNotOptimize(buffer.data());
    }
    op_free(of);
  }
  state.counters["frames"] = static_cast<double>(frames);
}

// --- libsndfile: the whole song, as the engine decodes it, from memory or its file: to interleaved float,
// or to 16 bits as the anchor of the engine's decode-only read.
template <typename Sample>
void Sndfile(benchmark::State& state, const char* file, bool memory) {
  bench::SndfileSong song(file, memory);
  std::vector<Sample> buffer(4096 * 2);
  uint64_t frames = 0;
  for (auto _ : state) {
    // Opened and closed in every pass, as the engine's decoder is, so the cost of opening is on
    // both sides and each pass reads from the beginning.
    if (!song.Open()) {
      state.SkipWithError("libsndfile open failed");
      return;
    }
    frames = 0;
    while (const sf_count_t n = bench::SndfileRead(song.File(), buffer.data(), 4096))
      frames += static_cast<uint64_t>(n);
    benchmark::DoNotOptimize(buffer.data());
    song.Close();
  }
  state.counters["frames"] = static_cast<double>(frames);
}

}  // namespace

int main(int argc, char** argv) {
  // One row per format. The name selects the Vorbis and Opus loops; any other row without a
  // demuxer goes to mpg123, so a new format that is not MP3 needs a demuxer or a branch of its
  // own.
  struct Format {
    const char* name;
    const char* file;
    const char* demuxer;   // null: not compared with libavcodec
    double sndfile_limit;  // 0: not compared with libsndfile
  };
  const Format formats[] = {{"mp3", "demo.mp3", nullptr, 0},   {"ogg", "demo.ogg", nullptr, 0},
                            {"opus", "demo.opus", nullptr, 0}, {"flac", "demo.flac", "flac", 1.05},
                            {"wma", "demo.wma", "asf", 0},     {"wav", "demo.wav", "wav", 1.2}};
  std::vector<bench::Comparison> comparisons;
  for (const Format& f : formats) {
    const std::string base = std::string("Decode/") + f.name;
    // Fifteen repetitions of at least 0.1 s each, shared by all benchmarks in this file so that
    // engine and anchor are measured alike.
    auto setup = [](benchmark::internal::Benchmark* b) {
      bench::Setup(b, benchmark::kMillisecond, 15);
      b->MinTime(0.1);
    };
    setup(benchmark::RegisterBenchmark((base + "/engine").c_str(), EngineDecode<float>, f.file, true));
    // Starts without anchors. The branches below fill them in, and the entry is added to the list
    // only once they are complete.
    bench::Comparison c{base + "/engine", {}, 1.05, base + "/engine vs fastest bare loop"};
    const std::string name = f.name;
    if (name == "ogg" || name == "opus") {
      const bool vorbis = name == "ogg";
      const std::string bare = base + (vorbis ? "/libvorbisfile" : "/libopusfile");
      // Both bare loops have the same signature, so the choice is between two function pointers.
      setup(benchmark::RegisterBenchmark(bare.c_str(), vorbis ? VorbisfileBare : OpusfileBare, f.file));
      c.anchors = {bare};
      // 16 bits from the library's floats: the conversion is all that the bare loop does not do.
      setup(benchmark::RegisterBenchmark((base + "/pcm16/engine").c_str(), EngineDecode<int16_t>, f.file,
                                         true));
      comparisons.push_back(
          {base + "/pcm16/engine", {bare}, 1.05, base + "/pcm16/engine vs the float bare loop"});
    } else if (f.demuxer == nullptr) {
      setup(benchmark::RegisterBenchmark((base + "/mpg123_float").c_str(), Mpg123Bare, f.file,
                                         MPG123_ENC_FLOAT_32));
      setup(benchmark::RegisterBenchmark((base + "/mpg123_s16").c_str(), Mpg123Bare, f.file,
                                         MPG123_ENC_SIGNED_16));
      c.anchors = {base + "/mpg123_float", base + "/mpg123_s16"};
      // The 16-bit read comes from the library's own 16-bit synthesis: held to its bare loop alone.
      setup(benchmark::RegisterBenchmark((base + "/pcm16/engine").c_str(), EngineDecode<int16_t>, f.file,
                                         true));
      comparisons.push_back({base + "/pcm16/engine",
                             {base + "/mpg123_s16"},
                             1.05,
                             base + "/pcm16/engine vs the 16-bit bare loop"});
    } else {
      // Decoders that offer both layouts are measured in both; the faster is the anchor.
      setup(
          benchmark::RegisterBenchmark((base + "/libavcodec").c_str(), FfmpegBare, f.file, f.demuxer, false));
      setup(benchmark::RegisterBenchmark((base + "/libavcodec_planar").c_str(), FfmpegBare, f.file, f.demuxer,
                                         true));
      c.anchors = {base + "/libavcodec", base + "/libavcodec_planar"};
    }
    // Runs after the branch above has set the two libavcodec anchors, so FLAC ends up with three
    // bare loops to be measured against, for float and for 16 bits.
    if (name == "flac") {
      setup(benchmark::RegisterBenchmark((base + "/libflac").c_str(), LibflacBare, f.file));
      c.anchors.push_back(base + "/libflac");
      // 16-bit straight from libFLAC's integers: against the same bare loops, which convert nothing.
      setup(benchmark::RegisterBenchmark((base + "/pcm16/engine").c_str(), EngineDecode<int16_t>, f.file,
                                         true));
      comparisons.push_back(
          {base + "/pcm16/engine", c.anchors, 1.05, base + "/pcm16/engine vs fastest bare loop"});
    }
    // Has to come after the FLAC block, or the libFLAC anchor would be left out of this copy.
    comparisons.push_back(c);
    // True for FLAC and WAV. The engine's in-memory run gets a second comparison here under its
    // own label, and both decoders are also measured reading from the file instead of from memory.
    if (f.sndfile_limit > 0) {
      setup(benchmark::RegisterBenchmark((base + "/libsndfile").c_str(), Sndfile<float>, f.file, true));
      comparisons.push_back(
          {base + "/engine", {base + "/libsndfile"}, f.sndfile_limit, base + "/engine vs libsndfile"});
      setup(
          benchmark::RegisterBenchmark((base + "/file/engine").c_str(), EngineDecode<float>, f.file, false));
      setup(benchmark::RegisterBenchmark((base + "/file/libsndfile").c_str(), Sndfile<float>, f.file, false));
      comparisons.push_back({base + "/file/engine",
                             {base + "/file/libsndfile"},
                             f.sndfile_limit,
                             base + "/file/engine vs libsndfile"});
    }
    // name is a plain character pointer, so one side is made a std::string to compare the text and
    // not the addresses. No bare loop serves the 16-bit WAV read; libsndfile is its only anchor,
    // under the same 1.2 limit as the float read.
    if (f.name == std::string("wav")) {
      setup(benchmark::RegisterBenchmark((base + "/pcm16/engine").c_str(), EngineDecode<int16_t>, f.file,
                                         true));
      setup(
          benchmark::RegisterBenchmark((base + "/pcm16/libsndfile").c_str(), Sndfile<int16_t>, f.file, true));
      comparisons.push_back({base + "/pcm16/engine",
                             {base + "/pcm16/libsndfile"},
                             f.sndfile_limit,
                             base + "/pcm16/engine vs libsndfile"});
    }
  }
  return bench::RunAndCompare(argc, argv, "bench_decode", std::move(comparisons));
}

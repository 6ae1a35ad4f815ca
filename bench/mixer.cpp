// The mixer against two anchors in the same run:
//   - BareLoop: zeroing the output and a gain-pan-add loop over the same ring memory (no mixer at all),
//     and BareRateLoop, the same with linear interpolation at the resampling ratio;
//   - OpenAL Soft's loopback device mixing the same number of looping stereo sources at the same pitch,
//     with its default resampler and with its best one.
// Resampling candidates are measured beside them (speexdsp, libsamplerate), at the same ratio.
// Counters: ns_per_src_frame = time per source frame consumed, summed over streams.
#include <samplerate.h>
#include <speex/speex_resampler.h>

#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "bench/ratio_reporter.h"
#include "engine/core/stream.h"
#include "engine/mixer/mixer.h"

namespace {

using engine::Mixer;
using engine::Stream;

constexpr uint32_t kRate = 44100;
constexpr uint32_t kBlock = 1024;              // frames per render, as an output callback asks
constexpr float kSpeed = 1.5f;                 // playback rate / own rate for the rate benchmarks
constexpr ALsizei kRingBytes = 16384 * 2 * 4;  // an engine ring: 16384 stereo float frames
constexpr float kVol = 0.8f;

// Streams spread over the stereo field, so that the gains differ from stream to stream.
float PanOf(int stream) { return static_cast<float>(stream % 5 - 2) * 0.3f; }

// The time per source frame consumed, summed over the streams, for a benchmark that consumes `frames`
// source frames an iteration.
benchmark::Counter PerSourceFrame(const benchmark::State& state, double frames) {
  return benchmark::Counter(static_cast<double>(state.iterations()) * frames,
                            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

class SineDecoder final : public engine::Decoder {
 public:
  SineDecoder() {
    format_.rate = kRate;
    format_.channels = 2;
    format_.frames = ~uint64_t{0} >> 8;
  }
  const engine::AudioFormat& Format() const override { return format_; }
  const engine::TagSet& Tags() const override { return tags_; }
  size_t Read(float* out, size_t frames) override {
    for (size_t f = 0; f < frames; ++f, ++at_) {
      out[2 * f] = 0.1f * static_cast<float>(std::sin(at_ * 0.0627));
      out[2 * f + 1] = 0.1f * static_cast<float>(std::cos(at_ * 0.0413));
    }
    return frames;
  }
  bool Seek(uint64_t frame) override {
    at_ = frame;
    return true;
  }

 private:
  engine::AudioFormat format_;
  engine::TagSet tags_;
  uint64_t at_ = 0;
};

// N streams, rings filled once; after each render the rings are marked full again without new data
// (the data is periodic enough for a benchmark), so no decoding is timed.
struct Scene {
  explicit Scene(int streams, float speed) {
    mixer.Reset(kRate);
    for (int i = 0; i < streams; ++i) {
      auto s = engine::MakeDecoderStream(std::make_unique<SineDecoder>(), {});
      engine::Pump(*s, engine::kFillRing);
      mixer.PostAdd(&s->voice);
      s->voice.transport.Set(engine::Run::Playing);
      engine::RequestAttribute(*s, engine::Attribute::Vol, kVol, 0);
      engine::RequestAttribute(*s, engine::Attribute::Pan, PanOf(i), 0);
      if (speed != 1.0f) {
        engine::SincFilterBank::Shared();  // as the engine does before a rate change reaches the mixer
        engine::RequestAttribute(*s, engine::Attribute::Freq, kRate * speed, 0);
      }
      this->streams.push_back(std::move(s));
    }
    out.resize(kBlock * 2);
    mixer.Render(out.data(), kBlock);
    Refill();
  }
  void Refill() {
    for (auto& s : streams) s->voice.ring.Commit(s->voice.ring.Free());
  }
  // The left and right gains the mixer applies to each stream, for the bare loops.
  void Gains(std::vector<float>* left, std::vector<float>* right) const {
    left->resize(streams.size());
    right->resize(streams.size());
    for (size_t i = 0; i < streams.size(); ++i)
      engine::PanGains(kVol, PanOf(static_cast<int>(i)), &(*left)[i], &(*right)[i]);
  }
  Mixer mixer;
  std::vector<std::shared_ptr<Stream>> streams;
  std::vector<float> out;
};

// The mixer rendering the scene, at the streams' own rate (speed 1) or resampling every one of them.
void BM_Mixer(benchmark::State& state, float speed) {
  Scene scene(static_cast<int>(state.range(0)), speed);
  for (auto _ : state) {
    scene.mixer.Render(scene.out.data(), kBlock);
    scene.Refill();
    benchmark::DoNotOptimize(scene.out.data());
  }
  state.counters["ns_per_src_frame"] = PerSourceFrame(state, double{kBlock} * speed * state.range(0));
}

// Four frames a step in one vector of gains, taken eight floats wide where the processor has AVX2 as the
// engine's own loops are: GCC 12 leaves the plain two-gain loop scalar at any level, which would make
// the anchor slower than a programmer's own loop.
typedef float GainLanes __attribute__((vector_size(32)));
__attribute__((target_clones("avx2", "default"))) void AddWithGains(float* __restrict out,
                                                                    const float* __restrict src,
                                                                    uint32_t frames, float l, float r) {
  const GainLanes gains = {l, r, l, r, l, r, l, r};
  uint32_t i = 0;
  for (; i + 4 <= frames; i += 4) {
    GainLanes o, s;
    std::memcpy(&o, out + 2 * i, sizeof o);
    std::memcpy(&s, src + 2 * i, sizeof s);
    o += s * gains;
    std::memcpy(out + 2 * i, &o, sizeof o);
  }
  for (; i < frames; ++i) {
    out[2 * i] += src[2 * i] * l;
    out[2 * i + 1] += src[2 * i + 1] * r;
  }
}

// The bare loops' frame: the output zeroed, each stream's block added into it by `mix(ring, left gain,
// right gain, out)`, which consumes the `consumed` source frames of its block, the rings marked full again.
template <typename Mix>
void BareLoop(benchmark::State& state, uint32_t consumed, Mix mix) {
  Scene scene(static_cast<int>(state.range(0)), 1.0f);
  const size_t n = scene.streams.size();
  std::vector<float> gl, gr;
  scene.Gains(&gl, &gr);
  float* out = scene.out.data();
  for (auto _ : state) {
    std::fill(out, out + 2 * kBlock, 0.0f);
    for (size_t s = 0; s < n; ++s) mix(scene.streams[s]->voice.ring, gl[s], gr[s], out);
    scene.Refill();
    benchmark::DoNotOptimize(out);
  }
  state.counters["ns_per_src_frame"] = PerSourceFrame(state, static_cast<double>(consumed) * state.range(0));
}

// The anchor: what mixing costs with no mixer around it, walking the same ring memory.
void BM_BareLoop(benchmark::State& state) {
  BareLoop(state, kBlock, [](engine::SampleRing& ring, float gl, float gr, float* out) {
    uint32_t avail = ring.Available();              // as a consumer starts a read
    const float* src = ring.ReadRegion(0, &avail);  // blocks never straddle the wrap here
    AddWithGains(out, src, kBlock, gl, gr);
    ring.Consume(kBlock);
  });
}

// Plain linear interpolation at the same ratio with gains, added into the output, over the same ring
// memory: what the mixer's band-limited filter costs beyond the cheapest resampling there is.
void BM_BareRateLoop(benchmark::State& state) {
  constexpr uint32_t kConsumed = static_cast<uint32_t>(kBlock * kSpeed);
  BareLoop(state, kConsumed, [](engine::SampleRing& ring, float gl, float gr, float* out) {
    uint32_t avail = ring.Available();  // as a consumer starts a read
    const float* src = ring.ReadRegion(0, &avail);
    if (avail < kConsumed + 1) {
      // A block that would straddle the wrap starts after it instead (the mixer handles the wrap; the
      // anchor only needs the same amount of memory walked).
      ring.Consume(avail);
      src = ring.ReadRegion(0, &avail);
    }
    // 32.32 fixed-point phase, as a plain interpolating loop keeps it.
    constexpr uint64_t kStep = static_cast<uint64_t>(kSpeed * 4294967296.0);
    uint64_t at = 0;
    for (uint32_t i = 0; i < kBlock; ++i, at += kStep) {
      const uint32_t k = static_cast<uint32_t>(at >> 32);
      const float t = static_cast<float>(static_cast<uint32_t>(at)) * (1.0f / 4294967296.0f);
      const float* f = src + 2 * k;
      out[2 * i] += (f[0] + (f[2] - f[0]) * t) * gl;
      out[2 * i + 1] += (f[1] + (f[3] - f[1]) * t) * gr;
    }
    ring.Consume(kConsumed);
  });
}

// OpenAL Soft with its default resampler or its best one (the last it lists: it lists them from the
// cheapest up).
void BM_OpenALRate(benchmark::State& state, bool best) {
  const int sources = static_cast<int>(state.range(0));
  ALCdevice* device = alcLoopbackOpenDeviceSOFT(nullptr);
  if (!device) {
    state.SkipWithError("no OpenAL loopback device");
    return;
  }
  const ALCint attrs[] = {ALC_FORMAT_CHANNELS_SOFT,
                          ALC_STEREO_SOFT,
                          ALC_FORMAT_TYPE_SOFT,
                          ALC_FLOAT_SOFT,
                          ALC_FREQUENCY,
                          static_cast<ALCint>(kRate),
                          ALC_STEREO_SOURCES,
                          sources + 4,
                          ALC_MONO_SOURCES,
                          4,
                          0};
  ALCcontext* context = alcCreateContext(device, attrs);
  alcMakeContextCurrent(context);
  std::vector<float> pcm(kRate * 2);
  for (uint32_t f = 0; f < kRate; ++f) {
    pcm[2 * f] = 0.1f * static_cast<float>(std::sin(f * 0.0627));
    pcm[2 * f + 1] = 0.1f * static_cast<float>(std::cos(f * 0.0413));
  }
  // One buffer per source, as large as an engine ring, so both sides stream the same amount of memory.
  std::vector<ALuint> buffers(sources);
  alGenBuffers(sources, buffers.data());
  for (ALuint b : buffers) alBufferData(b, AL_FORMAT_STEREO_FLOAT32, pcm.data(), kRingBytes, kRate);
  std::vector<ALuint> ids(sources);
  alGenSources(sources, ids.data());
  for (int i = 0; i < sources; ++i) {
    const ALuint id = ids[i];
    alSourcei(id, AL_BUFFER, static_cast<ALint>(buffers[i]));
    alSourcei(id, AL_LOOPING, AL_TRUE);
    alSourcef(id, AL_PITCH, kSpeed);
    alSourcef(id, AL_GAIN, kVol);
    alSourcePlay(id);
  }
  const ALint resampler =
      best ? alGetInteger(AL_NUM_RESAMPLERS_SOFT) - 1 : alGetInteger(AL_DEFAULT_RESAMPLER_SOFT);
  for (const ALuint id : ids) alSourcei(id, AL_SOURCE_RESAMPLER_SOFT, resampler);
  if (alGetError() != AL_NO_ERROR) state.SkipWithError("OpenAL setup failed");
  if (const ALchar* name = alGetStringiSOFT(AL_RESAMPLER_NAME_SOFT, resampler)) state.SetLabel(name);
  std::vector<float> out(kBlock * 2);
  for (auto _ : state) {
    alcRenderSamplesSOFT(device, out.data(), kBlock);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["ns_per_src_frame"] = PerSourceFrame(state, double{kBlock} * kSpeed * sources);
  alDeleteSources(sources, ids.data());
  alDeleteBuffers(sources, buffers.data());
  alcMakeContextCurrent(nullptr);
  alcDestroyContext(context);
  alcCloseDevice(device);
}

// Resampler candidates: resample each stream's block and add it with gain, as the mixer would.
void BM_SpeexRate(benchmark::State& state) {
  const int streams = static_cast<int>(state.range(0));
  const int quality = static_cast<int>(state.range(1));
  std::vector<SpeexResamplerState*> rs;
  for (int i = 0; i < streams; ++i)
    rs.push_back(speex_resampler_init(2, static_cast<spx_uint32_t>(kRate * kSpeed), kRate, quality, nullptr));
  const uint32_t inFrames = static_cast<uint32_t>(kBlock * kSpeed) + 4;
  std::vector<float> in(inFrames * 2, 0.05f), tmp(kBlock * 2), out(kBlock * 2);
  for (auto _ : state) {
    std::fill(out.begin(), out.end(), 0.0f);
    for (auto* r : rs) {
      spx_uint32_t inLen = inFrames, outLen = kBlock;
      speex_resampler_process_interleaved_float(r, in.data(), &inLen, tmp.data(), &outLen);
      for (uint32_t i = 0; i < 2 * outLen; ++i) out[i] += tmp[i] * 0.8f;
    }
    benchmark::DoNotOptimize(out.data());
  }
  for (auto* r : rs) speex_resampler_destroy(r);
  state.counters["ns_per_src_frame"] = PerSourceFrame(state, double{kBlock} * kSpeed * streams);
}

void BM_SamplerateRate(benchmark::State& state) {
  const int streams = static_cast<int>(state.range(0));
  const int type = static_cast<int>(state.range(1));
  std::vector<SRC_STATE*> rs;
  int error = 0;
  for (int i = 0; i < streams; ++i) rs.push_back(src_new(type, 2, &error));
  const uint32_t inFrames = static_cast<uint32_t>(kBlock * kSpeed) + 4;
  std::vector<float> in(inFrames * 2, 0.05f), tmp(kBlock * 2), out(kBlock * 2);
  for (auto _ : state) {
    std::fill(out.begin(), out.end(), 0.0f);
    for (auto* r : rs) {
      SRC_DATA d{};
      d.data_in = in.data();
      d.input_frames = inFrames;
      d.data_out = tmp.data();
      d.output_frames = kBlock;
      d.src_ratio = 1.0 / kSpeed;
      src_process(r, &d);
      for (long i = 0; i < 2 * d.output_frames_gen; ++i) out[i] += tmp[i] * 0.8f;
    }
    benchmark::DoNotOptimize(out.data());
  }
  for (auto* r : rs) src_delete(r);
  state.counters["ns_per_src_frame"] = PerSourceFrame(state, double{kBlock} * kSpeed * streams);
}

}  // namespace

int main(int argc, char** argv) {
  const auto setup = [](benchmark::internal::Benchmark* b) { bench::Setup(b, benchmark::kMicrosecond, 5); };
  std::vector<bench::Comparison> comparisons;
  for (const int streams : {1, 16, 64, 256}) {
    const std::string n = std::to_string(streams);
    setup(benchmark::RegisterBenchmark("BM_BareLoop", BM_BareLoop)->Arg(streams));
    setup(benchmark::RegisterBenchmark("BM_Mixer", BM_Mixer, 1.0f)->Arg(streams));
    setup(benchmark::RegisterBenchmark("BM_BareRateLoop", BM_BareRateLoop)->Arg(streams));
    setup(benchmark::RegisterBenchmark("BM_MixerRate", BM_Mixer, kSpeed)->Arg(streams));
    setup(benchmark::RegisterBenchmark("BM_OpenALRateDefault", BM_OpenALRate, false)->Arg(streams));
    setup(benchmark::RegisterBenchmark("BM_OpenALRateBest", BM_OpenALRate, true)->Arg(streams));
    comparisons.push_back({"BM_Mixer/" + n, {"BM_BareLoop/" + n}, 1.5});
    // The mixer resamples with a band-limited filter; the linear bare loop beside it shows what the
    // filter costs over plain interpolation, and OpenAL Soft's resamplers are the limits.
    comparisons.push_back(
        {"BM_MixerRate/" + n, {"BM_OpenALRateBest/" + n}, 1.0, "BM_MixerRate/" + n + " vs OpenAL Soft best"});
    comparisons.push_back({"BM_MixerRate/" + n,
                           {"BM_OpenALRateDefault/" + n},
                           1.5,
                           "BM_MixerRate/" + n + " vs OpenAL Soft default"});
  }
  setup(benchmark::RegisterBenchmark("BM_SpeexRate", BM_SpeexRate)->Args({64, 0})->Args({64, 3}));
  setup(benchmark::RegisterBenchmark("BM_SamplerateRate", BM_SamplerateRate)
            ->Args({64, SRC_LINEAR})
            ->Args({64, SRC_SINC_FASTEST}));
  return bench::RunAndCompare(argc, argv, "bench_mixer", std::move(comparisons));
}

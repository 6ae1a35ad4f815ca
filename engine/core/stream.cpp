// Building streams, and what callers ask of one that reaches its source or voice: seeks, attributes, and
// letting go of the source when the stream is freed.
#include "engine/core/stream.h"

#include "engine/core/source_call.h"
#include "engine/dsp/sinc_filter_bank.h"

namespace engine {
namespace {

std::shared_ptr<Stream> Finish(std::shared_ptr<Stream> s) {
  // The resampler looks back half its longest filter from the frame being mixed. The ring's storage
  // waits for the first play: streams opened and never played cost none.
  s->voice.Configure(s->channels >= 2 ? 2 : 1, s->rate,
                     s->options.decodeOnly ? 0 : SincFilterBank::kMaxTaps / 2);
  s->voice.autoFree = s->options.autoFree;
  return s;
}

// [source lock held, released stream] Nothing reads the source after this: its decoder, files and
// buffers go now, not with the stream, which the audio thread may hold on to a while longer.
void LetGo(StreamSource& src) {
  src.decoder.reset();
  src.scratch = {};
  src.pcm = {};
}

}  // namespace

void ReleaseSource(Stream& s) {
  StreamSource& src = s.source;
  src.released.store(true, std::memory_order_release);
  if (InSourceCall(s)) return;  // freed from inside its own callback, which still uses the buffers
  std::lock_guard lock(src.mutex);
  LetGo(src);
}

bool ReleaseIfIdle(Stream& s) {
  StreamSource& src = s.source;
  // The thread inside the stream's own callback holds the lock already.
  if (!src.released.load(std::memory_order_acquire) || InSourceCall(s) || !src.mutex.try_lock()) return false;
  LetGo(src);
  src.mutex.unlock();
  return true;
}

std::shared_ptr<Stream> MakeDecoderStream(std::unique_ptr<Decoder> decoder, StreamOptions options) {
  auto s = std::make_shared<Stream>();
  const AudioFormat& f = decoder->Format();
  s->options = options;
  s->rate = f.rate;
  s->channels = f.channels;
  s->hasLength = true;
  s->lengthFrames = f.frames;
  s->tags = decoder->Tags();
  s->hasTags = !s->tags.Empty();
  s->source.decoder = std::move(decoder);
  return Finish(std::move(s));
}

std::shared_ptr<Stream> MakeUserStream(uint32_t rate, uint32_t channels, UserProc proc, void* user,
                                       StreamOptions options) {
  auto s = std::make_shared<Stream>();
  s->options = options;
  s->rate = rate;
  s->channels = channels;
  s->source.proc = proc;
  s->source.user = user;
  return Finish(std::move(s));
}

void RequestAttribute(Stream& s, Attribute attribute, float value, uint64_t frames) {
  s.voice.attributes.Post(attribute, {value, frames});
}

void RequestSeek(Stream& s, uint64_t frame) { s.voice.seek.Request(frame); }

}  // namespace engine

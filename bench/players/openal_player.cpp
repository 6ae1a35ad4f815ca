// OpenAL Soft playing N sources of one song's PCM (decoded by libsndfile before the sources start), the
// peer for many streams in real time, on OpenAL Soft's null backend (paced in real time, no device).
#include <AL/al.h>
#include <AL/alc.h>
#include <sndfile.h>

#include <vector>

#include "bench/players/player_report.h"

int main(int argc, char** argv) {
  player::Request r;
  if (!player::Parse(argc, argv, &r) || r.mode != player::Mode::kPlay) return player::Usage(argv[0]);
  setenv("ALSOFT_DRIVERS", "null", 1);
  SF_INFO info{};
  SNDFILE* file = sf_open(r.file.c_str(), SFM_READ, &info);
  if (!file || info.channels != 2) return player::Fail("song not readable as stereo");
  std::vector<int16_t> pcm(static_cast<size_t>(info.frames) * 2);
  pcm.resize(static_cast<size_t>(sf_readf_short(file, pcm.data(), info.frames)) * 2);
  sf_close(file);

  ALCdevice* device = alcOpenDevice(nullptr);
  if (!device) return player::Fail("no OpenAL device");
  const ALCint attributes[] = {ALC_FREQUENCY, 44100, ALC_STEREO_SOURCES, r.streams, ALC_MONO_SOURCES, 0, 0};
  ALCcontext* context = alcCreateContext(device, attributes);
  if (!context || !alcMakeContextCurrent(context)) return player::Fail("no OpenAL context");
  ALuint buffer = 0;
  alGenBuffers(1, &buffer);
  alBufferData(buffer, AL_FORMAT_STEREO16, pcm.data(), static_cast<ALsizei>(pcm.size() * sizeof(int16_t)),
               info.samplerate);
  std::vector<ALuint> sources(static_cast<size_t>(r.streams));
  alGenSources(r.streams, sources.data());
  for (ALuint s : sources) {
    alSourcei(s, AL_BUFFER, static_cast<ALint>(buffer));
    alSourcePlay(s);
  }
  if (alGetError() != AL_NO_ERROR) return player::Fail("sources did not play");
  player::MeasureWindow(r);
  alDeleteSources(r.streams, sources.data());
  alDeleteBuffers(1, &buffer);
  alcMakeContextCurrent(nullptr);
  alcDestroyContext(context);
  alcCloseDevice(device);
  return 0;
}

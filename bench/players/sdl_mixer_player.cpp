// A minimal SDL_mixer player, the peer for one song in real time and for the time to the first sound:
// music streamed from the file, chunks loaded into memory for many streams, on SDL's dummy driver
// (paced in real time, no device).
#include <SDL2/SDL.h>
#include <SDL2/SDL_mixer.h>

#include <atomic>
#include <vector>

#include "bench/players/player_report.h"

namespace {

std::atomic<int64_t> first_sound_ns{0};

void NoteFirstSound(void*, Uint8* stream, int length) {
  if (first_sound_ns.load(std::memory_order_relaxed) != 0) return;
  for (int i = 0; i < length; ++i) {
    if (stream[i] != 0) {
      first_sound_ns.store(player::MonotonicNs(), std::memory_order_release);
      return;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  player::Request r;
  if (!player::Parse(argc, argv, &r)) return player::Usage(argv[0]);
  if (r.mode == player::Mode::kOpen) return player::Fail("SDL_mixer has no open-only measurement");
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  if (SDL_Init(SDL_INIT_AUDIO) != 0) return player::Fail("SDL did not start");
  Mix_Init(MIX_INIT_MP3 | MIX_INIT_OGG | MIX_INIT_FLAC);
  if (Mix_OpenAudio(44100, AUDIO_S16SYS, 2, 1024) != 0) return player::Fail("no audio device");
  Mix_Music* music = nullptr;
  Mix_Chunk* chunk = nullptr;
  if (r.streams == 1) {
    music = Mix_LoadMUS(r.file.c_str());
    if (!music) return player::Fail("song not loaded");
    if (r.mode == player::Mode::kFirstSound) Mix_SetPostMix(NoteFirstSound, nullptr);
    if (Mix_PlayMusic(music, 0) != 0) return player::Fail("song did not play");
  } else {
    chunk = Mix_LoadWAV(r.file.c_str());
    if (!chunk) return player::Fail("song not loaded");
    Mix_AllocateChannels(r.streams);
    for (int i = 0; i < r.streams; ++i)
      if (Mix_PlayChannel(i, chunk, 0) < 0) return player::Fail("channel did not play");
  }
  if (r.mode == player::Mode::kFirstSound) {
    while (first_sound_ns.load(std::memory_order_acquire) == 0) std::this_thread::yield();
    player::PrintFirstSound(first_sound_ns.load());
  } else {
    player::MeasureWindow(r);
  }
  Mix_HaltMusic();
  Mix_HaltChannel(-1);
  if (music) Mix_FreeMusic(music);
  if (chunk) Mix_FreeChunk(chunk);
  Mix_CloseAudio();
  Mix_Quit();
  SDL_Quit();
  return 0;
}

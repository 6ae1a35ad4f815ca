// The engine as a minimal player through its C interface, linked like any program that uses it, on
// the engine's silent output (paced in real time).
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "bench/players/player_report.h"
#include "bench/players/sdl_handoff.h"
#include "engine/include/audio_library.h"

namespace {

// As the module starts the engine: both add-ons loaded up front. On the silent output unless the benchmark
// names another in ENGINE_PLAYER_OUTPUT.
bool Start() {
  const char* output = std::getenv("ENGINE_PLAYER_OUTPUT");
  setenv("AUDIO_ENGINE_OUTPUT", output != nullptr ? output : "silent", 1);
  if (!BASS_Init(1, 44100, 0, nullptr, nullptr)) return false;
  BASS_PluginLoad("bassflac.dll", 0);
  BASS_PluginLoad("basswma.dll", 0);
  return true;
}

// 16-bit samples, as a player that writes PCM out takes them.
int Decode(const std::string& file) {
  if (!BASS_Init(0, 44100, 0, nullptr, nullptr)) return player::Fail("engine did not start");
  BASS_PluginLoad("bassflac.dll", 0);
  BASS_PluginLoad("basswma.dll", 0);
  const HSTREAM h = BASS_StreamCreateFile(0, file.c_str(), 0, 0, BASS_STREAM_DECODE);
  if (h == 0) return player::Fail("stream not created");
  std::vector<int16_t> pcm(4096 * 2);
  uint64_t bytes = 0;
  for (;;) {
    const uint32_t got = BASS_ChannelGetData(h, pcm.data(), static_cast<uint32_t>(pcm.size() * 2));
    if (got == 0 || got == 0xFFFFFFFFu) break;
    bytes += got;
  }
  player::PrintDecoded(BASS_ChannelBytes2Seconds(h, bytes) * 1e3);
  BASS_Free();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  player::Request r;
  if (!player::Parse(argc, argv, &r)) return player::Usage(argv[0]);
  if (r.mode == player::Mode::kDecode) return Decode(r.file);
  if (r.mode == player::Mode::kFirstSound) player::WatchSdlHandoff();
  if (!Start()) return player::Fail("engine did not start");
  std::vector<char> song;
  if (r.mode == player::Mode::kPlay && r.streams > 1) {
    std::ifstream in(r.file, std::ios::binary);
    song.assign(std::istreambuf_iterator<char>(in), {});
    if (song.empty()) return player::Fail("cannot read the song");
  }
  std::vector<HSTREAM> streams;
  for (int i = 0; i < r.streams; ++i) {
    const HSTREAM h = song.empty() ? BASS_StreamCreateFile(0, r.file.c_str(), 0, 0, 0)
                                   : BASS_StreamCreateFile(1, song.data(), 0, song.size(), 0);
    if (h == 0) return player::Fail("stream not created");
    streams.push_back(h);
  }
  switch (r.mode) {
    case player::Mode::kFirstSound:
      if (!BASS_ChannelPlay(streams[0], 0)) return player::Fail("stream did not play");
      while (BASS_ChannelGetPosition(streams[0], BASS_POS_BYTE) == 0) std::this_thread::yield();
      // On the silent output the heard position moves as the mix does; through SDL, the handoff is the
      // moment SDL_mixer's player is timed at.
      if (const int64_t handed = player::FirstSoundHandedToSdl())
        player::PrintFirstSound(handed);
      else
        player::PrintFirstSound(player::MonotonicNs());
      break;
    case player::Mode::kPlay:
      for (HSTREAM h : streams)
        if (!BASS_ChannelPlay(h, 0)) return player::Fail("stream did not play");
      player::MeasureWindow(r);
      break;
    case player::Mode::kOpen:
      player::PrintOpenCost();
      break;
    case player::Mode::kDecode:
      break;
  }
  BASS_Free();
  return 0;
}

// The engine's library maps each optional part only at its first use, and where a part's shared object is
// missing only what needs it fails, with NotAvail, while the rest plays on: each decoding library at the
// first song of its format (libmpg123, libFLAC for FLAC native and in Ogg, libvorbisfile, libopusfile;
// FFmpeg only for WMA and the compressed codecs of WAV and AIFF), FFTW at the first spectrum, libcdio and
// libdiscid at the first CD call that needs them.
// Each case runs in a process of its own, so that what one maps is not seen by the next.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <link.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "engine/include/audio_library.h"
#include "engine/include/cd_library.h"

namespace {

bool Mapped(const char* name) {
  struct Search {
    const char* name;
    bool found;
  } search{name, false};
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        auto* s = static_cast<Search*>(data);
        if (info->dlpi_name != nullptr && std::strstr(info->dlpi_name, s->name) != nullptr) s->found = true;
        return 0;
      },
      &search);
  return search.found;
}

// The engine's C calls, from a library loaded at run time.
struct Engine {
  explicit Engine(const std::string& path) : handle(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
    if (handle == nullptr) return;
    init = reinterpret_cast<decltype(init)>(dlsym(handle, "BASS_Init"));
    free = reinterpret_cast<decltype(free)>(dlsym(handle, "BASS_Free"));
    create = reinterpret_cast<decltype(create)>(dlsym(handle, "BASS_StreamCreateFile"));
    pluginLoad = reinterpret_cast<decltype(pluginLoad)>(dlsym(handle, "BASS_PluginLoad"));
    errorCode = reinterpret_cast<decltype(errorCode)>(dlsym(handle, "BASS_ErrorGetCode"));
    play = reinterpret_cast<decltype(play)>(dlsym(handle, "BASS_ChannelPlay"));
    getData = reinterpret_cast<decltype(getData)>(dlsym(handle, "BASS_ChannelGetData"));
    cdInfo = reinterpret_cast<decltype(cdInfo)>(dlsym(handle, "BASS_CD_GetInfo"));
    cdReady = reinterpret_cast<decltype(cdReady)>(dlsym(handle, "BASS_CD_IsReady"));
    cdId = reinterpret_cast<decltype(cdId)>(dlsym(handle, "BASS_CD_GetID"));
    cdProblem = reinterpret_cast<decltype(cdProblem)>(dlsym(handle, "BASS_CD_GetProblem"));
    cdStream = reinterpret_cast<decltype(cdStream)>(dlsym(handle, "BASS_CD_StreamCreate"));
  }
  // A stream of the fixture, 0 when it fails.
  HSTREAM Open(const char* file) const {
    const std::string path = std::string(FIXTURE_DIR) + "/" + file;
    return create(0, path.c_str(), 0, 0, 0);
  }

  void* handle;
  decltype(&BASS_Init) init = nullptr;
  decltype(&BASS_Free) free = nullptr;
  decltype(&BASS_StreamCreateFile) create = nullptr;
  decltype(&BASS_PluginLoad) pluginLoad = nullptr;
  decltype(&BASS_ErrorGetCode) errorCode = nullptr;
  decltype(&BASS_ChannelPlay) play = nullptr;
  decltype(&BASS_ChannelGetData) getData = nullptr;
  decltype(&BASS_CD_GetInfo) cdInfo = nullptr;
  decltype(&BASS_CD_IsReady) cdReady = nullptr;
  decltype(&BASS_CD_GetID) cdId = nullptr;
  decltype(&BASS_CD_GetProblem) cdProblem = nullptr;
  decltype(&BASS_CD_StreamCreate) cdStream = nullptr;
};

// Ends the process that runs a case: 0 when every check held, else 1 with the first that failed.
[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "%s\n", what.c_str());
  std::_Exit(1);
}
void Check(bool held, const std::string& what) {
  if (!held) Fail(what);
}

class PartsOnDemand : public testing::Test {
 protected:
  static void SetUpTestSuite() { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// Opens songs in an order where each part's first song comes after songs that must not map it: a part is
// not mapped before its first song, and it and its library are after it; FFmpeg waits for WMA. (The
// libraries themselves may already be mapped by others, as SDL's sound-server libraries map libFLAC.)
void MapsEachPartAtItsFirstSong() {
  Check(!Mapped("libavcodec"), "FFmpeg is mapped before the engine is loaded");
  Engine engine(ENGINE_LIBRARY_PATH);
  if (engine.handle == nullptr) Fail(std::string("cannot load the engine: ") + dlerror());
  Check(engine.init(0, 44100, 0, nullptr, nullptr) != 0, "BASS_Init failed");
  Check(engine.pluginLoad("bassflac.dll", 0) != 0 && engine.pluginLoad("basswma.dll", 0) != 0,
        "the add-ons did not load");
  struct Song {
    const char* file;
    const char* part;  // null: none of its own, or one an earlier song mapped
    const char* library;
  };
  const Song songs[] = {{"tone44.wav", nullptr, nullptr},
                        {"tone44_s24.wav", nullptr, nullptr},
                        {"tone44.aiff", nullptr, nullptr},
                        {"tone44.mp3", nullptr, nullptr},
                        {"tone44.ogg", "libaudio_engine_vorbis", "libvorbisfile"},
                        {"tone44.opus", "libaudio_engine_opus", "libopusfile"},
                        {"tone44_flac.ogg", "libaudio_engine_flac", "libFLAC"},
                        {"chain_mixed.ogg", nullptr, nullptr},
                        {"tone44.flac", nullptr, nullptr},
                        {"tone44.wma", "libaudio_engine_ffmpeg", "libavcodec"}};
  for (const Song& song : songs) {
    const std::string file = song.file;
    if (song.part != nullptr) Check(!Mapped(song.part), file + ": its part is mapped before it");
    Check(engine.Open(song.file) != 0, file + " did not open");
    if (song.part != nullptr) {
      Check(Mapped(song.part) && Mapped(song.library), file + " opened without its part and library mapped");
    }
    if (file != "tone44.wma") Check(!Mapped("libav"), file + " mapped FFmpeg");
  }
  engine.free();
}

TEST_F(PartsOnDemand, MappedAtTheFirstSongThatNeedsIt) {
  EXPECT_EXIT(
      {
        MapsEachPartAtItsFirstSong();
        std::_Exit(0);
      },
      testing::ExitedWithCode(0), "");
}

TEST_F(PartsOnDemand, Mpg123MappedAtTheFirstMp3Only) {
  EXPECT_EXIT(
      {
        Engine engine(ENGINE_LIBRARY_PATH);
        if (engine.handle == nullptr) Fail(std::string("cannot load the engine: ") + dlerror());
        Check(engine.init(0, 44100, 0, nullptr, nullptr) != 0, "BASS_Init failed");
        Check(engine.Open("tone44.wav") != 0, "tone44.wav did not open");
        // libmpg123 itself may come earlier with another library (the sound server's client reads sound
        // files through one that links it): the part is what the engine maps for MP3 alone.
        Check(!Mapped("libaudio_engine_mpg123"), "the libmpg123 part mapped before any MP3");
        Check(engine.Open("tone44.mp3") != 0, "tone44.mp3 did not open");
        Check(Mapped("libmpg123") && Mapped("libaudio_engine_mpg123"),
              "an MP3 opened without libmpg123 mapped");
        engine.free();
        std::_Exit(0);
      },
      testing::ExitedWithCode(0), "");
}

TEST_F(PartsOnDemand, WithoutItsObjectOnlyItsFormatsFail) {
  EXPECT_EXIT(
      {
        // The engine's library alone in a folder of its own, as an installation that lacks the object.
        char folder[] = "/tmp/engine-alone-XXXXXX";
        Check(mkdtemp(folder) != nullptr, "no temporary folder");
        const std::filesystem::path copy = std::filesystem::path(folder) / "libaudio_engine.so";
        std::filesystem::copy_file(ENGINE_LIBRARY_PATH, copy);
        Engine engine(copy.string());
        std::filesystem::remove_all(folder);
        if (engine.handle == nullptr) Fail(std::string("cannot load the engine: ") + dlerror());
        Check(engine.init(0, 44100, 0, nullptr, nullptr) != 0, "BASS_Init failed");
        Check(engine.Open("tone44.wav") != 0, "tone44.wav did not open");
        Check(engine.pluginLoad("bassflac.dll", 0) != 0, "the FLAC add-on did not load");
        for (const char* file : {"tone44.ogg", "tone44.opus", "tone44.flac"}) {
          Check(engine.Open(file) == 0 && engine.errorCode() == BASS_ERROR_NOTAVAIL,
                std::string(file) + " without its decoder: not the not-available error");
        }
        // The module enables the WMA add-on at every start, so enabling it loads nothing: its songs fail.
        Check(engine.pluginLoad("basswma.dll", 0) != 0, "the WMA add-on did not load");
        Check(engine.Open("tone44.wma") == 0 && engine.errorCode() == BASS_ERROR_NOTAVAIL,
              "WMA without its decoders: not the not-available error");
        Check(engine.Open("tone44.mp3") == 0 && engine.errorCode() == BASS_ERROR_NOTAVAIL,
              "MP3 without its decoder: not the not-available error");
        Check(engine.Open("tone44.aiff") != 0, "tone44.aiff did not open after the failures");
        engine.free();
        std::_Exit(0);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace

TEST_F(PartsOnDemand, FftwMappedAtTheFirstSpectrumOnly) {
  EXPECT_EXIT(
      {
        Engine engine(ENGINE_LIBRARY_PATH);
        if (engine.handle == nullptr) Fail(std::string("cannot load the engine: ") + dlerror());
        Check(engine.init(0, 44100, 0, nullptr, nullptr) != 0, "BASS_Init failed");
        const std::string path = std::string(FIXTURE_DIR) + "/tone44.wav";
        const HSTREAM playing = engine.create(0, path.c_str(), 0, 0, 0);
        Check(playing != 0 && engine.play(playing, 0) != 0, "tone44.wav did not play");
        Check(!Mapped("libfftw3f"), "FFTW mapped before any spectrum");
        const HSTREAM decoded = engine.create(0, path.c_str(), 0, 0, BASS_STREAM_DECODE);
        float bins[512];
        Check(engine.getData(decoded, bins, BASS_DATA_FFT1024) != 0xFFFFFFFFu, "no spectrum");
        Check(Mapped("libfftw3f") && Mapped("libaudio_engine_fft"), "a spectrum without FFTW mapped");
        engine.free();
        std::_Exit(0);
      },
      testing::ExitedWithCode(0), "");
}

TEST_F(PartsOnDemand, WithoutTheFftPartSpectraAreNotAvailable) {
  EXPECT_EXIT(
      {
        char folder[] = "/tmp/engine-alone-XXXXXX";
        Check(mkdtemp(folder) != nullptr, "no temporary folder");
        const std::filesystem::path copy = std::filesystem::path(folder) / "libaudio_engine.so";
        std::filesystem::copy_file(ENGINE_LIBRARY_PATH, copy);
        Engine engine(copy.string());
        std::filesystem::remove_all(folder);
        if (engine.handle == nullptr) Fail(std::string("cannot load the engine: ") + dlerror());
        Check(engine.init(0, 44100, 0, nullptr, nullptr) != 0, "BASS_Init failed");
        const std::string path = std::string(FIXTURE_DIR) + "/tone44.wav";
        const HSTREAM decoded = engine.create(0, path.c_str(), 0, 0, BASS_STREAM_DECODE);
        float bins[512];
        Check(engine.getData(decoded, bins, BASS_DATA_FFT1024) == 0xFFFFFFFFu &&
                  engine.errorCode() == BASS_ERROR_NOTAVAIL,
              "a spectrum without the FFT part: not the not-available error");
        float samples[256];
        Check(engine.getData(decoded, samples, sizeof samples) != 0xFFFFFFFFu,
              "decoding failed after the spectrum did");
        engine.free();
        std::_Exit(0);
      },
      testing::ExitedWithCode(0), "");
}

TEST_F(PartsOnDemand, CdLibrariesMappedAtTheFirstCdCallThatNeedsThem) {
  EXPECT_EXIT(
      {
        const std::string cd = std::string(FIXTURE_DIR) + "/cd/";
        setenv("AUDIO_ENGINE_CD_DRIVES", ("images:" + cd + "six.cue").c_str(), 1);
        Engine engine(ENGINE_LIBRARY_PATH);
        if (engine.handle == nullptr) Fail(std::string("cannot load the engine: ") + dlerror());
        Check(engine.init(0, 44100, 0, nullptr, nullptr) != 0, "BASS_Init failed");
        Check(engine.Open("tone44.wav") != 0, "tone44.wav did not open");
        Check(!Mapped("libcdio") && !Mapped("libdiscid"), "CD libraries mapped before any CD call");
        // A CUE sheet and its audio need none of them.
        Check(engine.cdReady(0) != 0 && engine.cdStream(0, 0, BASS_STREAM_DECODE) != 0,
              "six.cue did not play");
        Check(!Mapped("libcdio") && !Mapped("libdiscid"), "a CUE sheet mapped the CD libraries");
        setenv("AUDIO_ENGINE_CD_DRIVES", ("images:" + cd + "six.cue:" + cd + "six.toc").c_str(), 1);
        engine.free();
        Check(engine.init(0, 44100, 0, nullptr, nullptr) != 0, "BASS_Init failed again");
        Check(engine.cdReady(1) != 0, "six.toc is not ready");
        Check(Mapped("libaudio_engine_cd") && Mapped("libcdio") && Mapped("libdiscid"),
              "a TOC file without libcdio");
        Check(engine.cdId(0, BASS_CDID_CDDB) != nullptr, "no CDDB identifier");
        engine.free();
        std::_Exit(0);
      },
      testing::ExitedWithCode(0), "");
}

TEST_F(PartsOnDemand, WithoutTheCdPartOnlyWhatNeedsItFails) {
  EXPECT_EXIT(
      {
        char folder[] = "/tmp/engine-alone-XXXXXX";
        Check(mkdtemp(folder) != nullptr, "no temporary folder");
        const std::filesystem::path copy = std::filesystem::path(folder) / "libaudio_engine.so";
        std::filesystem::copy_file(ENGINE_LIBRARY_PATH, copy);
        Engine engine(copy.string());
        std::filesystem::remove_all(folder);
        if (engine.handle == nullptr) Fail(std::string("cannot load the engine: ") + dlerror());
        const std::string cd = std::string(FIXTURE_DIR) + "/cd/";
        setenv("AUDIO_ENGINE_CD_DRIVES", ("all:" + cd + "six.cue:" + cd + "six.toc").c_str(), 1);
        Check(engine.init(0, 44100, 0, nullptr, nullptr) != 0, "BASS_Init failed");
        // No machine drives can be looked for: the images are drives 0 and 1.
        Check(engine.cdReady(0) != 0 && engine.cdStream(0, 0, BASS_STREAM_DECODE) != 0,
              "six.cue did not play");
        Check(engine.cdId(0, BASS_CDID_TEXT) != nullptr, "no CD-TEXT from six.cue");
        Check(engine.cdId(0, BASS_CDID_MUSICBRAINZ) == nullptr && engine.errorCode() == BASS_ERROR_NOTAVAIL,
              "an identifier without the CD part: not the not-available error");
        Check(engine.cdReady(1) == 0 && engine.errorCode() == BASS_ERROR_NOCD,
              "six.toc ready without libcdio");
        const std::string problem = engine.cdProblem(1);
        Check(problem.find("six.toc: the engine's CD part (libaudio_engine_cd.so)") == 0,
              "problem: " + problem);
        BASS_CD_INFO info;
        Check(engine.cdInfo(2, &info) == 0 && engine.errorCode() == BASS_ERROR_DEVICE, "a third drive");
        engine.free();
        std::_Exit(0);
      },
      testing::ExitedWithCode(0), "");
}

// The system output's SDL2 comes at the first start of a system output: the silent and WAV outputs never
// map it. Without the part, a system output asked for by name fails with NotAvail and the default choice
// plays on the silent output.
TEST_F(PartsOnDemand, SdlMappedAtTheFirstSystemOutputOnly) {
  EXPECT_EXIT(
      {
        Engine engine(ENGINE_LIBRARY_PATH);
        if (engine.handle == nullptr) Fail(std::string("cannot load the engine: ") + dlerror());
        const std::string capture = "/tmp/parts-on-demand-" + std::to_string(getpid()) + ".wav";
        for (const std::string& output : {std::string("silent"), "wav:" + capture}) {
          setenv("AUDIO_ENGINE_OUTPUT", output.c_str(), 1);
          Check(engine.init(1, 44100, 0, nullptr, nullptr) != 0, output + ": BASS_Init failed");
          const HSTREAM h = engine.Open("tone44.wav");
          Check(h != 0 && engine.play(h, 0) != 0, output + ": the song did not play");
          engine.free();
          Check(!Mapped("libSDL2") && !Mapped("libaudio_engine_sdl"), output + " mapped SDL2");
        }
        std::remove(capture.c_str());
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        setenv("AUDIO_ENGINE_OUTPUT", "system", 1);
        Check(engine.init(1, 44100, 0, nullptr, nullptr) != 0, "the system output did not start");
        Check(Mapped("libSDL2") && Mapped("libaudio_engine_sdl"), "the system output played without SDL2");
        engine.free();
        std::_Exit(0);
      },
      testing::ExitedWithCode(0), "");
  EXPECT_EXIT(
      {
        char folder[] = "/tmp/engine-alone-XXXXXX";
        Check(mkdtemp(folder) != nullptr, "no temporary folder");
        const std::filesystem::path copy = std::filesystem::path(folder) / "libaudio_engine.so";
        std::filesystem::copy_file(ENGINE_LIBRARY_PATH, copy);
        Engine engine(copy.string());
        std::filesystem::remove_all(folder);
        if (engine.handle == nullptr) Fail(std::string("cannot load the engine: ") + dlerror());
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        setenv("AUDIO_ENGINE_OUTPUT", "system", 1);
        Check(engine.init(1, 44100, 0, nullptr, nullptr) == 0 && engine.errorCode() == BASS_ERROR_NOTAVAIL,
              "a system output without SDL2: not the not-available error");
        unsetenv("AUDIO_ENGINE_OUTPUT");
        Check(engine.init(1, 44100, 0, nullptr, nullptr) != 0, "the default output did not fall back");
        engine.free();
        std::_Exit(0);
      },
      testing::ExitedWithCode(0), "");
}

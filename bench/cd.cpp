// Disc images as drives. Opening an image drive and reading its table of contents (the sheet parsed, its
// files sized), and each identifier, against libcue parsing the same sheet plus libdiscid computing the
// identifier from its table of contents, in the same run; each must also stay under 0.2 ms a call. And
// decoding a track stream of 30 s against the engine decoding a WAV file of the same audio.
#include <discid/discid.h>
#include <libcue.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "bench/fixture_bytes.h"
#include "bench/ratio_reporter.h"
#include "engine/cd/disc_ids.h"
#include "engine/cd/image_audio.h"
#include "engine/cd/image_drive.h"
#include "engine/cd/track_decoder.h"
#include "engine/decode/decoder.h"

namespace {

// The drive is constructed inside the loop, so each iteration pays for opening the image as well
// as for ReadDisc. Compare LoadDisc, which keeps its drives for benchmarks that must not pay for
// that.
void OpenImageDrive(benchmark::State& state, const std::string& sheet) {
  const std::string path = bench::FixturePath("cd/" + sheet);
  size_t tracks = 0;
  for (auto _ : state) {
    engine::cd::ImageDrive drive(path);
    std::shared_ptr<const engine::cd::Disc> disc;
    if (drive.ReadDisc(&disc) != engine::Error::Ok) {
      state.SkipWithError("the image does not load");
      return;
    }
    // Kept outside the loop so that the count of the last pass can be published as a counter,
    // which shows how large a table of contents the time stands for.
    tracks = disc->tracks.size();
    benchmark::DoNotOptimize(tracks);
  }
  state.counters["tracks"] = static_cast<double>(tracks);
}

// libcue's parse of the sheet file, and libdiscid's identifier from the table of contents it gives.
void LibcueAndLibdiscid(benchmark::State& state, const std::string& sheet) {
  const std::string path = bench::FixturePath("cd/" + sheet);
  for (auto _ : state) {
    FILE* f = std::fopen(path.c_str(), "r");
    Cd* cd = f ? cue_parse_file(f) : nullptr;
    if (f) std::fclose(f);
    if (!cd) {
      state.SkipWithError("libcue cannot parse the sheet");
      return;
    }
    const int count = cd_get_ntrack(cd);
    // Laid out as discid_put wants it: slot 0 is the lead-out and slots 1 to 99 are the track
    // starts, 99 being the most tracks a CD can have.
    int offsets[100] = {};
    long end = 0;
    for (int i = 1; i <= count; ++i) {
      const Track* t = cd_get_track(cd, i);
      // libcue counts sectors from the start of the image, while libdiscid expects the 150 sectors
      // (2 s at 75 a second) that precede the first track on a disc. A track at 0 therefore
      // becomes 150.
      offsets[i] = static_cast<int>(track_get_start(t)) + 150;
      // Overwritten on every pass, so the last track decides the lead-out. A length below 1 counts
      // as 1, which keeps the lead-out past that track's start: start 1000 with length 0 gives
      // 1001.
      end = track_get_start(t) + std::max(track_get_length(t), 1L);
    }
    offsets[0] = static_cast<int>(end) + 150;
    // The offsets are plain copies by now, so the parsed sheet can go before libdiscid starts.
    cd_delete(cd);
    DiscId* d = discid_new();
    discid_put(d, 1, count, offsets);
    // The returned string belongs to the DiscId, so it has to be consumed before discid_free.
    benchmark::DoNotOptimize(discid_get_id(d));
    discid_free(d);
  }
}

// Gives the parsed disc to benchmarks that time only what is done with it. Drives are kept by
// sheet name for the life of the process. The status of ReadDisc is not passed on; callers test
// the returned pointer instead.
std::shared_ptr<const engine::cd::Disc> LoadDisc(const std::string& sheet) {
  static std::map<std::string, std::shared_ptr<engine::cd::ImageDrive>> drives;
  // A sheet not seen before gets a null entry here, which the next line fills; later calls find
  // the drive already there.
  auto& drive = drives[sheet];
  if (!drive) drive = std::make_shared<engine::cd::ImageDrive>(bench::FixturePath("cd/" + sheet));
  std::shared_ptr<const engine::cd::Disc> disc;
  drive->ReadDisc(&disc);
  return disc;
}

void Identifiers(benchmark::State& state, const std::string& sheet) {
  const std::shared_ptr<const engine::cd::Disc> disc = LoadDisc(sheet);
  if (!disc) return state.SkipWithError("the image does not load");
  for (auto _ : state) {
    // A new object each pass, so that building and releasing the identifiers is part of the
    // measured time and no pass starts from the result of the one before.
    engine::cd::DiscIds ids;
    if (engine::cd::ComputeDiscIds(*disc, &ids) != engine::Error::Ok) return state.SkipWithError("no ids");
    benchmark::DoNotOptimize(ids.musicBrainz.data());
  }
}

void TextListing(benchmark::State& state, const std::string& sheet) {
  const std::shared_ptr<const engine::cd::Disc> disc = LoadDisc(sheet);
  if (!disc) return state.SkipWithError("the image does not load");
  // The listing is used within a single full expression, so data() stays valid even where the
  // listing is a temporary.
  for (auto _ : state) benchmark::DoNotOptimize(engine::cd::CdTextListing(*disc).data());
}

// libdiscid alone, on the same table of contents.
void LibdiscidOnly(benchmark::State& state, const std::string& sheet) {
  // The table comes from the engine's own parse, and the offsets are filled before the loop.
  // Unlike LibcueAndLibdiscid, the timed part holds no file access and no parsing.
  const std::shared_ptr<const engine::cd::Disc> disc = LoadDisc(sheet);
  if (!disc) return state.SkipWithError("the image does not load");
  int offsets[100] = {};
  offsets[0] = static_cast<int>(disc->leadout) + 150;
  for (size_t i = 0; i < disc->tracks.size(); ++i)
    offsets[i + 1] = static_cast<int>(disc->tracks[i].start) + 150;
  for (auto _ : state) {
    DiscId* d = discid_new();
    discid_put(d, 1, static_cast<int>(disc->tracks.size()), offsets);
    benchmark::DoNotOptimize(discid_get_id(d));
    // LibcueAndLibdiscid does not ask for this second identifier, so the two anchors cover
    // different amounts of identifier work.
    benchmark::DoNotOptimize(discid_get_freedb_id(d));
    discid_free(d);
  }
}

// 30 s of the long test song, as one track of a BINARY image and as a WAV file, in a scratch folder.
struct SameAudio {
  std::string folder, sheet, wav;
  // CD audio runs at 75 sectors a second, so 30 s is 2250 sectors.
  static constexpr uint32_t kSectors = 30 * 75;
  SameAudio() {
    // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/bench-cd-XXXXXX";
    if (!::mkdtemp(pattern)) std::abort();
    folder = pattern;
    const std::vector<uint8_t>& song = bench::Bytes("long.wav");
    // Walks the RIFF chunks, starting after the 12 bytes of "RIFF", size and "WAVE". When the loop
    // ends, data is the offset of the data chunk's name, so its PCM starts 8 bytes further on.
    size_t data = 12;
    while (data + 8 <= song.size() && std::memcmp(&song[data], "data", 4) != 0) {
      uint32_t size;
      std::memcpy(&size, &song[data + 4], 4);
      // Each chunk is a name, a size and a payload padded to an even length. A 16-byte chunk at 12
      // leads to 36; a payload of 5 bytes advances by 14.
      data += 8 + size + (size & 1);
    }
    // Both files take this many bytes of PCM from the song, so long.wav must hold at least 30 s
    // after its data header.
    const uint32_t bytes = kSectors * engine::cd::kSectorBytes;
    const uint8_t* pcm = &song[data + 8];
    Write(folder + "/track.bin", nullptr, 0, pcm, bytes);
    // The song's own header, its data chunk cut to the same length.
    std::vector<uint8_t> header(song.begin(), song.begin() + static_cast<ptrdiff_t>(data) + 8);
    std::memcpy(&header[data + 4], &bytes, 4);
    // The RIFF size leaves out its own first 8 bytes. With a 44-byte header the field holds 36
    // plus the PCM length.
    const uint32_t riff = static_cast<uint32_t>(header.size()) - 8 + bytes;
    std::memcpy(&header[4], &riff, 4);
    Write(folder + "/track.wav", header.data(), header.size(), pcm, bytes);
    sheet = folder + "/track.cue";
    // The sheet names the image without a folder, which works because both lie in the same one.
    // INDEX 01 at zero makes the track start at the first byte of the raw PCM.
    const std::string text = "FILE \"track.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n";
    Write(sheet, reinterpret_cast<const uint8_t*>(text.data()), text.size(), nullptr, 0);
    wav = folder + "/track.wav";
  }
  ~SameAudio() {
    // The files go first because rmdir removes only an empty folder. A file added to the
    // constructor needs its name in this list too.
    for (const char* name : {"/track.bin", "/track.wav", "/track.cue"}) std::remove((folder + name).c_str());
    ::rmdir(folder.c_str());
  }
  // Writes two pieces back to back, so a header and its PCM need not be joined in memory first. A
  // piece of length 0 is skipped, which is what lets callers pass null for it.
  static void Write(const std::string& path, const uint8_t* a, size_t an, const uint8_t* b, size_t bn) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (an) std::fwrite(a, 1, an, f);
    if (bn) std::fwrite(b, 1, bn, f);
    std::fclose(f);
  }
};

// The files are made on the first call, so a run that selects neither stream benchmark writes
// nothing. Both benchmarks share the one object, and its destructor clears the folder at normal
// exit.
SameAudio& Audio() {
  static SameAudio audio;
  return audio;
}

// Reads until a read gives 0 frames and returns the total. The buffer must have room for 4096
// frames of all channels; the callers allocate two floats a frame, for stereo.
uint64_t DecodeAll(engine::Decoder& decoder, std::vector<float>& buffer) {
  uint64_t frames = 0;
  while (const size_t n = decoder.Read(buffer.data(), 4096)) frames += n;
  return frames;
}

void TrackStreamDecode(benchmark::State& state) {
  engine::cd::ImageDrive drive(Audio().sheet);
  std::shared_ptr<const engine::cd::Disc> disc;
  if (drive.ReadDisc(&disc) != engine::Error::Ok) return state.SkipWithError("the image does not load");
  std::vector<float> buffer(4096 * 2);
  uint64_t frames = 0;
  for (auto _ : state) {
    // A decoder made afresh each pass starts at the beginning of the track. The drive and its
    // table of contents are set up once, outside the timing.
    engine::cd::TrackDecoder track(drive.OpenAudio(), disc->tracks[0], {});
    frames = DecodeAll(track, buffer);
    benchmark::DoNotOptimize(buffer.data());
  }
  // WavStreamDecode publishes the same counter, so the output shows whether both sides decoded the
  // same length. At 44.1 kHz, 30 s is 1,323,000 frames.
  state.counters["frames"] = static_cast<double>(frames);
}

void WavStreamDecode(benchmark::State& state) {
  engine::MediaSource source;
  source.path = Audio().wav;
  std::vector<float> buffer(4096 * 2);
  uint64_t frames = 0;
  for (auto _ : state) {
    // Opening is timed here just as building the TrackDecoder is on the other side.
    engine::OpenResult opened = engine::OpenDecoder(source, engine::CodecSet{});
    if (!opened.decoder) return state.SkipWithError("the WAV does not open");
    frames = DecodeAll(*opened.decoder, buffer);
    benchmark::DoNotOptimize(buffer.data());
  }
  state.counters["frames"] = static_cast<double>(frames);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<bench::Comparison> comparisons;
  // Registers one benchmark with five repetitions. The extra arguments are taken by value, so the
  // sheet name outlives the loop variable it came from.
  auto add = [](const std::string& name, benchmark::TimeUnit unit, auto function, auto... args) {
    bench::Setup(benchmark::RegisterBenchmark(name.c_str(), function, args...), unit, 5);
  };
  for (const char* sheet : {"single.cue", "split.cue", "known.cue"}) {
    const std::string s = sheet;
    const std::string anchor = "CD/libcue_parse+libdiscid/" + s;
    add(anchor, benchmark::kMicrosecond, LibcueAndLibdiscid, s);
    add("CD/open_and_toc/" + s, benchmark::kMicrosecond, OpenImageDrive, s);
    add("CD/identifiers/" + s, benchmark::kMicrosecond, Identifiers, s);
    add("CD/cd_text/" + s, benchmark::kMicrosecond, TextListing, s);
    add("CD/libdiscid/" + s, benchmark::kMicrosecond, LibdiscidOnly, s);
    for (const char* what : {"open_and_toc", "identifiers", "cd_text"}) {
      const std::string name = "CD/" + std::string(what) + "/" + s;
      // With no anchors named, the limit is an absolute time in milliseconds; the entry after it
      // sets a ratio of 2.0 against the anchor. Names must match the registered ones exactly, as
      // strings are all that link the two.
      comparisons.push_back({name, {}, 0.2, name + " (ms)"});
      comparisons.push_back({name, {anchor}, 2.0, name + " vs libcue+libdiscid"});
    }
    comparisons.push_back(
        {"CD/identifiers/" + s, {"CD/libdiscid/" + s}, 2.0, "CD/identifiers/" + s + " vs libdiscid"});
  }
  add("CD/track_stream_decode/30s", benchmark::kMillisecond, TrackStreamDecode);
  add("CD/wav_stream_decode/30s", benchmark::kMillisecond, WavStreamDecode);
  // The track stream may cost at most a tenth more than the engine's own WAV decoding.
  comparisons.push_back(
      {"CD/track_stream_decode/30s", {"CD/wav_stream_decode/30s"}, 1.1, "CD/track_stream_decode/30s vs WAV"});
  return bench::RunAndCompare(argc, argv, "bench_cd", std::move(comparisons));
}

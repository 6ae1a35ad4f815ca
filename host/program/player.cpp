#include "host/program/player.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>
#include <thread>

#include "audio_library.h"
#include "host/program/drive_listing.h"
#include "host/program/effect_speed.h"
#include "host/program/engine_calls.h"
#include "host/program/engine_start.h"
#include "host/program/error_text.h"
#include "host/program/file_reading.h"
#include "host/program/keys.h"
#include "host/program/song_list.h"
#include "host/program/song_title.h"
#include "host/program/text_width.h"
#include "text/utf16.h"

namespace player {
namespace {

// A live status line is redrawn this often; without one the program wakes only for what is due.
constexpr int kRedrawMilliseconds = 50;
// Near a song's end it looks often, so that the next song starts as soon as the channel says this one
// stopped (which it does once the last sample is mixed, while the output still plays it).
constexpr double kEndWatchSeconds = 0.5;
constexpr int kEndWatchMilliseconds = 2;
// Until a song is first heard it looks often too: how long that took is the output's lag, which tells an
// early end from the output still playing out what it holds.
constexpr int kFirstSoundMilliseconds = 5;
constexpr uint32_t kSpectrumValues = 256;
constexpr uint32_t kSpectrumBars = 32;
constexpr double kShortSeek = 5.0;
constexpr double kLongSeek = 60.0;
constexpr int kVolumeStepPercent = 10;
// The channel's volume slide takes 200 ms; the state word says "fading" a little longer than that.
constexpr auto kFadeShown = std::chrono::milliseconds(300);
// A song that stops this far short of its length stopped early (damage it could not decode past).
constexpr double kShortEndSeconds = 0.5;
// The last song's tail is waited for up to its lag and this much more before the engine shuts down.
constexpr double kPlayOutSeconds = 0.25;

const char* StateWord(uint32_t state, bool fading) {
  switch (state) {
    case BASS_ACTIVE_PAUSED:
      return "paused";
    case BASS_ACTIVE_STALLED:
      return "waiting";
    case BASS_ACTIVE_STOPPED:
      return "stopped";
    default:
      return fading ? "fading" : "playing";
  }
}

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

std::string CdDriveName(int32_t drive) { return "CD drive " + std::to_string(drive); }

}  // namespace

Player::Player(ChannelModule& module, const Options& options, Terminal& terminal, StatusDisplay& display)
    : module_(module),
      audio_(*module.Audio()),
      options_(options),
      terminal_(terminal),
      display_(display),
      volumePercent_(options.volumePercent) {
  const char* output = std::getenv("AUDIO_ENGINE_OUTPUT");
  captureOutput_ = output != nullptr && std::string_view(output).substr(0, 4) == "wav:";
}

int Player::LoadEffects(std::string* error) {
  for (const EffectCue& cue : options_.effects) {
    std::vector<uint8_t> data;
    std::string problem;
    if (!ReadWholeFile(cue.file, &data, &problem)) {
      *error = "cannot use the effect " + cue.file + ": " + problem;
      return StopSignal() != 0 ? 128 + StopSignal() : 1;
    }
    // The channel leaves an effect whose scaled rate the engine refuses at its own speed, without a word:
    // the engine is asked which rates it takes for this effect.
    const engine::SongProbe probe(data.data(), data.size());
    if (std::string tooFast = EffectSpeedProblem(cue.file, probe.Rate(), options_.effectSpeed,
                                                 [&](float rate) { return probe.TakesRate(rate); });
        !tooFast.empty()) {
      *error = Printable(tooFast);
      return 2;
    }
    effectData_.push_back(std::move(data));
    effectRefused_.push_back(false);
  }
  return 0;
}

void Player::Fail(const std::string& message) {
  Notice(message);
  failed_ = true;
}

void Player::Notice(const std::string& message) {
  display_.Clear();
  std::fprintf(stderr, "quillfern-host: %s\n", Printable(message).c_str());
}

bool Player::AddCdTracks() {
  const CdTrack cd = *options_.cd;
  const int32_t drives = audio_.GetCDDRiveCount();
  const std::string drive = CdDriveName(cd.drive);
  if (cd.drive >= drives) {
    Fail("there is no " + drive + ": " +
         (drives == 0 ? std::string("no CD drives were found")
                      : std::to_string(drives) + (drives == 1 ? " drive" : " drives") + ", from 0") +
         " (--drives lists them)");
    return false;
  }
  const auto index = static_cast<uint32_t>(cd.drive);
  if (!audio_.GetIsCDReady(index)) {
    const std::string problem = DriveProblem(index);
    Fail(drive + " has no disc ready to play" + (problem.empty() ? "" : ": " + problem));
    return false;
  }
  const uint32_t tracks = audio_.GetCD_TrackCount(index);
  if (tracks == UINT32_MAX) {
    Fail("the tracks of the disc in " + drive + " cannot be read: " + engine::ErrorText(engine::LastError()));
    return false;
  }
  if (cd.track != 0) {
    if (static_cast<uint32_t>(cd.track) > tracks) {
      Fail("track " + std::to_string(cd.track) + " is out of range: the disc in " + drive + " has " +
           std::to_string(tracks) + (tracks == 1 ? " track" : " tracks"));
      return false;
    }
    entries_.push_back({"", "", cd.track});
    return true;
  }
  // The whole disc: its audio tracks in order; a data track has no sound to play.
  for (uint32_t t = 1; t <= tracks; ++t)
    if (!IsDataTrack(module_, index, t)) entries_.push_back({"", "", static_cast<int32_t>(t)});
  if (entries_.empty()) Fail("the disc in " + drive + " has no audio tracks");
  return !entries_.empty();
}

bool Player::Prepare() {
  if (options_.cd) return AddCdTracks();
  for (const PlaylistSong& song : ListSongs(options_.songs, [this](const std::string& why) { Fail(why); }))
    entries_.push_back({song.path, song.title, 0});
  if (options_.shuffle) std::shuffle(entries_.begin(), entries_.end(), std::mt19937(std::random_device()()));
  return !entries_.empty();
}

int Player::Run() {
  if (!Prepare()) return StopSignal() != 0 ? 128 + StopSignal() : 1;
  size_t index = 0;
  bool playedThisRound = false;
  while (true) {
    if (index >= entries_.size()) {
      // Round again only when something played: a list of songs that all fail would spin.
      if (!options_.loop || !playedThisRound) break;
      index = 0;
      playedThisRound = false;
    }
    const Outcome outcome = PlayEntry(index, index);
    if (outcome != Outcome::kSkipped && outcome != Outcome::kFatal) playedThisRound = true;
    if (OutputFailed()) return 1;
    switch (outcome) {
      case Outcome::kEnded:
      case Outcome::kNext:
      case Outcome::kSkipped:
        ++index;
        break;
      case Outcome::kPrevious:
        index = index > 0 ? index - 1 : (options_.loop ? entries_.size() - 1 : 0);
        break;
      case Outcome::kRestart:
        break;
      case Outcome::kQuit:
        return failed_ ? 1 : 0;
      case Outcome::kSignal:
        return 128 + StopSignal();
      case Outcome::kFatal:
        return 1;
    }
    if (StopSignal() != 0) return 128 + StopSignal();
  }
  return failed_ ? 1 : 0;
}

bool Player::OutputFailed() {
  const engine::OutputFault fault = engine::TakeOutputFault();
  if (fault.code == 0) return false;
  // The engine's description names what failed and why ("writing FILE: No space left on device").
  const std::string words = fault.text.empty() ? engine::ErrorText(fault.code) : fault.text;
  if (captureOutput_) {
    // Nothing more can be written: playing on would only pretend.
    Fail("the capture stopped: " + words);
    return true;
  }
  Fail("the sound device failed: " + words + "; the next song looks for it again");
  return false;
}

std::string Player::EntryName(const Entry& entry) const {
  if (entry.track != 0)
    return "track " + std::to_string(entry.track) + " of " + CdDriveName(options_.cd->drive);
  return IsStandardInput(entry.file) ? "standard input" : entry.file;
}

float Player::Volume() const { return muted_ ? 0.0f : static_cast<float>(volumePercent_) / 100.0f; }

bool Player::StartFile(const Entry& entry, float* result) {
  // Opened stopped: its volume and position are set before the first sample is mixed.
  constexpr bool kStopped = true;
  const bool standardInput = IsStandardInput(entry.file);
  if (standardInput || options_.memory) {
    std::vector<uint8_t> data;
    std::string problem;
    if (standardInput && standardInputRead_) {
      data = standardInput_;
    } else if (!ReadWholeFile(standardInput ? "-" : entry.file, &data, &problem)) {
      if (StopSignal() == 0) Fail("cannot play " + EntryName(entry) + ": " + problem);
      return false;
    }
    if (standardInput && !standardInputRead_) {
      standardInput_ = data;
      standardInputRead_ = true;
    }
    *result = audio_.PlayBuffer(data.data(), 0, kStopped, false, static_cast<uint32_t>(data.size()));
    // The call has freed the previous song's stream, and the engine restart has let go of its memory.
    songData_.swap(data);
  } else {
    std::u16string name = utf16::FromUtf8(entry.file);
    *result = audio_.PlayFile(name.data(), 0, kStopped, false);
  }
  return true;
}

bool Player::Start(const Entry& entry, double* length, bool* fatal) {
  if (entry.track != 0) return StartCdTrack(entry, length, fatal);
  const uint32_t failedStarts = module_.FailedStarts();
  float result = 0.0f;
  if (!StartFile(entry, &result)) return false;
  if (module_.FailedStarts() != failedStarts) {
    Fail(EngineStartFailure(module_.LastStartError()));
    *fatal = true;
    return false;
  }
  if (const int32_t code = ErrorCodeOfResult(result); code != 0) {
    const bool fromName = !options_.memory && !IsStandardInput(entry.file);
    std::string message = "cannot play " + EntryName(entry) + ": ";
    if (fromName && code == BASS_ERROR_FILEFORM && IsEmptyFile(entry.file)) {
      message += "it is empty";
    } else {
      message += SongErrorText(code);
      if (code == BASS_ERROR_FILEOPEN && fromName) {
        if (std::string problem = FileNameProblem(entry.file); !problem.empty()) message += ": " + problem;
      }
    }
    Fail(message);
    return false;
  }
  *length = result;
  if (options_.start > 0.0 && options_.start >= *length) {
    Notice("skipping " + EntryName(entry) + ": it is " + Clock(*length) + " long, --start " +
           Clock(options_.start) + " is past its end");
    audio_.Stop();
    return false;
  }
  BeginPlayback(*length, true);
  const std::string fallback = !entry.title.empty()          ? entry.title
                               : IsStandardInput(entry.file) ? EntryName(entry)
                                                             : BaseName(entry.file);
  title_ = SongTitle(audio_.GetTags(), fallback);
  return true;
}

bool Player::StartCdTrack(const Entry& entry, double* length, bool* fatal) {
  const int32_t drive = options_.cd->drive;
  const uint32_t failedStarts = module_.FailedStarts();
  const float result = audio_.PlayCD(drive, entry.track, false);
  if (module_.FailedStarts() != failedStarts) {
    Fail(EngineStartFailure(module_.LastStartError()));
    *fatal = true;
    return false;
  }
  if (const int32_t code = ErrorCodeOfResult(result); code != 0) {
    Fail("cannot play " + EntryName(entry) + ": " + engine::ErrorText(code));
    return false;
  }
  *length = result;
  // The channel starts a track at once: its volume and position follow at once.
  BeginPlayback(*length, false);
  title_ = "track " + std::to_string(entry.track) + ": " + SongTitle(audio_.GetTags(), CdDriveName(drive));
  return true;
}

void Player::BeginPlayback(double length, bool stopped) {
  // Set, not slid: the volume chosen for the last song carries over as it is.
  if (Volume() != 1.0f) engine::SetVolumeNow(audio_.currentStream, Volume());
  if (options_.start > 0.0 && options_.start < length) audio_.SetPosition(static_cast<float>(options_.start));
  if (stopped) audio_.Resume();
}

void Player::ChangeVolume(int stepPercent) {
  muted_ = false;
  volumePercent_ = std::clamp(volumePercent_ + stepPercent, 0, kMaxVolumePercent);
  audio_.SetVolume(Volume());
  fadingUntil_ = std::chrono::steady_clock::now() + kFadeShown;
}

void Player::ToggleMute() {
  muted_ = !muted_;
  audio_.SetVolume(Volume());
  fadingUntil_ = std::chrono::steady_clock::now() + kFadeShown;
}

void Player::Seek(double delta, double length, Progress& progress) {
  const double target =
      std::clamp(static_cast<double>(audio_.GetPosition()) + delta, 0.0, std::max(length, 0.0));
  audio_.SetPosition(static_cast<float>(target));
  // A seek is no time heard.
  progress.lastPosition = target;
}

StatusView Player::View(double length) {
  StatusView view;
  view.position = audio_.GetPosition();
  view.length = length;
  // The state after the levels: a stream's first level query waits until the stream is heard, and a
  // song started part-way is not shown waiting beside the levels of its sound.
  const uint32_t level = audio_.GetLevels();
  if (level != UINT32_MAX) {
    view.leftLevel = level & 0xFFFF;
    view.rightLevel = level >> 16;
  }
  const auto state = static_cast<uint32_t>(audio_.GetChannelState());
  view.state = StateWord(state, std::chrono::steady_clock::now() < fadingUntil_);
  if (terminal_.OutputIsTerminal()) {
    // Paused or stopped, nothing is heard: the spectrum goes blank with the meters rather than hold the
    // last moment, and keeps its place so that the line keeps its layout.
    float magnitudes[kSpectrumValues] = {};
    if (state != BASS_ACTIVE_PAUSED && state != BASS_ACTIVE_STOPPED) audio_.GetSpectrumFFT256(magnitudes);
    view.spectrum = SpectrumBars(magnitudes, kSpectrumValues, kSpectrumBars);
  }
  view.title = title_;
  view.volumePercent = volumePercent_;
  view.muted = muted_;
  return view;
}

int Player::WaitMilliseconds(const StatusView& view, const Progress& progress) const {
  double wait = display_.Live() ? kRedrawMilliseconds / 1000.0 : display_.SecondsToNextLine();
  if (view.state == "paused" || view.state == "stopped") return static_cast<int>(std::ceil(wait * 1000.0));
  if (progress.lag < 0.0) wait = std::min(wait, kFirstSoundMilliseconds / 1000.0);
  const double lag = std::max(progress.lag, 0.0);
  if (view.length > 0.0) {
    const double toEnd = view.length - view.position - lag;
    wait =
        std::min(wait, toEnd < kEndWatchSeconds ? kEndWatchMilliseconds / 1000.0 : toEnd - kEndWatchSeconds);
  }
  if (options_.seconds > 0.0) wait = std::min(wait, options_.seconds - progress.heard);
  for (size_t i = 0; i < options_.effects.size(); ++i)
    if (options_.effects[i].seconds > view.position)
      wait = std::min(wait, options_.effects[i].seconds - view.position);
  return std::max(1, static_cast<int>(std::ceil(wait * 1000.0)));
}

double Player::JudgeEnd(const Entry& entry, double length, const Progress& progress) {
  double reached = audio_.GetPosition();
  // Stopped once its last sample was mixed: what the output still holds plays on for about the lag it
  // showed at the start. Only an end that looks early is waited for until the position settles.
  const double lag = progress.lag >= 0.0 ? progress.lag : 0.0;
  if (reached + lag + kShortEndSeconds >= length) return length;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(2500);
  int still = 0;
  while (still < 3 && std::chrono::steady_clock::now() < deadline && StopSignal() == 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const double now = audio_.GetPosition();
    still = now == reached ? still + 1 : 0;
    reached = now;
  }
  if (reached + kShortEndSeconds >= length || reached >= 0.98 * length) return length;
  const std::string name = EntryName(entry);
  if (reached < kShortEndSeconds) {
    Fail("nothing of " + name + " could be played: its audio could not be decoded (is the file damaged?)");
  } else {
    Notice(name + " stopped at " + Clock(reached) + " of " + Clock(length) +
           ": the rest could not be decoded (is the file damaged?)");
  }
  return reached;
}

void Player::PlayOut(const Progress& progress) {
  // The position follows what is heard, and moves on after the end until the output has played out what
  // it holds: it is watched until it stands still, for at most about the lag the output showed.
  const double lag = progress.lag >= 0.0 ? progress.lag : 0.0;
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::duration<double>(lag + kPlayOutSeconds);
  double reached = audio_.GetPosition();
  int still = 0;
  while (still < 3 && std::chrono::steady_clock::now() < deadline && StopSignal() == 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(kEndWatchMilliseconds * 2));
    const double now = audio_.GetPosition();
    still = now == reached ? still + 1 : 0;
    reached = now;
  }
}

Player::Outcome Player::PlayEntry(size_t index, size_t place) {
  const Entry& entry = entries_[index];
  double length = 0.0;
  bool fatal = false;
  if (!Start(entry, &length, &fatal)) {
    if (StopSignal() != 0) return Outcome::kSignal;
    return fatal ? Outcome::kFatal : Outcome::kSkipped;
  }
  Progress progress;
  progress.started = std::chrono::steady_clock::now();
  progress.startPosition = progress.lastPosition = options_.start < length ? options_.start : 0.0;

  std::string heading = "playing ";
  if (entries_.size() > 1)
    heading = "[" + std::to_string(place + 1) + "/" + std::to_string(entries_.size()) + "] " + heading;
  std::string shownTitle = title_;
  if (entry.track != 0) shownTitle = SongTitle(audio_.GetTags(), CdDriveName(options_.cd->drive));
  display_.Say(Printable(heading + EntryName(entry)) + " (" + Clock(length) + "): " + shownTitle);

  std::vector<bool> fired(effectData_.size(), false);
  // The last state stays on screen above whatever comes next.
  const auto leave = [&](Outcome outcome, bool ended, double at = 0.0) {
    StatusView last = View(length);
    if (ended) last.position = at;
    display_.Show(last, true);
    display_.Finish();
    return outcome;
  };
  StatusView view = View(length);
  display_.Show(view, true);
  while (true) {
    if (StopSignal() != 0) return leave(Outcome::kSignal, false);
    pendingInput_ += terminal_.ReadInput(WaitMilliseconds(view, progress));
    for (Key key : TakeKeys(pendingInput_)) {
      switch (key) {
        case Key::kPause:
          if (static_cast<uint32_t>(audio_.GetChannelState()) == BASS_ACTIVE_PAUSED) {
            audio_.Resume();
          } else {
            audio_.Pause();
            if (progress.lag < 0.0) progress.pausedBeforeHeard = true;
          }
          break;
        case Key::kBack:
          Seek(-kShortSeek, length, progress);
          break;
        case Key::kForward:
          Seek(kShortSeek, length, progress);
          break;
        case Key::kBackLong:
          Seek(-kLongSeek, length, progress);
          break;
        case Key::kForwardLong:
          Seek(kLongSeek, length, progress);
          break;
        case Key::kLouder:
          ChangeVolume(kVolumeStepPercent);
          break;
        case Key::kQuieter:
          ChangeVolume(-kVolumeStepPercent);
          break;
        case Key::kMute:
          ToggleMute();
          break;
        case Key::kNext:
          return leave(Outcome::kNext, false);
        case Key::kPrevious:
          return leave(index > 0 || options_.loop ? Outcome::kPrevious : Outcome::kRestart, false);
        case Key::kQuit:
          return leave(Outcome::kQuit, false);
      }
    }
    if (OutputFailed()) return leave(Outcome::kFatal, false);
    view = View(length);
    const bool paused = view.state == "paused";
    const auto now = std::chrono::steady_clock::now();
    if (progress.lag < 0.0 && view.position > progress.startPosition) {
      // The first poll that hears the song: the time since its start, less what was heard meanwhile.
      progress.lag =
          progress.pausedBeforeHeard
              ? 0.0
              : std::max(0.0, Seconds(now - progress.started) - (view.position - progress.startPosition));
    }
    if (!paused && view.position > progress.lastPosition)
      progress.heard += view.position - progress.lastPosition;
    progress.lastPosition = std::max(progress.lastPosition, view.position);
    for (size_t i = 0; i < effectData_.size(); ++i) {
      if (fired[i] || paused || view.position < options_.effects[i].seconds) continue;
      audio_.PlayBuffer_SoundEffect(effectData_[i].data(), static_cast<uint32_t>(effectData_[i].size()),
                                    options_.effectVolume, options_.effectSpeed);
      fired[i] = true;
      // The channel only logs a refused effect; a file that is no sound at all is said once, not per song.
      if (const int32_t code = engine::LastError(); code != 0 && !effectRefused_[i]) {
        effectRefused_[i] = true;
        Fail("cannot play the effect " + options_.effects[i].file + ": " + engine::ErrorText(code));
      }
    }
    if (view.state == "stopped") {
      const double at = JudgeEnd(entry, length, progress);
      if (index + 1 == entries_.size() && !options_.loop) PlayOut(progress);
      return leave(Outcome::kEnded, true, at);
    }
    if (options_.seconds > 0.0 && progress.heard >= options_.seconds) return leave(Outcome::kEnded, false);
    display_.Show(view);
  }
}

}  // namespace player

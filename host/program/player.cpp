#include "host/program/player.h"

#include <algorithm>
#include <thread>

#include "audio_library.h"
#include "host/program/drive_listing.h"
#include "host/program/effect_speed.h"
#include "host/program/engine_start.h"
#include "host/program/error_text.h"
#include "host/program/file_reading.h"
#include "host/program/keys.h"
#include "host/program/song_title.h"
#include "host/program/text_width.h"
#include "text/utf16.h"

namespace player {
namespace {

constexpr int kPollMilliseconds = 50;
constexpr uint32_t kSpectrumValues = 256;
constexpr uint32_t kSpectrumBars = 32;
constexpr double kShortSeek = 5.0;
constexpr double kLongSeek = 60.0;
constexpr int kVolumeStepPercent = 10;
// The channel's volume slide takes 200 ms; the state word says "fading" a little longer than that.
constexpr auto kFadeShown = std::chrono::milliseconds(300);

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

}  // namespace

Player::Player(ChannelModule& module, const Options& options, Terminal& terminal, StatusDisplay& display)
    : module_(module), audio_(*module.Audio()), options_(options), terminal_(terminal), display_(display) {
  if (options.cd) {
    entries_.push_back({"", true});
  } else {
    for (const std::string& song : options.songs) entries_.push_back({song, false});
  }
}

int Player::LoadEffects(std::string* error) {
  for (const EffectCue& cue : options_.effects) {
    std::vector<uint8_t> data;
    std::string problem;
    if (!ReadWholeFile(cue.file, &data, &problem)) {
      *error = "cannot use the effect " + cue.file + ": " + problem;
      return 1;
    }
    // The channel leaves an effect whose scaled rate the engine refuses at its own speed, without a word.
    if (std::string tooFast = EffectSpeedProblem(cue.file, EffectRate(data), options_.effectSpeed);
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
  display_.Clear();
  std::fprintf(stderr, "quillfern-host: %s\n", Printable(message).c_str());
  failed_ = true;
}

int Player::Run() {
  size_t index = 0;
  while (index < entries_.size()) {
    switch (PlayEntry(index)) {
      case Outcome::kEnded:
      case Outcome::kNext:
      case Outcome::kSkipped:
        ++index;
        break;
      case Outcome::kPrevious:
        if (index > 0) --index;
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
  }
  return failed_ ? 1 : 0;
}

bool Player::Start(const Entry& entry, double* length, bool* fatal) {
  if (entry.cd) return StartCdTrack(length, fatal);
  const uint32_t failedStarts = module_.FailedStarts();
  // Below full volume the song starts stopped, so that it can fade in to the chosen volume.
  const bool stoppedAtStart = volumePercent_ < 100;
  float result = 0.0f;
  if (options_.memory) {
    std::vector<uint8_t> data;
    std::string problem;
    if (!ReadWholeFile(entry.file, &data, &problem)) {
      Fail("cannot play " + entry.file + ": " + problem);
      return false;
    }
    result = audio_.PlayBuffer(data.data(), 0, stoppedAtStart, false, static_cast<uint32_t>(data.size()));
    // The call has freed the previous song's stream, and the engine restart has let go of its memory.
    songData_.swap(data);
  } else {
    std::u16string name = utf16::FromUtf8(entry.file);
    result = audio_.PlayFile(name.data(), 0, stoppedAtStart, false);
  }
  if (module_.FailedStarts() != failedStarts) {
    Fail(EngineStartFailure(module_.LastStartError()));
    *fatal = true;
    return false;
  }
  if (const int32_t code = ErrorCodeOfResult(result); code != 0) {
    std::string message = "cannot play " + entry.file + ": " + SongErrorText(code);
    if (code == BASS_ERROR_FILEOPEN && !options_.memory) {
      if (std::string problem = FileNameProblem(entry.file); !problem.empty()) message += ": " + problem;
    }
    Fail(message);
    return false;
  }
  *length = result;
  ApplyVolumeAtStart(stoppedAtStart);
  title_ = SongTitle(audio_.GetTags(), BaseName(entry.file));
  return true;
}

bool Player::StartCdTrack(double* length, bool* fatal) {
  const CdTrack cd = *options_.cd;
  const int32_t drives = audio_.GetCDDRiveCount();
  const std::string drive = "CD drive " + std::to_string(cd.drive);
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
  if (tracks != UINT32_MAX && static_cast<uint32_t>(cd.track) > tracks) {
    Fail("track " + std::to_string(cd.track) + " is out of range: the disc in " + drive + " has " +
         std::to_string(tracks) + (tracks == 1 ? " track" : " tracks"));
    return false;
  }
  const uint32_t failedStarts = module_.FailedStarts();
  const float result = audio_.PlayCD(cd.drive, cd.track, false);
  if (module_.FailedStarts() != failedStarts) {
    Fail(EngineStartFailure(module_.LastStartError()));
    *fatal = true;
    return false;
  }
  if (const int32_t code = ErrorCodeOfResult(result); code != 0) {
    Fail("cannot play track " + std::to_string(cd.track) + " of " + drive + ": " + EngineErrorText(code));
    return false;
  }
  *length = result;
  ApplyVolumeAtStart(false);
  title_ = SongTitle(audio_.GetTags(), "track " + std::to_string(cd.track) + " of " + drive);
  return true;
}

void Player::ApplyVolumeAtStart(bool stoppedAtStart) {
  if (volumePercent_ == 100) return;
  const float volume = static_cast<float>(volumePercent_) / 100.0f;
  if (!stoppedAtStart) {
    audio_.SetVolume(volume);
    return;
  }
  // Silent first (rate 0 keeps the stream's own), then a slide up once the mixer has taken the silence
  // in: a slide asked for before that would start from full volume.
  audio_.StreamSetAtrributes(audio_.currentStream, 0, 0, 0);
  audio_.Resume();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
  while (audio_.GetPosition() <= 0.0f && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  audio_.SetVolume(volume);
  fadingUntil_ = std::chrono::steady_clock::now() + kFadeShown;
}

void Player::ChangeVolume(int stepPercent) {
  volumePercent_ = std::clamp(volumePercent_ + stepPercent, 0, 100);
  audio_.SetVolume(static_cast<float>(volumePercent_) / 100.0f);
  fadingUntil_ = std::chrono::steady_clock::now() + kFadeShown;
}

void Player::Seek(double delta, double length) {
  const double target =
      std::clamp(static_cast<double>(audio_.GetPosition()) + delta, 0.0, std::max(length, 0.0));
  audio_.SetPosition(static_cast<float>(target));
}

StatusView Player::View(double length) {
  StatusView view;
  const auto state = static_cast<uint32_t>(audio_.GetChannelState());
  view.state = StateWord(state, std::chrono::steady_clock::now() < fadingUntil_);
  view.position = audio_.GetPosition();
  view.length = length;
  const uint32_t level = audio_.GetLevels();
  if (level != UINT32_MAX) {
    view.leftLevel = level & 0xFFFF;
    view.rightLevel = level >> 16;
  }
  if (terminal_.OutputIsTerminal() && state != BASS_ACTIVE_STOPPED) {
    float magnitudes[kSpectrumValues] = {};
    audio_.GetSpectrumFFT256(magnitudes);
    view.spectrum = SpectrumBars(magnitudes, kSpectrumValues, kSpectrumBars);
  }
  view.title = title_;
  view.volumePercent = volumePercent_;
  return view;
}

Player::Outcome Player::PlayEntry(size_t index) {
  const Entry& entry = entries_[index];
  double length = 0.0;
  bool fatal = false;
  if (!Start(entry, &length, &fatal)) return fatal ? Outcome::kFatal : Outcome::kSkipped;

  std::string heading = "playing ";
  if (entries_.size() > 1)
    heading = "[" + std::to_string(index + 1) + "/" + std::to_string(entries_.size()) + "] " + heading;
  heading += entry.cd ? "track " + std::to_string(options_.cd->track) + " of CD drive " +
                            std::to_string(options_.cd->drive)
                      : entry.file;
  display_.Say(Printable(heading) + " (" + Clock(length) + "): " + title_);

  std::vector<bool> fired(effectData_.size(), false);
  // --seconds counts time played: a pause does not use it up.
  double played = 0.0;
  auto lastPoll = std::chrono::steady_clock::now();
  // The last state stays on screen above whatever comes next.
  const auto leave = [&](Outcome outcome, bool ended) {
    StatusView last = View(length);
    if (ended) last.position = length;
    display_.Show(last, true);
    display_.Finish();
    return outcome;
  };
  display_.Show(View(length), true);
  while (true) {
    if (StopSignal() != 0) return leave(Outcome::kSignal, false);
    pendingInput_ += terminal_.ReadInput(kPollMilliseconds);
    for (Key key : TakeKeys(pendingInput_)) {
      switch (key) {
        case Key::kPause:
          if (static_cast<uint32_t>(audio_.GetChannelState()) == BASS_ACTIVE_PAUSED) {
            audio_.Resume();
          } else {
            audio_.Pause();
          }
          break;
        case Key::kBack:
          Seek(-kShortSeek, length);
          break;
        case Key::kForward:
          Seek(kShortSeek, length);
          break;
        case Key::kBackLong:
          Seek(-kLongSeek, length);
          break;
        case Key::kForwardLong:
          Seek(kLongSeek, length);
          break;
        case Key::kLouder:
          ChangeVolume(kVolumeStepPercent);
          break;
        case Key::kQuieter:
          ChangeVolume(-kVolumeStepPercent);
          break;
        case Key::kNext:
          return leave(Outcome::kNext, false);
        case Key::kPrevious:
          return leave(index > 0 ? Outcome::kPrevious : Outcome::kRestart, false);
        case Key::kQuit:
          return leave(Outcome::kQuit, false);
      }
    }
    const StatusView view = View(length);
    const bool paused = view.state == "paused";
    for (size_t i = 0; i < effectData_.size(); ++i) {
      if (fired[i] || paused || view.position < options_.effects[i].seconds) continue;
      audio_.PlayBuffer_SoundEffect(effectData_[i].data(), static_cast<uint32_t>(effectData_[i].size()),
                                    options_.effectVolume, options_.effectSpeed);
      fired[i] = true;
      // The channel only logs a refused effect; a file that is no sound at all is said once, not per song.
      if (const int32_t code = LastEngineError(); code != 0 && !effectRefused_[i]) {
        effectRefused_[i] = true;
        Fail("cannot play the effect " + options_.effects[i].file + ": " + EngineErrorText(code));
      }
    }
    if (view.state == "stopped") return leave(Outcome::kEnded, true);
    const auto now = std::chrono::steady_clock::now();
    if (!paused) played += std::chrono::duration<double>(now - lastPoll).count();
    lastPoll = now;
    if (options_.seconds > 0.0 && played >= options_.seconds) return leave(Outcome::kEnded, false);
    display_.Show(view);
  }
}

}  // namespace player

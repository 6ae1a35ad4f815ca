/*
 * Turns the command line into an Options value, or into an error text when something in it does
 * not fit. One static table holds each option's name, its number of values and a handler that
 * checks them and writes into Options; ParseCommandLine walks the arguments, looks options up
 * there and takes the rest as songs. After the walk it checks which options go together and
 * settles the task. The usage and help texts stand beside the table and are written by hand.
 */
#include "host/program/options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string_view>

namespace player {
namespace {

// The whole text must be one finite number. On refusal *out keeps its old value, so a default in
// Options survives a bad argument.
bool ParseNumber(const std::string& text, double* out) {
  if (text.empty()) return false;
  char* end = nullptr;
  // strtod sets errno on a range error but does not clear it on success, so a value left by an
  // earlier call would otherwise refuse a good number.
  errno = 0;
  const double value = std::strtod(text.c_str(), &end);
  // For "12x" end stops at the x, short of the text's end; 1e999 sets errno; "inf" and "nan" parse
  // in full and are caught by isfinite.
  if (end != text.c_str() + text.size() || errno != 0 || !std::isfinite(value)) return false;
  *out = value;
  return true;
}

// Seconds ("83.5") or minutes and seconds ("1:23.5"), or hours too ("1:02:03").
bool ParseTime(const std::string& text, double* out) {
  // total carries the parts read so far, already scaled for the next one. "1:02:03" gives (0 + 1)
  // * 60 = 60, then (60 + 2) * 60 = 3720, then 3720 + 3 = 3723 seconds.
  double total = 0.0;
  size_t from = 0;
  while (true) {
    const size_t colon = text.find(':', from);
    const std::string part = text.substr(from, colon == std::string::npos ? std::string::npos : colon - from);
    double value = 0.0;
    // An empty part, as in ":30" or "1:", fails in ParseNumber. The character check refuses forms
    // that ParseNumber takes but a clock time does not have, such as "1e3", "+5" and "-0", which
    // is not below 0.0.
    if (!ParseNumber(part, &value) || value < 0.0 || part.find_first_of("eE+-") != std::string::npos)
      return false;
    if (colon == std::string::npos) {
      // from is above 0 once a colon has been passed, so the limit of 60 holds for the later parts
      // alone: "90" and "90:00" are fine, "1:75" is not.
      if (from > 0 && value >= 60.0) return false;
      *out = total + value;
      return true;
    }
    // Only the last part may have a fraction: "1:23.5" is accepted, "1.5:20" is not.
    if (value != std::floor(value) || (from > 0 && value >= 60.0)) return false;
    total = (total + value) * 60.0;
    from = colon + 1;
    // Bounds the total while parts keep coming, since each further colon multiplies it by 60.
    if (total > 1e9) return false;
  }
}

bool ParseIndex(const std::string& text, int32_t* out) {
  // Nine digits at most: 999999999 is below the int32_t maximum of 2147483647, so neither strtol
  // nor the cast can overflow. Signs and spaces are refused along with other non-digits.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 9)
    return false;
  *out = static_cast<int32_t>(std::strtol(text.c_str(), nullptr, 10));
  return true;
}

// Each option takes a fixed number of values; its handler returns an error text, or "" when it accepts them.
struct OptionSpec {
  // A view, not a copy: it must refer to text that outlives the table, as the string literals in
  // Specs do.
  std::string_view name;
  int values;
  // ParseCommandLine makes sure that `values` strings are there before it calls this, so a handler
  // may read v[0] without checking when its count is 1.
  std::function<std::string(Options&, const std::vector<std::string>&)> apply;
};

// Shared by the effect options; `option` only names the culprit in the message. Both ends of the
// range are accepted, and *target is left alone on refusal.
std::string SetFactor(float* target, std::string_view option, const std::string& text) {
  double value = 0.0;
  if (!ParseNumber(text, &value) || value < 0.0 || value > 100.0)
    return std::string(option) + " needs a factor from 0 to 100, not '" + text + "'";
  *target = static_cast<float>(value);
  return "";
}

const std::vector<OptionSpec>& Specs() {
  // Built on the first call and kept for the life of the program, so ParseCommandLine can hold a
  // pointer to an entry. The short handlers use the comma operator: they assign, then return the
  // empty string that means accepted.
  static const std::vector<OptionSpec> specs = {
      {"--help", 0, [](Options& o, auto&) { return o.task = Task::kHelp, std::string(); }},
      {"-h", 0, [](Options& o, auto&) { return o.task = Task::kHelp, std::string(); }},
      {"--module", 1, [](Options& o, auto& v) { return o.module = v[0], std::string(); }},
      {"--seconds", 1,
       [](Options& o, auto& v) {
         // ParseNumber writes straight into o.seconds, so a refused 0 or negative number is
         // already stored there; the error returned ends the parsing.
         if (!ParseNumber(v[0], &o.seconds) || o.seconds <= 0.0)
           return "--seconds needs a positive number of seconds, not '" + v[0] + "'";
         return std::string();
       }},
      {"--memory", 0, [](Options& o, auto&) { return o.memory = true, std::string(); }},
      // The channel's lines are hidden unless asked for; --quiet stays for the scripts that say so.
      {"--quiet", 0, [](Options& o, auto&) { return o.verbose = false, std::string(); }},
      {"--verbose", 0, [](Options& o, auto&) { return o.verbose = true, std::string(); }},
      {"--version", 0, [](Options& o, auto&) { return o.task = Task::kVersion, std::string(); }},
      {"--loop", 0, [](Options& o, auto&) { return o.loop = true, std::string(); }},
      {"--shuffle", 0, [](Options& o, auto&) { return o.shuffle = true, std::string(); }},
      {"--device", 1,
       [](Options& o, auto& v) {
         // main takes an empty device name as none given, so an empty value would otherwise be
         // ignored without a word.
         if (v[0].empty()) return std::string("--device needs a device name (--devices lists them)");
         return o.device = v[0], std::string();
       }},
      {"--volume", 1,
       [](Options& o, auto& v) {
         double percent = 0.0;
         // The limit applies to the number as typed, before it is rounded to a whole percentage:
         // 72.5 is stored as 73.
         if (!ParseNumber(v[0], &percent) || percent < 0.0 || percent > kMaxVolumePercent)
           return "--volume needs a percentage from 0 to " + std::to_string(kMaxVolumePercent) + ", not '" +
                  v[0] + "'";
         o.volumePercent = static_cast<int>(std::lround(percent));
         return std::string();
       }},
      {"--start", 1,
       [](Options& o, auto& v) {
         if (!ParseTime(v[0], &o.start))
           return "--start needs a position in seconds or as m:ss, not '" + v[0] + "'";
         return std::string();
       }},
      {"--precalc", 0, [](Options& o, auto&) { return o.task = Task::kPrecalc, std::string(); }},
      {"--drives", 0, [](Options& o, auto&) { return o.task = Task::kDrives, std::string(); }},
      {"--devices", 0, [](Options& o, auto&) { return o.task = Task::kDevices, std::string(); }},
      {"--cd", 1,
       [](Options& o, auto& v) {
         // Only the drive is read here. The optional track has no fixed place in the table's value
         // count, so ParseCommandLine picks it up after this handler has set o.cd.
         CdTrack cd;
         if (!ParseIndex(v[0], &cd.drive)) return "--cd needs a drive number (0, 1, ...), not '" + v[0] + "'";
         o.cd = cd;
         return std::string();
       }},
      {"--effect", 1,
       [](Options& o, auto& v) {
         EffectCue cue{v[0], 0.0};
         const size_t at = v[0].rfind('@');
         if (at != std::string::npos) {
           cue.file = v[0].substr(0, at);
           // Plain seconds only: unlike --start, this does not take m:ss.
           if (!ParseNumber(v[0].substr(at + 1), &cue.seconds) || cue.seconds < 0.0)
             return "--effect needs FILE or FILE@SECONDS with SECONDS 0 or more, not '" + v[0] + "'";
         }
         // Catches an empty value as well as one such as "@3", which has a time but no file.
         if (cue.file.empty()) return std::string("--effect needs a file name");
         o.effects.push_back(cue);
         return std::string();
       }},
      {"--effect-volume", 1,
       [](Options& o, auto& v) { return SetFactor(&o.effectVolume, "--effect-volume", v[0]); }},
      {"--effect-speed", 1,
       [](Options& o, auto& v) {
         // A factor too small for a float is 0 to the channel, which plays the effect at its own speed.
         if (SetFactor(&o.effectSpeed, "--effect-speed", v[0]).empty() && o.effectSpeed > 0.0f)
           return std::string();
         // SetFactor's own text is dropped for this one, because its range starts at 0 and a speed
         // of 0 is refused here.
         return "--effect-speed needs a factor above 0, up to 100, not '" + v[0] + "'";
       }},
  };
  return specs;
}

}  // namespace

// Stops at the first error, so the options returned beside an error may be half filled; callers
// look at error first, as main does. A later option overrides an earlier one of the same setting,
// the task included.
ParsedCommandLine ParseCommandLine(const std::vector<std::string>& args) {
  ParsedCommandLine parsed;
  Options& options = parsed.options;
  bool onlySongs = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A lone "-" is a song, standard input, and so is an empty argument, which also keeps arg[0]
    // from being read on it. After "--" even "-x.mp3" is a song.
    if (onlySongs || arg.empty() || arg[0] != '-' || arg == "-") {
      options.songs.push_back(arg);
      continue;
    }
    if (arg == "--") {
      onlySongs = true;
      continue;
    }
    const OptionSpec* spec = nullptr;
    for (const OptionSpec& candidate : Specs())
      if (candidate.name == arg) spec = &candidate;
    if (spec == nullptr) {
      parsed.error = "unknown option '" + arg + "'";
      return parsed;
    }
    // With four arguments and a one-value option in last place, i is 3 and 3 + 1 >= 4 reports the
    // missing value.
    if (i + static_cast<size_t>(spec->values) >= args.size() && spec->values > 0) {
      parsed.error =
          arg + " needs " + (spec->values == 1 ? "a value" : std::to_string(spec->values) + " values");
      return parsed;
    }
    // Values are taken as they come, even with a leading dash: in "--volume -5" the -5 reaches the
    // handler, which refuses it.
    std::vector<std::string> values(args.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                                    args.begin() + static_cast<std::ptrdiff_t>(i) + 1 + spec->values);
    // Leaves i on the last value, which the --cd check below relies on to find the argument after
    // the drive. arg still refers to the option itself.
    i += static_cast<size_t>(spec->values);
    parsed.error = spec->apply(options, values);
    if (!parsed.error.empty()) return parsed;
    // --cd DRIVE TRACK plays that one track: a number right after the drive is its track, not a song.
    if (arg == "--cd" && i + 1 < args.size() && !args[i + 1].empty() &&
        args[i + 1].find_first_not_of("0123456789") == std::string::npos) {
      ++i;
      // The handler has just set options.cd, so it can be dereferenced. "--cd 0 3" gives track 3;
      // "--cd 0 0" and a number of ten digits are refused.
      if (!ParseIndex(args[i], &options.cd->track) || options.cd->track < 1) {
        parsed.error = "--cd needs a track number from 1, not '" + args[i] + "'";
        return parsed;
      }
    }
  }

  // These two print a text and play nothing, so the combinations below do not matter to them. A
  // bad option before this point still wins over --help.
  if (options.task == Task::kHelp || options.task == Task::kVersion) return parsed;
  if (options.task == Task::kPrecalc) {
    if (options.cd && options.songs.empty())
      parsed.error = "--precalc takes song files, not --cd (--drives lists the lengths of CD tracks)";
    else if (options.songs.empty())
      parsed.error = "--precalc needs at least one song";
  } else if (options.task == Task::kDrives) {
    if (!options.songs.empty()) parsed.error = "--drives takes no songs";
  } else if (options.task == Task::kDevices) {
    if (!options.songs.empty()) parsed.error = "--devices takes no songs";
  } else if (options.cd) {
    // These checks do not exclude one another: when several apply, the last one's text is the one
    // shown.
    if (!options.songs.empty()) parsed.error = "--cd plays a CD track; give either --cd or songs, not both";
    if (options.memory) parsed.error = "--memory reads song files; it cannot be used with --cd";
    // A track that was given is at least 1, so anything but 0 means a single track was chosen.
    if (options.shuffle && options.cd->track != 0) parsed.error = "--shuffle needs more than one track";
    options.task = Task::kPlay;
  } else if (!options.songs.empty()) {
    options.task = Task::kPlay;
  } else if (options.memory || !options.effects.empty() || options.loop || options.shuffle ||
             options.start > 0.0 || options.volumePercent != 100) {
    // Without a song the program describes the module, so options that ask for playing are refused
    // instead of being ignored. The test goes by value: --volume 100 or --start 0 looks the same
    // as not given.
    parsed.error = "no song given to play";
  }
  return parsed;
}

// Read from the table the parser searches, in its order, so a new entry shows up here without a
// further change.
std::vector<std::string> OptionNames() {
  std::vector<std::string> names;
  for (const OptionSpec& spec : Specs()) names.emplace_back(spec.name);
  return names;
}

std::string UsageLine() {
  return "usage: quillfern-host [OPTIONS] SONG...   (quillfern-host --help describes every option)";
}

// Typed out by hand: a new option, or a change to kMaxVolumePercent, the memory limits or the
// factor range, has to be repeated here. The text ends in its own newline, which main relies on,
// since fputs adds none; UsageLine has none.
std::string HelpText() {
  return R"(quillfern-host: plays songs through the "BASS" channel module, as the host application does.

usage: quillfern-host [OPTIONS] SONG...
       quillfern-host --cd DRIVE [TRACK] [OPTIONS]
       quillfern-host --drives
       quillfern-host --devices
       quillfern-host --precalc [--memory] SONG...
       quillfern-host --version
       quillfern-host                      (describes the module and starts the audio engine)

Songs play one after another. Formats: MP3, Ogg Vorbis, Ogg Opus, WAV, AIFF, FLAC and WMA. A SONG of
"-" (or a piped /dev/stdin) is read from standard input; a .m3u or .m3u8 playlist stands for the songs
it names (paths relative to its folder, #EXTINF titles shown for songs without tags).

Options:
  --memory                  read each song into memory and play it from there (up to 1 GiB; 512
                            MiB from a pipe)
  --cd DRIVE [TRACK]        play the audio tracks of the CD in DRIVE in order, or only TRACK
                            (drives from 0, tracks from 1)
  --drives                  list the CD drives: readiness, tracks and their lengths (data tracks
                            marked as such: they do not play), CDDB and MusicBrainz disc
                            identifiers, CD-TEXT
  --devices                 list the sound output devices, the default one marked
  --device NAME             play on the sound device NAME: its description or its sink name, as
                            --devices lists them
  --precalc SONG...         print the length of each song without playing it
  --seconds N               play at most N seconds of each song (time heard)
  --start POS               start each song at POS: seconds (90.5) or m:ss (1:30.5)
  --volume PERCENT          start at this volume, 0 to 150 (default 100)
  --loop                    play the playlist again from the start when it ends
  --shuffle                 play the playlist in a random order
  --effect FILE[@SECONDS]   fire the sound effect FILE into each song when it reaches SECONDS
                            (default 0); repeat for more effects
  --effect-volume FACTOR    volume of the effects: 1 their own (default), 0.5 half, 0 silent
  --effect-speed FACTOR     speed and pitch of the effects, 0.5 an octave down, 2 up (default 1);
                            up to 100, as far as the engine plays an effect that fast (16 for an
                            effect at 44100 Hz)
  --verbose                 show the channel's own "status:" and "error:" lines
  --quiet                   hide them (the default)
  --module FILE             load the channel module from FILE instead of the one installed with
                            the program
  --version                 print the version
  -h, --help                show this text

Keys while playing (on a terminal):
  space                     pause / resume
  left / right              seek 5 seconds back / forward
  down / up                 seek 60 seconds back / forward
  - / +                     fade the volume down / up by 10% (up to 150%)
  m                         mute / unmute
  p / n                     previous / next song (or CD track)
  q                         quit (Ctrl-C too)

Settings (environment):
  AUDIO_ENGINE_OUTPUT       where the sound goes (--device NAME sets system:NAME):
                              unset               the sound device, or silence without one
                              system              the sound device only
                              system:NAME         the sound device NAME, as --devices lists it
                              silent              no sound, in real time
                              wav:/path/file.wav  a 16-bit stereo WAV file, in real time
  AUDIO_ENGINE_CD_DRIVES    the CD drives --drives and --cd see:
                              unset or system     the machine's drives
                              images:A.cue:B.cue  these disc images, one drive each (CUE
                                                  sheets, cdrdao .toc files, Nero .nrg images)
                              all:A.cue:B.cue     the machine's drives, then the images

On a terminal a status line shows the state, position and length, a progress bar, the left and
right peak levels, a spectrum, the volume and artist - title (a CD track's number and CD-TEXT);
otherwise a plain line is printed every second. A song that stops well short of its length, a
capture that cannot be written and a sound device that goes away are each told in a line.

Exit status: 0 played; 1 a song, playlist, effect, drive or the sound output failed, or nothing of
a song could be played; 2 bad usage; stopped by a signal, 128 + its number (130 for Ctrl-C, 143
for SIGTERM, 141 when the reader of the output has gone), after shutting the engine down; a
second Ctrl-C ends it at once, whatever holds the shutdown up.
)";
}

}  // namespace player

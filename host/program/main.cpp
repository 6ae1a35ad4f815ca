// quillfern-host: a terminal player that loads the "BASS" channel module by its file name and drives it
// through the channel's operations, as the host application does. `quillfern-host --help` says how.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "host/program/channel_module.h"
#include "host/program/device_listing.h"
#include "host/program/drive_listing.h"
#include "host/program/engine_calls.h"
#include "host/program/engine_start.h"
#include "host/program/length_table.h"
#include "host/program/options.h"
#include "host/program/player.h"
#include "host/program/song_title.h"
#include "host/program/status_display.h"
#include "host/program/terminal.h"
#include "host/program/text_width.h"
#include "project_version.h"

namespace {

constexpr int kPlayed = 0;
constexpr int kFailed = 1;
constexpr int kBadUsage = 2;

// Messages carry settings, file names and the engine's texts, none of which may command the terminal.
void Complain(const std::string& message) {
  std::fprintf(stderr, "quillfern-host: %s\n", player::Printable(message).c_str());
}

// No song: what a host learns from the module before it plays anything.
int Describe(player::ChannelModule& module) {
  const ChannelType& type = module.Type();
  char first[37];
  char second[37];
  Zel_GuidToText(type.firstId, first);
  Zel_GuidToText(type.secondId, second);
  std::printf("channel type \"%s\" {%s} {%s} type %d\n", type.typeName, first, second, type.typeInteger);
  Zel_List dependencies;
  module.Channel().DoDependencyInit(&dependencies);
  std::printf("needs:");
  for (size_t i = 0; i < dependencies.Count(); ++i) std::printf(" %s", dependencies.At(i));
  std::printf("\n");
  std::fflush(stdout);
  const player::EngineStart start = player::StartEngine(module);
  if (!start.started) {
    Complain(start.message);
    return kFailed;
  }
  if (!start.message.empty()) Complain(start.message);
  std::printf("audio engine started\n");
  std::printf("give a song to play it; quillfern-host --help shows every option\n");
  return kPlayed;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  const player::ParsedCommandLine parsed = player::ParseCommandLine(args);
  if (!parsed.error.empty()) {
    Complain(parsed.error);
    std::fprintf(stderr, "%s\n", player::UsageLine().c_str());
    return kBadUsage;
  }
  const player::Options& options = parsed.options;
  if (options.task == player::Task::kHelp) {
    std::fputs(player::HelpText().c_str(), stdout);
    return kPlayed;
  }

  if (options.task == player::Task::kDevices) return player::ListOutputDevices();
  if (options.task == player::Task::kVersion) {
    std::printf("quillfern-host %s\n", PROJECT_VERSION_STRING);
    return kPlayed;
  }
  // The device by name, as the output setting takes it.
  if (!options.device.empty()) setenv("AUDIO_ENGINE_OUTPUT", ("system:" + options.device).c_str(), 1);

  player::InstallSignalHandlers();
  player::Terminal terminal;
  std::string error;
  const std::string moduleFile = options.module.empty() ? player::DefaultModuleFile() : options.module;
  std::unique_ptr<player::ChannelModule> module = player::ChannelModule::Load(moduleFile, &error);
  if (!module) {
    Complain(error);
    return kFailed;
  }
  module->RouteMessages(!options.verbose, &player::StatusDisplay::ClearLive);
  if (options.task == player::Task::kDescribe) return Describe(*module);
  if (module->Audio() == nullptr) {
    Complain(moduleFile + " supplies the channel type \"" + module->Type().typeName +
             "\", not an audio channel");
    return kFailed;
  }

  // The device opens at this first start and stays open for the whole playlist: its stream on the sound
  // server is named after the one song played, or after the program for more.
  if (options.task == player::Task::kPlay) {
    const bool oneSong = !options.cd && options.songs.size() == 1 && options.songs[0] != "-";
    player::engine::NameSoundServerStream(oneSong ? player::Printable(player::BaseName(options.songs[0]))
                                                  : std::string("quillfern-host"));
  }
  const player::EngineStart start = player::StartEngine(*module);
  if (!start.started) {
    Complain(start.message);
    return kFailed;
  }
  // Listings play nothing: that they would play silently is no news.
  if (!start.message.empty() && options.task == player::Task::kPlay) Complain(start.message);

  int status = kPlayed;
  switch (options.task) {
    case player::Task::kDrives:
      status = player::ListDrives(*module);
      break;
    case player::Task::kPrecalc:
      status = player::PrintLengthTable(*module, options);
      break;
    default: {
      player::StatusDisplay display(terminal);
      player::Player player(*module, options, terminal, display);
      if (const int effects = player.LoadEffects(&error); effects != kPlayed) {
        Complain(error);
        if (effects == kBadUsage) std::fprintf(stderr, "%s\n", player::UsageLine().c_str());
        return effects;
      }
      terminal.EnterKeyMode();
      status = player.Run();
      // The engine shuts down before the player lets go of the memory it reads, and before the terminal is
      // given back: a WAV capture is complete once the prompt returns.
      module->Close();
      terminal.Restore();
      break;
    }
  }
  module->Close();
  return status;
}

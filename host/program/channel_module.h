// The channel module loaded by its file name, as the host application loads it, and the channel it makes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "channel/Zop_BASS.h"

namespace player {

class ChannelModule {
 public:
  // [main thread] Loads `file` and creates one channel; `error` says why not when the result is null.
  static std::unique_ptr<ChannelModule> Load(const std::string& file, std::string* error);
  // Destroying the channel shuts the audio engine down, which completes a WAV capture.
  ~ChannelModule();
  ChannelModule(const ChannelModule&) = delete;
  ChannelModule& operator=(const ChannelModule&) = delete;

  const ChannelType& Type() const { return *type_; }
  Zel_Channel& Channel() { return *channel_; }
  // The channel as its class, or null when the module supplies another type.
  Zop_BASS* Audio();

  // [main thread] Sends the channel's status and error lines to standard error, or nowhere (`quiet`),
  // through `before`, called first so that a status line on screen can be cleared.
  void RouteMessages(bool quiet, void (*before)());
  // [main thread] Holds the channel's lines back (true) or routes them as RouteMessages last said.
  void MuteMessages(bool mute);

  // Failed engine starts so far, as the channel's "Init Status" child has counted them.
  uint32_t FailedStarts() const;
  // The error code of the last failed start.
  int32_t LastStartError() const;

  // [main thread] Shuts the engine down now (the channel is destroyed); later calls do nothing.
  void Close();

 private:
  ChannelModule() = default;
  const ChannelType* type_ = nullptr;
  Zel_Channel* channel_ = nullptr;
  bool quiet_ = false;
  void (*before_)() = nullptr;
};

// Default module file: beside the program in the build.
std::string DefaultModuleFile();

}  // namespace player

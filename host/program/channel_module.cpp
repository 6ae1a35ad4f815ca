#include "host/program/channel_module.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>

#include "host/program/text_width.h"

namespace player {
namespace {

constexpr const char* kModuleFile = "3B1F74D6-65D7-4B91-9114-827027E4500D.so";

void (*clearBeforeMessage)() = nullptr;

// The channel's lines carry file names and tag texts, which may hold anything.
void PrintMessage(void* prefix, const char* text) {
  if (clearBeforeMessage) clearBeforeMessage();
  std::fprintf(stderr, "%s: %s\n", static_cast<const char*>(prefix), Printable(text ? text : "").c_str());
}

void DropMessage(void*, const char*) {}

Zel_ValueChannel* InitStatus(Zel_Channel* channel) {
  // The channel declares its "Init Status" child, a value channel, at index 0.
  return static_cast<Zel_ValueChannel*>(channel->GetChild(0));
}

}  // namespace

std::string DefaultModuleFile() {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return std::string("./") + kModuleFile;
  path[n] = '\0';
  std::string text = path;
  // Where an installation (and the build tree, laid out the same) keeps channel modules.
  return text.substr(0, text.find_last_of('/')) + "/../lib/quillfern/modules/" + kModuleFile;
}

std::unique_ptr<ChannelModule> ChannelModule::Load(const std::string& file, std::string* error) {
  // The module stays loaded for the rest of the process: its code may still be on the engine's threads'
  // way out, and the framework keeps pointers into it.
  void* library = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    *error = "cannot load the channel module: " + std::string(dlerror());
    return nullptr;
  }
  auto getType = reinterpret_cast<ChannelType* (*)()>(dlsym(library, "GetType"));
  auto initDll = reinterpret_cast<Zel_Channel* (*)()>(dlsym(library, "InitDLL"));
  if (getType == nullptr || initDll == nullptr) {
    *error = file + " is not a channel module: it has no GetType or InitDLL";
    return nullptr;
  }
  std::unique_ptr<ChannelModule> module(new ChannelModule());
  module->type_ = getType();
  module->channel_ = initDll();
  if (module->type_ == nullptr || module->channel_ == nullptr) {
    *error = file + " could not create a channel";
    return nullptr;
  }
  return module;
}

ChannelModule::~ChannelModule() { Close(); }

void ChannelModule::Close() {
  delete channel_;
  channel_ = nullptr;
}

Zop_BASS* ChannelModule::Audio() {
  // The host knows the channel's class from its type record.
  if (channel_ == nullptr || std::string(type_->typeName) != "BASS") return nullptr;
  return static_cast<Zop_BASS*>(channel_);
}

void ChannelModule::RouteMessages(bool quiet, void (*before)()) {
  quiet_ = quiet;
  before_ = before;
  MuteMessages(false);
}

void ChannelModule::MuteMessages(bool mute) {
  clearBeforeMessage = before_;
  Zel_Diagnostics* diagnostics = channel_->GetDiagnostics();
  if (mute || quiet_) {
    diagnostics->StatusLog.AttachSink(DropMessage, nullptr);
    diagnostics->ErrorLog.AttachSink(DropMessage, nullptr);
  } else {
    diagnostics->StatusLog.AttachSink(PrintMessage, const_cast<char*>("status"));
    diagnostics->ErrorLog.AttachSink(PrintMessage, const_cast<char*>("error"));
  }
}

uint32_t ChannelModule::FailedStarts() const {
  Zel_ValueChannel* status = InitStatus(channel_);
  return status == nullptr ? 0 : status->GetUpdateCount();
}

int32_t ChannelModule::LastStartError() const {
  Zel_ValueChannel* status = InitStatus(channel_);
  return status == nullptr ? 0 : static_cast<int32_t>(status->GetValue());
}

}  // namespace player

// Starting the process-wide audio engine on behalf of this channel.
#include "channel/Zop_BASS.h"
#include "channel/entry/error_report.h"

void Zop_BASS::Initialize() {
  BASS_Free();
  initialized = true;
  if (BASS_Init(1, 44100, 0, nullptr, nullptr)) {
    BASS_PluginLoad("bassflac.dll", 0);
    BASS_PluginLoad("basswma.dll", 0);
    return;
  }
  ErrorLog()("BASS not initialized:");
  zop::ReportErrorCode(ErrorLog());
  initialized = false;
  // The host's "Value" child shows the failure to whoever watches the channel.
  if (Zel_Channel* child = GetChild(0)) {
    static_cast<Zel_ValueChannel*>(child)->SetValue(static_cast<float>(BASS_ErrorGetCode()));
  }
}

void Zop_BASS::InitIfNeeded() {
  if (!initialized) Initialize();
}

// The host's call hook starts the engine the way InitIfNeeded does.
void Zop_BASS::CallChannel() {
  if (!initialized) Initialize();
}

// Construction, copying and destruction of the channel object.
#include <cstring>

#include "channel/Zop_BASS.h"

namespace {

// {BE69CCC4-CFC1-4362-AC81-767D199BBFC3}: the host's "Value" channel type.
constexpr GUID kValueChannelType = {
    0xBE69CCC4, 0xCFC1, 0x4362, {0xAC, 0x81, 0x76, 0x7D, 0x19, 0x9B, 0xBF, 0xC3}};

void CopyText(char* destination, size_t capacity, const char* text) {
  std::strncpy(destination, text, capacity - 1);
  destination[capacity - 1] = '\0';
}

}  // namespace

// currentStream and songLength start as "no stream" and 0 s, the values a failed song start leaves.
Zop_BASS::Zop_BASS() : Zel_Channel(), initialized(false), currentStream(0), songLength(0.0f) {
  SetChannelName("BASS");
  SetChildCreationCount(0);

  // The "Init Status" child receives a failed engine start's error code.
  ChildCreation initStatus;
  CopyText(initStatus.childType.typeName, sizeof initStatus.childType.typeName, "Value");
  initStatus.childType.firstId = kValueChannelType;
  initStatus.firstInteger = 0;
  initStatus.firstFlag = false;
  initStatus.secondFlag = false;
  CopyText(initStatus.childName, sizeof initStatus.childName, "Init Status");
  SetChildCreateType(initStatus, 0);

  initialized = false;
}

// A copy shares the source's stream handle; nothing counts the sharers.
Zop_BASS::Zop_BASS(const Zop_BASS& other)
    : Zel_Channel(other),
      initialized(other.initialized),
      currentStream(other.currentStream),
      songLength(other.songLength) {}

Zop_BASS& Zop_BASS::operator=(const Zop_BASS& other) {
  Zel_Channel::operator=(other);
  initialized = other.initialized;
  currentStream = other.currentStream;
  songLength = other.songLength;
  return *this;
}

// The engine is process-wide: shutting it down here ends every channel's streams, this one's included.
Zop_BASS::~Zop_BASS() { BASS_Free(); }

// The module's two exported entry points.
#include <cstring>
#include <new>

#include "channel/Zop_BASS.h"

namespace {

// {3B1F74D6-65D7-4B91-9114-827027E4500D}: this channel type, and the stem of the module's file name.
constexpr GUID kChannelTypeId = {
    0x3B1F74D6, 0x65D7, 0x4B91, {0x91, 0x14, 0x82, 0x70, 0x27, 0xE4, 0x50, 0x0D}};

// Constructed when the module is loaded, before any entry point can run.
ChannelType channelType;

}  // namespace

extern "C" ChannelType* GetType() {
  std::strncpy(channelType.typeName, "BASS", sizeof channelType.typeName - 1);
  channelType.typeInteger = 1;
  channelType.firstId = kChannelTypeId;
  channelType.secondId = kChannelTypeId;
  return &channelType;
}

extern "C" Zel_Channel* InitDLL() { return new (std::nothrow) Zop_BASS(); }

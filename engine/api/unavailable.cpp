// Contributors: read CONTRIBUTING.md at the top of the repository first.
// Until the engine's core lands, every call fails the way a library without a working output device does.
#include <cstring>

#include "platform/audio_library.h"
#include "platform/cd_library.h"
#include "platform/tags_library.h"

namespace {
// One code per thread: a thread reads the failure of its own last call, and BASS_OK only until its
// first failing one, since nothing here sets it back.
thread_local int32_t lastError = BASS_OK;

// T is deduced from `result`, so the literal at each call picks the type: 0 for a BOOL32, 0u for a
// handle.
template <typename T>
T Fail(int32_t code, T result) noexcept {
  lastError = code;
  return result;
}
}  // namespace

// The codes follow the order of use: no device here, BASS_ERROR_INIT where a call needs an
// initialised library, BASS_ERROR_HANDLE where it needs a handle, as none is ever given out.
BOOL32 BASS_Init(int32_t, uint32_t, uint32_t, void*, const void*) { return Fail(BASS_ERROR_DEVICE, 0); }
BOOL32 BASS_Free() { return Fail(BASS_ERROR_INIT, 0); }
HPLUGIN BASS_PluginLoad(const char*, uint32_t) { return Fail(BASS_ERROR_INIT, 0u); }
// Reading does not clear the code, so asking twice gives the same answer.
int32_t BASS_ErrorGetCode() { return lastError; }
BOOL32 BASS_SetConfig(uint32_t, uint32_t) { return Fail(BASS_ERROR_ILLTYPE, 0); }
HSTREAM BASS_StreamCreateFile(BOOL32, const void*, uint64_t, uint64_t, uint32_t) { return Fail(BASS_ERROR_INIT, 0u); }
HSTREAM BASS_StreamCreate(uint32_t, uint32_t, uint32_t, STREAMPROC*, void*) { return Fail(BASS_ERROR_INIT, 0u); }
BOOL32 BASS_StreamFree(HSTREAM) { return Fail(BASS_ERROR_HANDLE, 0); }
BOOL32 BASS_ChannelPlay(uint32_t, BOOL32) { return Fail(BASS_ERROR_HANDLE, 0); }
BOOL32 BASS_ChannelPause(uint32_t) { return Fail(BASS_ERROR_HANDLE, 0); }
uint32_t BASS_ChannelIsActive(uint32_t) { return Fail(BASS_ERROR_HANDLE, BASS_ACTIVE_STOPPED); }
// All bits set marks failure because 0 is a valid length. The complement is taken at 64 bits: a
// 32-bit ~0u would widen to 0x00000000FFFFFFFF and miss a comparison with the 64-bit marker.
uint64_t BASS_ChannelGetLength(uint32_t, uint32_t) { return Fail(BASS_ERROR_HANDLE, ~uint64_t{0}); }
uint64_t BASS_ChannelGetPosition(uint32_t, uint32_t) { return Fail(BASS_ERROR_HANDLE, ~uint64_t{0}); }
BOOL32 BASS_ChannelSetPosition(uint32_t, uint64_t, uint32_t) { return Fail(BASS_ERROR_HANDLE, 0); }
// Negative, since 0.0 is a valid time.
double BASS_ChannelBytes2Seconds(uint32_t, uint64_t) { return Fail(BASS_ERROR_HANDLE, -1.0); }
uint64_t BASS_ChannelSeconds2Bytes(uint32_t, double) { return Fail(BASS_ERROR_HANDLE, ~uint64_t{0}); }
// The float behind the pointer is left unwritten, so callers must check the result before using
// it.
BOOL32 BASS_ChannelGetAttribute(uint32_t, uint32_t, float*) { return Fail(BASS_ERROR_HANDLE, 0); }
BOOL32 BASS_ChannelSetAttribute(uint32_t, uint32_t, float) { return Fail(BASS_ERROR_HANDLE, 0); }
BOOL32 BASS_ChannelSlideAttribute(uint32_t, uint32_t, float, uint32_t) { return Fail(BASS_ERROR_HANDLE, 0); }
// 0 would read as silence, hence all bits set.
uint32_t BASS_ChannelGetLevel(uint32_t) { return Fail(BASS_ERROR_HANDLE, ~uint32_t{0}); }
uint32_t BASS_ChannelGetData(uint32_t, void*, uint32_t) { return Fail(BASS_ERROR_HANDLE, ~uint32_t{0}); }

BOOL32 BASS_CD_GetInfo(uint32_t, BASS_CD_INFO*) { return Fail(BASS_ERROR_DEVICE, 0); }
BOOL32 BASS_CD_IsReady(uint32_t) { return Fail(BASS_ERROR_DEVICE, 0); }
// T is named because nullptr alone would deduce std::nullptr_t.
char* BASS_CD_GetID(uint32_t, uint32_t) { return Fail<char*>(BASS_ERROR_DEVICE, nullptr); }
uint32_t BASS_CD_GetTracks(uint32_t) { return Fail(BASS_ERROR_DEVICE, ~uint32_t{0}); }
uint32_t BASS_CD_GetTrackLength(uint32_t, uint32_t) { return Fail(BASS_ERROR_DEVICE, ~uint32_t{0}); }
HSTREAM BASS_CD_StreamCreate(uint32_t, uint32_t, uint32_t) { return Fail(BASS_ERROR_DEVICE, 0u); }

// Does not go through Fail: BASS_ErrorGetCode keeps the code of an earlier call, and the reason
// comes from TAGS_GetLastErrorDesc.
const char* TAGS_Read(uint32_t, const char*) { return nullptr; }
const char* TAGS_GetLastErrorDesc() { return "no tag reader available"; }

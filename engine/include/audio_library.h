// The audio library's C interface: the calls, types and constants that channels use.
//
// Widths are fixed: handles, flags and counts are 32-bit, byte positions 64-bit, booleans a 32-bit int.
// Every call records its outcome in the calling thread's error code (BASS_ErrorGetCode).
#pragma once

#include <cstdint>

#define AUDIOLIB_API extern "C" __attribute__((visibility("default")))

using HSTREAM = uint32_t;
using HPLUGIN = uint32_t;
using BOOL32 = int32_t;

// Produces up to `length` bytes of sample data into `buffer`; returns the count written, optionally with
// BASS_STREAMPROC_END set when the stream ends after these bytes.
using STREAMPROC = uint32_t(HSTREAM handle, void* buffer, uint32_t length, void* user);

// Error codes.
constexpr int32_t BASS_OK = 0;
constexpr int32_t BASS_ERROR_MEM = 1;
constexpr int32_t BASS_ERROR_FILEOPEN = 2;
constexpr int32_t BASS_ERROR_HANDLE = 5;
constexpr int32_t BASS_ERROR_FORMAT = 6;
constexpr int32_t BASS_ERROR_POSITION = 7;
constexpr int32_t BASS_ERROR_INIT = 8;
constexpr int32_t BASS_ERROR_START = 9;
constexpr int32_t BASS_ERROR_NOCD = 12;
constexpr int32_t BASS_ERROR_CDTRACK = 13;
constexpr int32_t BASS_ERROR_ALREADY = 14;
constexpr int32_t BASS_ERROR_NOTAUDIO = 17;
constexpr int32_t BASS_ERROR_ILLTYPE = 19;
constexpr int32_t BASS_ERROR_ILLPARAM = 20;
constexpr int32_t BASS_ERROR_DEVICE = 23;
constexpr int32_t BASS_ERROR_NOPLAY = 24;
constexpr int32_t BASS_ERROR_NOTFILE = 27;
constexpr int32_t BASS_ERROR_NOTAVAIL = 37;
constexpr int32_t BASS_ERROR_DECODE = 38;
constexpr int32_t BASS_ERROR_FILEFORM = 41;
constexpr int32_t BASS_ERROR_CODEC = 44;
constexpr int32_t BASS_ERROR_ENDED = 45;
constexpr int32_t BASS_ERROR_UNKNOWN = -1;

// Stream creation flags.
constexpr uint32_t BASS_STREAM_AUTOFREE = 0x40000;
constexpr uint32_t BASS_STREAM_DECODE = 0x200000;
constexpr uint32_t BASS_UNICODE = 0x80000000;

constexpr uint32_t BASS_STREAMPROC_END = 0x80000000;

// Configuration options.
constexpr uint32_t BASS_CONFIG_CD_FREEOLD = 0x10200;

// Position modes.
constexpr uint32_t BASS_POS_BYTE = 0;

// Attributes.
constexpr uint32_t BASS_ATTRIB_FREQ = 1;
constexpr uint32_t BASS_ATTRIB_VOL = 2;
constexpr uint32_t BASS_ATTRIB_PAN = 3;

// Activity states.
constexpr uint32_t BASS_ACTIVE_STOPPED = 0;
constexpr uint32_t BASS_ACTIVE_PLAYING = 1;
constexpr uint32_t BASS_ACTIVE_STALLED = 2;
constexpr uint32_t BASS_ACTIVE_PAUSED = 3;

// ChannelGetData requests: an FFT over 2N samples gives N magnitudes.
constexpr uint32_t BASS_DATA_FFT256 = 0x80000000;
constexpr uint32_t BASS_DATA_FFT512 = 0x80000001;
constexpr uint32_t BASS_DATA_FFT1024 = 0x80000002;
constexpr uint32_t BASS_DATA_FFT2048 = 0x80000003;
constexpr uint32_t BASS_DATA_FFT4096 = 0x80000004;

AUDIOLIB_API BOOL32 BASS_Init(int32_t device, uint32_t freq, uint32_t flags, void* window,
                              const void* classId) noexcept;
AUDIOLIB_API BOOL32 BASS_Free() noexcept;
AUDIOLIB_API HPLUGIN BASS_PluginLoad(const char* file, uint32_t flags) noexcept;
AUDIOLIB_API int32_t BASS_ErrorGetCode() noexcept;
// The engine's version: major in the top byte, then minor, patch and a zero byte (1.2.3 is 0x01020300).
AUDIOLIB_API uint32_t BASS_GetVersion() noexcept;
// The error code of the last output failure in this process (BASS_ERROR_START: the WAV capture could not
// be written; BASS_ERROR_DEVICE: the sound device went away), 0 when none; its description in UTF-8 goes
// into `text` (cut to `size` bytes with the terminating zero; `text` may be null when `size` is 0). It
// survives BASS_Free and BASS_Init and is cleared by this call.
AUDIOLIB_API uint32_t BASS_GetOutputFault(char* text, uint32_t size) noexcept;
AUDIOLIB_API BOOL32 BASS_SetConfig(uint32_t option, uint32_t value) noexcept;

AUDIOLIB_API HSTREAM BASS_StreamCreateFile(BOOL32 memory, const void* file, uint64_t offset, uint64_t length,
                                           uint32_t flags) noexcept;
AUDIOLIB_API HSTREAM BASS_StreamCreate(uint32_t freq, uint32_t chans, uint32_t flags, STREAMPROC* proc,
                                       void* user) noexcept;
AUDIOLIB_API BOOL32 BASS_StreamFree(HSTREAM handle) noexcept;

AUDIOLIB_API BOOL32 BASS_ChannelPlay(uint32_t handle, BOOL32 restart) noexcept;
AUDIOLIB_API BOOL32 BASS_ChannelPause(uint32_t handle) noexcept;
AUDIOLIB_API uint32_t BASS_ChannelIsActive(uint32_t handle) noexcept;
AUDIOLIB_API uint64_t BASS_ChannelGetLength(uint32_t handle, uint32_t mode) noexcept;
AUDIOLIB_API uint64_t BASS_ChannelGetPosition(uint32_t handle, uint32_t mode) noexcept;
AUDIOLIB_API BOOL32 BASS_ChannelSetPosition(uint32_t handle, uint64_t position, uint32_t mode) noexcept;
AUDIOLIB_API double BASS_ChannelBytes2Seconds(uint32_t handle, uint64_t position) noexcept;
AUDIOLIB_API uint64_t BASS_ChannelSeconds2Bytes(uint32_t handle, double seconds) noexcept;
AUDIOLIB_API BOOL32 BASS_ChannelGetAttribute(uint32_t handle, uint32_t attribute, float* value) noexcept;
AUDIOLIB_API BOOL32 BASS_ChannelSetAttribute(uint32_t handle, uint32_t attribute, float value) noexcept;
AUDIOLIB_API BOOL32 BASS_ChannelSlideAttribute(uint32_t handle, uint32_t attribute, float value,
                                               uint32_t milliseconds) noexcept;
AUDIOLIB_API uint32_t BASS_ChannelGetLevel(uint32_t handle) noexcept;
AUDIOLIB_API uint32_t BASS_ChannelGetData(uint32_t handle, void* buffer, uint32_t length) noexcept;

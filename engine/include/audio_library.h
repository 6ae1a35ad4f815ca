// The audio library's C interface: the calls, types and constants that channels use.
//
// Widths are fixed: handles, flags and counts are 32-bit, byte positions 64-bit, booleans a 32-bit int.
// Every call records its outcome in the calling thread's error code (BASS_ErrorGetCode).
//
// Plain C99 as well as C++: constants are macros, and the calls have C linkage.
#ifndef AUDIO_LIBRARY_H
#define AUDIO_LIBRARY_H

#include <stdint.h>

#define AUDIOLIB_API __attribute__((visibility("default")))
#ifdef __cplusplus
#define AUDIOLIB_NOEXCEPT noexcept
extern "C" {
#else
#define AUDIOLIB_NOEXCEPT
#endif

typedef uint32_t HSTREAM;
typedef uint32_t HPLUGIN;
typedef int32_t BOOL32;

// Produces up to `length` bytes of sample data into `buffer`; returns the count written, optionally with
// BASS_STREAMPROC_END set when the stream ends after these bytes.
typedef uint32_t STREAMPROC(HSTREAM handle, void* buffer, uint32_t length, void* user);

// Error codes.
#define BASS_OK 0
#define BASS_ERROR_MEM 1
#define BASS_ERROR_FILEOPEN 2
#define BASS_ERROR_HANDLE 5
#define BASS_ERROR_FORMAT 6
#define BASS_ERROR_POSITION 7
#define BASS_ERROR_INIT 8
#define BASS_ERROR_START 9
#define BASS_ERROR_NOCD 12
#define BASS_ERROR_CDTRACK 13
#define BASS_ERROR_ALREADY 14
#define BASS_ERROR_NOTAUDIO 17
#define BASS_ERROR_ILLTYPE 19
#define BASS_ERROR_ILLPARAM 20
#define BASS_ERROR_DEVICE 23
#define BASS_ERROR_NOPLAY 24
#define BASS_ERROR_NOTFILE 27
#define BASS_ERROR_NOTAVAIL 37
#define BASS_ERROR_DECODE 38
#define BASS_ERROR_FILEFORM 41
#define BASS_ERROR_CODEC 44
#define BASS_ERROR_ENDED 45
#define BASS_ERROR_UNKNOWN (-1)

// Stream creation flags.
#define BASS_STREAM_AUTOFREE 0x40000u
#define BASS_STREAM_DECODE 0x200000u
#define BASS_UNICODE 0x80000000u

#define BASS_STREAMPROC_END 0x80000000u

// Configuration options.
#define BASS_CONFIG_CD_FREEOLD 0x10200u
// BASS_SetConfigPtr: the name (UTF-8; null or empty: SDL's own) of the system output's stream on the sound
// server, as `pactl list sink-inputs` shows it (media.name). Taken when the device opens: the first play,
// the first play at another rate or after the device was found again; restarts that keep the device keep
// its name.
#define BASS_CONFIG_STREAM_NAME 0x10201u

// Position modes.
#define BASS_POS_BYTE 0u

// Attributes.
#define BASS_ATTRIB_FREQ 1u
#define BASS_ATTRIB_VOL 2u
#define BASS_ATTRIB_PAN 3u

// Activity states.
#define BASS_ACTIVE_STOPPED 0u
#define BASS_ACTIVE_PLAYING 1u
#define BASS_ACTIVE_STALLED 2u
#define BASS_ACTIVE_PAUSED 3u

// ChannelGetData requests: an FFT over 2N samples gives N magnitudes.
#define BASS_DATA_FFT256 0x80000000u
#define BASS_DATA_FFT512 0x80000001u
#define BASS_DATA_FFT1024 0x80000002u
#define BASS_DATA_FFT2048 0x80000003u
#define BASS_DATA_FFT4096 0x80000004u
#define BASS_DATA_FFT8192 0x80000005u

AUDIOLIB_API BOOL32 BASS_Init(int32_t device, uint32_t freq, uint32_t flags, void* window,
                              const void* classId) AUDIOLIB_NOEXCEPT;
AUDIOLIB_API BOOL32 BASS_Free(void) AUDIOLIB_NOEXCEPT;
AUDIOLIB_API HPLUGIN BASS_PluginLoad(const char* file, uint32_t flags) AUDIOLIB_NOEXCEPT;
AUDIOLIB_API int32_t BASS_ErrorGetCode(void) AUDIOLIB_NOEXCEPT;
// The engine's version: major in the top byte, then minor, patch and a zero byte (1.2.3 is 0x01020300).
AUDIOLIB_API uint32_t BASS_GetVersion(void) AUDIOLIB_NOEXCEPT;
// The error code of the last output failure in this process (BASS_ERROR_START: the WAV capture could not
// be written; BASS_ERROR_DEVICE: the sound device went away), 0 when none; its description in UTF-8 goes
// into `text` (cut to `size` bytes with the terminating zero; `text` may be null when `size` is 0). It
// survives BASS_Free and BASS_Init and is cleared by this call.
AUDIOLIB_API uint32_t BASS_GetOutputFault(char* text, uint32_t size) AUDIOLIB_NOEXCEPT;
// English words for any error code, never null; the calling thread's error code is left as it is.
AUDIOLIB_API const char* BASS_ErrorGetText(int32_t code) AUDIOLIB_NOEXCEPT;
AUDIOLIB_API BOOL32 BASS_SetConfig(uint32_t option, uint32_t value) AUDIOLIB_NOEXCEPT;
AUDIOLIB_API BOOL32 BASS_SetConfigPtr(uint32_t option, const void* value) AUDIOLIB_NOEXCEPT;

AUDIOLIB_API HSTREAM BASS_StreamCreateFile(BOOL32 memory, const void* file, uint64_t offset, uint64_t length,
                                           uint32_t flags) AUDIOLIB_NOEXCEPT;
AUDIOLIB_API HSTREAM BASS_StreamCreate(uint32_t freq, uint32_t chans, uint32_t flags, STREAMPROC* proc,
                                       void* user) AUDIOLIB_NOEXCEPT;
AUDIOLIB_API BOOL32 BASS_StreamFree(HSTREAM handle) AUDIOLIB_NOEXCEPT;

AUDIOLIB_API BOOL32 BASS_ChannelPlay(uint32_t handle, BOOL32 restart) AUDIOLIB_NOEXCEPT;
AUDIOLIB_API BOOL32 BASS_ChannelPause(uint32_t handle) AUDIOLIB_NOEXCEPT;
AUDIOLIB_API uint32_t BASS_ChannelIsActive(uint32_t handle) AUDIOLIB_NOEXCEPT;
AUDIOLIB_API uint64_t BASS_ChannelGetLength(uint32_t handle, uint32_t mode) AUDIOLIB_NOEXCEPT;
AUDIOLIB_API uint64_t BASS_ChannelGetPosition(uint32_t handle, uint32_t mode) AUDIOLIB_NOEXCEPT;
AUDIOLIB_API BOOL32 BASS_ChannelSetPosition(uint32_t handle, uint64_t position,
                                            uint32_t mode) AUDIOLIB_NOEXCEPT;
AUDIOLIB_API double BASS_ChannelBytes2Seconds(uint32_t handle, uint64_t position) AUDIOLIB_NOEXCEPT;
AUDIOLIB_API uint64_t BASS_ChannelSeconds2Bytes(uint32_t handle, double seconds) AUDIOLIB_NOEXCEPT;
AUDIOLIB_API BOOL32 BASS_ChannelGetAttribute(uint32_t handle, uint32_t attribute,
                                             float* value) AUDIOLIB_NOEXCEPT;
AUDIOLIB_API BOOL32 BASS_ChannelSetAttribute(uint32_t handle, uint32_t attribute,
                                             float value) AUDIOLIB_NOEXCEPT;
AUDIOLIB_API BOOL32 BASS_ChannelSlideAttribute(uint32_t handle, uint32_t attribute, float value,
                                               uint32_t milliseconds) AUDIOLIB_NOEXCEPT;
AUDIOLIB_API uint32_t BASS_ChannelGetLevel(uint32_t handle) AUDIOLIB_NOEXCEPT;
AUDIOLIB_API uint32_t BASS_ChannelGetData(uint32_t handle, void* buffer, uint32_t length) AUDIOLIB_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif

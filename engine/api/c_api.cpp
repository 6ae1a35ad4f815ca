// The C entry points: argument checks, handle-type conversions and the thread's error code over the
// engine core. Every call records its outcome (BASS_OK on success too) and never throws.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <new>
#include <string>

#include "audio_library.h"
#include "cd_library.h"
#include "engine/api/cd_hooks.h"
#include "engine/api/entry_guard.h"
#include "engine/api/thread_error.h"
#include "engine/core/engine.h"
#include "project_version.h"
#include "text/utf16.h"

namespace {

thread_local int32_t lastError = BASS_OK;

engine::Engine& E() { return engine::Engine::Instance(); }

using api::Done;
using api::Fail;
using api::Guarded;

bool ToAttribute(uint32_t attribute, engine::Attribute* out) {
  switch (attribute) {
    case BASS_ATTRIB_FREQ:
      *out = engine::Attribute::Freq;
      return true;
    case BASS_ATTRIB_VOL:
      *out = engine::Attribute::Vol;
      return true;
    case BASS_ATTRIB_PAN:
      *out = engine::Attribute::Pan;
      return true;
    default:
      return false;
  }
}

constexpr uint32_t kKnownStreamFlags = BASS_STREAM_AUTOFREE | BASS_STREAM_DECODE | BASS_UNICODE;

// The add-ons are built in, so a file name only says which one is meant: the known names exactly (any
// case, any folder), so that another library's file or a name that merely contains one is refused.
struct AddOn {
  const char* files[2];
  engine::Codec codec;
  HPLUGIN id;
};
constexpr AddOn kAddOns[] = {
    {{"bassflac.dll", "libbassflac.so"}, engine::Codec::Flac, 1},
    {{"basswma.dll", "libbasswma.so"}, engine::Codec::Wma, 2},
};

const AddOn* FindAddOn(std::string path) {
  for (char& c : path) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const size_t slash = path.find_last_of("/\\");
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  for (const AddOn& addOn : kAddOns)
    for (const char* file : addOn.files)
      if (name == file) return &addOn;
  return nullptr;
}

}  // namespace

void api::RecordError(int32_t code) noexcept { lastError = code; }

// [any thread] Cheap after the first start in a process (the output backend stays open). Takes the CD
// drive setting again; the drives are made from it at the next CD call.
BOOL32 BASS_Init(int32_t device, uint32_t freq, uint32_t, void*, const void*) noexcept {
  api::ReloadCdDrives();
  return Guarded(0, [&] { return Done(E().Init(device, freq), 1, 0); });
}

// [any thread] Ends every stream; plugins are released as well.
BOOL32 BASS_Free() noexcept {
  return Guarded(0, [] { return Done(E().Free(), 1, 0); });
}

// [any thread] Never blocks.
HPLUGIN BASS_PluginLoad(const char* file, uint32_t flags) noexcept {
  if (!file) return Fail(BASS_ERROR_FILEOPEN, 0u);
  return Guarded(0u, [&] {
    const AddOn* addOn = FindAddOn((flags & BASS_UNICODE) ? utf16::ToUtf8(file) : file);
    if (!addOn) return Fail(BASS_ERROR_FILEOPEN, 0u);
    return Done(E().EnableCodec(addOn->codec), addOn->id, 0u);
  });
}

int32_t BASS_ErrorGetCode() noexcept { return lastError; }

// [any thread] Takes a lock; never waits for the audio thread.
uint32_t BASS_GetOutputFault(char* text, uint32_t size) noexcept {
  if (!text && size != 0) return Fail(BASS_ERROR_ILLPARAM, 0u);
  return Guarded(0u, [&] {
    std::string description;
    const auto code = static_cast<uint32_t>(E().TakeOutputFault(&description));
    if (size != 0) {
      // Cut on a character boundary, so that a short buffer still holds valid UTF-8.
      size_t n = std::min<size_t>(description.size(), size - 1);
      if (n < description.size())
        while (n > 0 && (static_cast<unsigned char>(description[n]) & 0xC0) == 0x80) --n;
      std::memcpy(text, description.data(), n);
      text[n] = '\0';
    }
    return Fail(BASS_OK, code);
  });
}

// [any thread] Never blocks.
uint32_t BASS_GetVersion() noexcept {
  api::RecordError(BASS_OK);
  return PROJECT_VERSION_NUMBER;
}

// [any thread] Never blocks.
BOOL32 BASS_SetConfig(uint32_t option, uint32_t value) noexcept {
  if (option == BASS_CONFIG_CD_FREEOLD) {
    api::SetCdFreeOld(value != 0);
    return Fail(BASS_OK, 1);
  }
  return Fail(BASS_ERROR_ILLTYPE, 0);
}

// [any thread] Never waits for the audio thread.
BOOL32 BASS_SetConfigPtr(uint32_t option, const void* value) noexcept {
  if (option != BASS_CONFIG_STREAM_NAME) return Fail(BASS_ERROR_ILLTYPE, 0);
  return Guarded(0, [&] {
    E().SetStreamName(value ? static_cast<const char*>(value) : "");
    return Fail(BASS_OK, 1);
  });
}

// [any thread] Blocks on I/O while the file's headers are read.
HSTREAM BASS_StreamCreateFile(BOOL32 memory, const void* file, uint64_t offset, uint64_t length,
                              uint32_t flags) noexcept {
  if (!file) return Fail(BASS_ERROR_FILEOPEN, 0u);
  if (flags & ~kKnownStreamFlags) return Fail(BASS_ERROR_ILLPARAM, 0u);
  engine::MediaSource source;
  if (memory) {
    if (length == 0) return Fail(BASS_ERROR_ILLPARAM, 0u);
    source.memory = static_cast<const uint8_t*>(file) + offset;
    source.size = length;
  } else {
    if (offset != 0 || length != 0) return Fail(BASS_ERROR_NOTAVAIL, 0u);  // whole files only
  }
  return Guarded(0u, [&] {
    if (!memory)
      source.path =
          (flags & BASS_UNICODE) ? utf16::ToUtf8(file) : std::string(static_cast<const char*>(file));
    engine::StreamOptions options;
    options.decodeOnly = flags & BASS_STREAM_DECODE;
    options.autoFree = flags & BASS_STREAM_AUTOFREE;
    uint32_t handle = 0;
    return Done(E().CreateFileStream(source, options, &handle), handle, 0u);
  });
}

// [any thread] `proc` runs on a decode worker (for decode-only streams: in the reading call).
HSTREAM BASS_StreamCreate(uint32_t freq, uint32_t chans, uint32_t flags, STREAMPROC* proc,
                          void* user) noexcept {
  if (flags & ~kKnownStreamFlags) return Fail(BASS_ERROR_ILLPARAM, 0u);
  engine::StreamOptions options;
  options.decodeOnly = flags & BASS_STREAM_DECODE;
  options.autoFree = flags & BASS_STREAM_AUTOFREE;
  return Guarded(0u, [&] {
    uint32_t handle = 0;
    return Done(E().CreateUserStream(freq, chans, proc, user, options, &handle), handle, 0u);
  });
}

// [any thread] Never blocks on the audio thread.
BOOL32 BASS_StreamFree(HSTREAM handle) noexcept {
  return Guarded(0, [&] { return Done(E().FreeStream(handle), 1, 0); });
}

// [any thread] Decodes the first buffer of a file stream on the caller's thread.
BOOL32 BASS_ChannelPlay(uint32_t handle, BOOL32 restart) noexcept {
  return Guarded(0, [&] { return Done(E().Play(handle, restart != 0), 1, 0); });
}

BOOL32 BASS_ChannelPause(uint32_t handle) noexcept {
  return Guarded(0, [&] { return Done(E().Pause(handle), 1, 0); });
}

// [any thread] Never blocks.
uint32_t BASS_ChannelIsActive(uint32_t handle) noexcept {
  return Guarded(BASS_ACTIVE_STOPPED, [&] {
    engine::Activity state = engine::Activity::Stopped;
    const engine::Error e = E().State(handle, &state);
    return Done(e, static_cast<uint32_t>(state), BASS_ACTIVE_STOPPED);
  });
}

uint64_t BASS_ChannelGetLength(uint32_t handle, uint32_t mode) noexcept {
  if (mode != BASS_POS_BYTE) return Fail(BASS_ERROR_NOTAVAIL, ~uint64_t{0});
  return Guarded(~uint64_t{0}, [&] {
    uint64_t bytes = 0;
    return Done(E().Length(handle, &bytes), bytes, ~uint64_t{0});
  });
}

// [any thread] Never blocks; the position as heard.
uint64_t BASS_ChannelGetPosition(uint32_t handle, uint32_t mode) noexcept {
  if (mode != BASS_POS_BYTE) return Fail(BASS_ERROR_NOTAVAIL, ~uint64_t{0});
  return Guarded(~uint64_t{0}, [&] {
    uint64_t bytes = 0;
    return Done(E().Position(handle, &bytes), bytes, ~uint64_t{0});
  });
}

// [any thread] Returns at once; a decode worker seeks.
BOOL32 BASS_ChannelSetPosition(uint32_t handle, uint64_t position, uint32_t mode) noexcept {
  if (mode != BASS_POS_BYTE) return Fail(BASS_ERROR_NOTAVAIL, 0);
  return Guarded(0, [&] { return Done(E().SetPosition(handle, position), 1, 0); });
}

double BASS_ChannelBytes2Seconds(uint32_t handle, uint64_t position) noexcept {
  // The failure value of the byte calls (an unknown length, a failed position) is no count of bytes:
  // converting it would turn a failure into a length of three million years.
  if (position == ~uint64_t{0}) return Fail(BASS_ERROR_ILLPARAM, -1.0);
  return Guarded(-1.0, [&] {
    double seconds = 0;
    return Done(E().BytesToSeconds(handle, position, &seconds), seconds, -1.0);
  });
}

uint64_t BASS_ChannelSeconds2Bytes(uint32_t handle, double seconds) noexcept {
  return Guarded(~uint64_t{0}, [&] {
    uint64_t bytes = 0;
    return Done(E().SecondsToBytes(handle, seconds, &bytes), bytes, ~uint64_t{0});
  });
}

BOOL32 BASS_ChannelGetAttribute(uint32_t handle, uint32_t attribute, float* value) noexcept {
  engine::Attribute a;
  if (!ToAttribute(attribute, &a)) return Fail(BASS_ERROR_ILLTYPE, 0);
  if (!value) return Fail(BASS_ERROR_ILLPARAM, 0);
  return Guarded(0, [&] { return Done(E().GetAttribute(handle, a, value), 1, 0); });
}

BOOL32 BASS_ChannelSetAttribute(uint32_t handle, uint32_t attribute, float value) noexcept {
  engine::Attribute a;
  if (!ToAttribute(attribute, &a)) return Fail(BASS_ERROR_ILLTYPE, 0);
  return Guarded(0, [&] { return Done(E().SetAttribute(handle, a, value), 1, 0); });
}

// [any thread] Returns at once; the slide runs on the engine clock.
BOOL32 BASS_ChannelSlideAttribute(uint32_t handle, uint32_t attribute, float value,
                                  uint32_t milliseconds) noexcept {
  engine::Attribute a;
  if (!ToAttribute(attribute, &a)) return Fail(BASS_ERROR_ILLTYPE, 0);
  return Guarded(0, [&] { return Done(E().SlideAttribute(handle, a, value, milliseconds), 1, 0); });
}

// [any thread] Never blocks on the audio thread.
uint32_t BASS_ChannelGetLevel(uint32_t handle) noexcept {
  return Guarded(~uint32_t{0}, [&] {
    uint32_t level = 0;
    return Done(E().Level(handle, &level), level, ~uint32_t{0});
  });
}

// [any thread] FFT requests give N/2 floats; a plain byte count reads 16-bit PCM of a decode-only stream.
uint32_t BASS_ChannelGetData(uint32_t handle, void* buffer, uint32_t length) noexcept {
  if (!buffer) return Fail(BASS_ERROR_ILLPARAM, ~uint32_t{0});
  if (length & 0x80000000u) {
    const uint32_t which = length & 0x7FFFFFFFu;
    if (which > 5) return Fail(BASS_ERROR_ILLPARAM, ~uint32_t{0});
    const uint32_t size = 256u << which;
    return Guarded(~uint32_t{0}, [&] {
      return Done(E().Spectrum(handle, size, static_cast<float*>(buffer)), size / 2 * 4, ~uint32_t{0});
    });
  }
  return Guarded(~uint32_t{0}, [&] {
    uint32_t got = 0;
    return Done(E().ReadPcm(handle, buffer, length, &got), got, ~uint32_t{0});
  });
}

#include "host/program/engine_calls.h"

#include <dlfcn.h>

#include "audio_library.h"
#include "project_version.h"

namespace player::engine {
namespace {

#define STRINGIFY_DIGITS(x) #x
#define STRINGIFY(x) STRINGIFY_DIGITS(x)

// The calls of the engine as its library exports them. Some are newer than others: a call the loaded
// engine lacks stays null, and what needs it says less instead of failing.
struct Calls {
  int32_t (*errorGetCode)() = nullptr;
  const char* (*errorGetText)(int32_t) = nullptr;
  uint32_t (*getOutputFault)(char*, uint32_t) = nullptr;
  const char* (*cdGetProblem)(uint32_t) = nullptr;
  uint32_t (*streamCreateFile)(int32_t, const void*, uint64_t, uint64_t, uint32_t) = nullptr;
  int32_t (*streamFree)(uint32_t) = nullptr;
  int32_t (*getAttribute)(uint32_t, uint32_t, float*) = nullptr;
  int32_t (*setAttribute)(uint32_t, uint32_t, float) = nullptr;
  int32_t (*setConfigPtr)(uint32_t, const void*) = nullptr;
};

template <typename Function>
void Find(void* library, const char* name, Function* out) {
  *out = reinterpret_cast<Function>(dlsym(library, name));
}

// The library the module loaded, never a second copy: RTLD_NOLOAD finds it only once the module has.
// By its SONAME, which matches the loaded library itself: a file name would be looked for along the
// calling object's run path, and where the sanitizers' runtime intercepts dlopen that caller is the
// runtime, whose run path holds no engine, so nothing would be found.
const Calls& Engine() {
  static const Calls calls = [] {
    Calls found;
    void* library = dlopen("libaudio_engine.so." STRINGIFY(PROJECT_VERSION_MAJOR), RTLD_NOW | RTLD_NOLOAD);
    if (library == nullptr) return found;
    Find(library, "BASS_ErrorGetCode", &found.errorGetCode);
    Find(library, "BASS_ErrorGetText", &found.errorGetText);
    Find(library, "BASS_GetOutputFault", &found.getOutputFault);
    Find(library, "BASS_CD_GetProblem", &found.cdGetProblem);
    Find(library, "BASS_StreamCreateFile", &found.streamCreateFile);
    Find(library, "BASS_StreamFree", &found.streamFree);
    Find(library, "BASS_ChannelGetAttribute", &found.getAttribute);
    Find(library, "BASS_ChannelSetAttribute", &found.setAttribute);
    Find(library, "BASS_SetConfigPtr", &found.setConfigPtr);
    return found;
  }();
  return calls;
}

}  // namespace

int32_t LastError() { return Engine().errorGetCode ? Engine().errorGetCode() : 0; }

std::string ErrorText(int32_t code) {
  const char* words = Engine().errorGetText ? Engine().errorGetText(code) : nullptr;
  // An engine older than its words still has its codes.
  if (words == nullptr || *words == '\0') words = "an engine failure";
  return std::string(words) + " (error " + std::to_string(code) + ")";
}

std::string CdProblem(uint32_t drive) {
  const char* problem = Engine().cdGetProblem ? Engine().cdGetProblem(drive) : nullptr;
  return problem ? problem : "";
}

OutputFault TakeOutputFault() {
  OutputFault fault;
  if (!Engine().getOutputFault) return fault;
  char text[1024] = {};
  fault.code = static_cast<int32_t>(Engine().getOutputFault(text, sizeof text));
  if (fault.code != 0) fault.text = text;
  return fault;
}

SongProbe::SongProbe(const void* data, size_t size) {
  if (Engine().streamCreateFile && Engine().streamFree && size > 0)
    handle_ = Engine().streamCreateFile(1, data, 0, uint64_t{size}, BASS_STREAM_DECODE);
}

SongProbe::~SongProbe() {
  if (handle_ != 0) Engine().streamFree(handle_);
}

double SongProbe::Rate() const {
  float rate = 0.0f;
  if (handle_ == 0 || !Engine().getAttribute || !Engine().getAttribute(handle_, BASS_ATTRIB_FREQ, &rate))
    return 0.0;
  return rate;
}

bool SongProbe::TakesRate(float rate) const {
  return handle_ != 0 && Engine().setAttribute && Engine().setAttribute(handle_, BASS_ATTRIB_FREQ, rate) != 0;
}

void NameSoundServerStream(const std::string& name) {
  if (Engine().setConfigPtr) Engine().setConfigPtr(BASS_CONFIG_STREAM_NAME, name.c_str());
}

void SetVolumeNow(uint32_t stream, float volume) {
  if (Engine().setAttribute) Engine().setAttribute(stream, BASS_ATTRIB_VOL, volume);
}

}  // namespace player::engine

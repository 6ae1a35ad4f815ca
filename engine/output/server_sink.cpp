#include "engine/output/server_sink.h"

#include <dlfcn.h>
#include <poll.h>
#include <pulse/pulseaudio.h>

#include <chrono>

namespace engine {
namespace {

// The client library's calls, from a library loaded for the look-up: the part does not link it, so a
// process that names its device by description never maps it.
struct PulseCalls {
  decltype(&pa_mainloop_new) mainloopNew = nullptr;
  decltype(&pa_mainloop_get_api) mainloopApi = nullptr;
  decltype(&pa_mainloop_iterate) iterate = nullptr;
  decltype(&pa_mainloop_free) mainloopFree = nullptr;
  decltype(&pa_context_new) contextNew = nullptr;
  decltype(&pa_context_connect) connect = nullptr;
  decltype(&pa_context_get_state) state = nullptr;
  decltype(&pa_context_get_sink_info_by_name) sinkByName = nullptr;
  decltype(&pa_context_disconnect) disconnect = nullptr;
  decltype(&pa_context_unref) contextUnref = nullptr;
  decltype(&pa_operation_get_state) operationState = nullptr;
  decltype(&pa_operation_unref) operationUnref = nullptr;
};

template <typename Function>
bool Find(void* library, const char* name, Function* out) {
  *out = reinterpret_cast<Function>(dlsym(library, name));
  return *out != nullptr;
}

// Loaded once and kept: unloading a library whose threads may linger is not worth the bytes.
const PulseCalls* Load() {
  static const PulseCalls* const loaded = []() -> const PulseCalls* {
    void* library = dlopen("libpulse.so.0", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return nullptr;
    static PulseCalls calls;
    const bool all = Find(library, "pa_mainloop_new", &calls.mainloopNew) &&
                     Find(library, "pa_mainloop_get_api", &calls.mainloopApi) &&
                     Find(library, "pa_mainloop_iterate", &calls.iterate) &&
                     Find(library, "pa_mainloop_free", &calls.mainloopFree) &&
                     Find(library, "pa_context_new", &calls.contextNew) &&
                     Find(library, "pa_context_connect", &calls.connect) &&
                     Find(library, "pa_context_get_state", &calls.state) &&
                     Find(library, "pa_context_get_sink_info_by_name", &calls.sinkByName) &&
                     Find(library, "pa_context_disconnect", &calls.disconnect) &&
                     Find(library, "pa_context_unref", &calls.contextUnref) &&
                     Find(library, "pa_operation_get_state", &calls.operationState) &&
                     Find(library, "pa_operation_unref", &calls.operationUnref);
    return all ? &calls : nullptr;
  }();
  return loaded;
}

void TakeDescription(pa_context*, const pa_sink_info* info, int last, void* description) {
  if (last != 0 || info == nullptr || info->description == nullptr) return;
  *static_cast<std::string*>(description) = info->description;
}

}  // namespace

std::string ServerSinkDescription(const std::string& name) {
  std::string description;
  const PulseCalls* pa = Load();
  if (pa == nullptr || name.empty()) return description;
  pa_mainloop* loop = pa->mainloopNew();
  if (loop == nullptr) return description;
  pa_context* context = pa->contextNew(pa->mainloopApi(loop), "audio engine");
  // Never starts a server of its own: SDL would not reach one it did not find either.
  if (context != nullptr && pa->connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    pa_operation* lookup = nullptr;
    bool done = false;
    while (!done && std::chrono::steady_clock::now() < deadline) {
      // Without blocking, so that a server that does not answer cannot hold the engine past the deadline.
      pa->iterate(loop, 0, nullptr);
      const pa_context_state_t state = pa->state(context);
      if (!PA_CONTEXT_IS_GOOD(state)) break;
      if (state == PA_CONTEXT_READY && lookup == nullptr)
        lookup = pa->sinkByName(context, name.c_str(), TakeDescription, &description);
      if (lookup != nullptr && pa->operationState(lookup) != PA_OPERATION_RUNNING) done = true;
      if (!done) poll(nullptr, 0, 2);
    }
    if (lookup != nullptr) pa->operationUnref(lookup);
    if (!done) description.clear();
    pa->disconnect(context);
  }
  if (context != nullptr) pa->contextUnref(context);
  pa->mainloopFree(loop);
  return description;
}

}  // namespace engine

/*
 * Asks a running sound server for its sinks through a client library loaded at run time.
 * SoundServerSinks fills a table of function pointers, connects, and turns the library's main loop
 * by hand on its own thread; AddSink is called from within those turns and appends to the result,
 * so no lock is needed. Failure at any stage gives an empty list.
 */
#include "host/program/sound_server_sinks.h"

#include <dlfcn.h>
#include <poll.h>
#include <pulse/pulseaudio.h>

#include <chrono>

namespace player {
namespace {

// The client library's calls, from the library loaded for the listing: the program does not link it.
struct PulseCalls {
  decltype(&pa_mainloop_new) mainloopNew = nullptr;
  decltype(&pa_mainloop_get_api) mainloopApi = nullptr;
  decltype(&pa_mainloop_iterate) iterate = nullptr;
  decltype(&pa_mainloop_free) mainloopFree = nullptr;
  decltype(&pa_context_new) contextNew = nullptr;
  decltype(&pa_context_connect) connect = nullptr;
  decltype(&pa_context_get_state) state = nullptr;
  decltype(&pa_context_get_sink_info_list) sinkList = nullptr;
  decltype(&pa_context_disconnect) disconnect = nullptr;
  decltype(&pa_context_unref) contextUnref = nullptr;
  decltype(&pa_operation_get_state) operationState = nullptr;
  decltype(&pa_operation_unref) operationUnref = nullptr;
};

// `Function` is deduced from the field passed in, so each symbol is cast to the type the library's
// header declares for it.
template <typename Function>
bool Find(void* library, const char* name, Function* out) {
  *out = reinterpret_cast<Function>(dlsym(library, name));
  return *out != nullptr;
}

// Stops at the first symbol not found, leaving later fields null: the table may be used only after
// a true result. The library stays open because the pointers lead into it.
bool Load(PulseCalls* calls) {
  void* library = dlopen("libpulse.so.0", RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return false;
  return Find(library, "pa_mainloop_new", &calls->mainloopNew) &&
         Find(library, "pa_mainloop_get_api", &calls->mainloopApi) &&
         Find(library, "pa_mainloop_iterate", &calls->iterate) &&
         Find(library, "pa_mainloop_free", &calls->mainloopFree) &&
         Find(library, "pa_context_new", &calls->contextNew) &&
         Find(library, "pa_context_connect", &calls->connect) &&
         Find(library, "pa_context_get_state", &calls->state) &&
         Find(library, "pa_context_get_sink_info_list", &calls->sinkList) &&
         Find(library, "pa_context_disconnect", &calls->disconnect) &&
         Find(library, "pa_context_unref", &calls->contextUnref) &&
         Find(library, "pa_operation_get_state", &calls->operationState) &&
         Find(library, "pa_operation_unref", &calls->operationUnref);
}

// Called once for each sink with `last` 0, then once more with a nonzero `last` and no sink, at
// the end or on an error. The strings belong to the library and last only for the call, so they
// are copied.
void AddSink(pa_context*, const pa_sink_info* info, int last, void* sinks) {
  if (last != 0 || info == nullptr) return;
  static_cast<std::vector<Sink>*>(sinks)->push_back(
      {info->name ? info->name : "", info->description ? info->description : ""});
}

}  // namespace

std::vector<Sink> SoundServerSinks() {
  std::vector<Sink> sinks;
  PulseCalls pa;
  if (!Load(&pa)) return sinks;
  pa_mainloop* loop = pa.mainloopNew();
  if (loop == nullptr) return sinks;
  pa_context* context = pa.contextNew(pa.mainloopApi(loop), "quillfern-host");
  // Never starts a server of its own: only one that runs has devices worth listing.
  if (context != nullptr && pa.connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    pa_operation* listing = nullptr;
    bool done = false;
    while (!done && std::chrono::steady_clock::now() < deadline) {
      // Without blocking, so that a server that does not answer cannot hold the listing.
      pa.iterate(loop, 0, nullptr);
      const pa_context_state_t state = pa.state(context);
      if (!PA_CONTEXT_IS_GOOD(state)) break;
      // The server can be asked only once the context is ready; the null check keeps later turns
      // from asking again and listing every sink twice.
      if (state == PA_CONTEXT_READY && listing == nullptr) listing = pa.sinkList(context, AddSink, &sinks);
      if (listing != nullptr && pa.operationState(listing) != PA_OPERATION_RUNNING) done = true;
      // Sleeps 2 ms between turns, since a loop that never blocks would otherwise keep a processor
      // busy for up to a second.
      if (!done) poll(nullptr, 0, 2);
    }
    if (listing != nullptr) pa.operationUnref(listing);
    // A timeout or lost connection may leave part of the list; it is dropped rather than shown as
    // complete.
    if (!done) sinks.clear();
    pa.disconnect(context);
  }
  // The context works through the loop's API, so it is released before the loop is freed.
  if (context != nullptr) pa.contextUnref(context);
  pa.mainloopFree(loop);
  return sinks;
}

}  // namespace player

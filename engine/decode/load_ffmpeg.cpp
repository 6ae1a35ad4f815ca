// Finds the FFmpeg decoders' shared object beside the library that holds this code (the engine's own, or
// a program that links the core statically), so that neither the search path nor the working directory
// decides which build's decoders a process gets.
#include <dlfcn.h>

#include <atomic>
#include <mutex>
#include <string>

#include "engine/decode/ffmpeg_backend.h"

namespace engine::decode {
namespace {

constinit std::atomic<const FfmpegBackend*> linkedBackend{nullptr};
std::mutex loadMutex;
const FfmpegBackend* loadedBackend = nullptr;  // guarded by loadMutex; never unloaded, as its decoders
                                               // may outlive any caller

std::string OwnDirectory() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&LoadFfmpegBackend), &info) == 0 || info.dli_fname == nullptr) return {};
  const std::string path = info.dli_fname;
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

void LinkFfmpegBackend(const FfmpegBackend* backend) {
  linkedBackend.store(backend, std::memory_order_release);
}

const FfmpegBackend* LoadFfmpegBackend(Error* error) {
  if (const FfmpegBackend* linked = linkedBackend.load(std::memory_order_acquire)) return linked;
  std::lock_guard lock(loadMutex);
  if (loadedBackend != nullptr) return loadedBackend;
  const std::string path = OwnDirectory() + kFfmpegObjectName;
  // Local: FFmpeg's symbols stay out of the process's global scope, where they could bind a caller's own
  // references to another version of the same libraries.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    *error = Error::NotAvail;
    return nullptr;
  }
  auto* entry = reinterpret_cast<FfmpegBackendEntry*>(dlsym(handle, kFfmpegEntryName));
  const FfmpegBackend* backend = entry != nullptr ? entry() : nullptr;
  if (backend == nullptr || backend->version != kFfmpegBackendVersion) {
    dlclose(handle);
    *error = Error::NotAvail;
    return nullptr;
  }
  loadedBackend = backend;
  return backend;
}

OpenResult OpenFfmpeg(std::unique_ptr<ByteInput> input, Container container, Codec codec,
                      const TagSet& fallback) {
  OpenResult result;
  const FfmpegBackend* backend = LoadFfmpegBackend(&result.error);
  if (backend == nullptr) return result;
  return backend->open(std::move(input), container, codec, fallback);
}

}  // namespace engine::decode

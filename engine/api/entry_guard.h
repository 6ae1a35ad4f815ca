// How every entry point ends: its outcome recorded as the calling thread's error code, and the one
// exception barrier that turns whatever escapes the engine into a failure of the call.
#pragma once

#include <cstdint>
#include <new>

#include "audio_library.h"
#include "engine/api/thread_error.h"
#include "engine/error.h"

namespace api {

// Records `code`; returns `result`.
template <typename T>
T Fail(int32_t code, T result) noexcept {
  RecordError(code);
  return result;
}

// Records `e`; returns `ok` on success and `failed` otherwise. `ok` is taken by reference and read only
// here, after the engine call among the arguments has filled it in.
template <typename T>
T Done(engine::Error e, const T& ok, T failed) noexcept {
  RecordError(engine::CodeOf(e));
  return e == engine::Error::Ok ? ok : failed;
}

// The exception barrier: runs `body`; an exception escaping it (out of memory, a thread that could not
// start) becomes `onFailure(BASS_ERROR_MEM)` or `onFailure(BASS_ERROR_UNKNOWN)`.
template <typename Body, typename OnFailure>
auto GuardedWith(Body&& body, OnFailure&& onFailure) noexcept -> decltype(body()) {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return onFailure(BASS_ERROR_MEM);
  } catch (...) {
    return onFailure(BASS_ERROR_UNKNOWN);
  }
}

// The barrier for calls that report through the error code: a failure is recorded and `failed` returned.
template <typename T, typename Body>
T Guarded(T failed, Body&& body) noexcept {
  return GuardedWith(std::forward<Body>(body), [&](int32_t code) { return Fail(code, failed); });
}

}  // namespace api

/*
 * Plays no sound: a library call turns its arguments into text and passes them with its own name
 * to Record, which logs the call and picks an Outcome, and the caller gets the field of it that
 * fits the return type. Tests script outcomes with SetDefault, Queue and SetErrorCode before the
 * calls they should affect, and read the log afterwards. Log, scripts, error code and handle
 * counter sit in one process-wide state, so a test that must not see an earlier one's calls starts
 * with Reset.
 */
#include "tests/recorder/audio_recorder.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>

#include "audio_library.h"
#include "cd_library.h"
#include "tags_library.h"

namespace recorder {
namespace {

struct State {
  std::mutex mutex;
  std::vector<Call> calls;
  // Outcomes used once, per call name. A drained deque stays in the map, which is why Record also
  // tests for empty.
  std::map<std::string, std::deque<Outcome>> queued;
  std::map<std::string, Outcome> defaults;
  // Changed only by outcomes that carry an error, by SetErrorCode and by Reset; a successful call
  // does not clear it.
  int32_t errorCode = 0;
  // One counter for all three creating calls, so their handles never coincide. Reset repeats this
  // starting number.
  uint32_t nextHandle = 101;
};

// Built on first use, so a library call made during static initialisation already finds it ready.
State& TheState() {
  static State state;
  return state;
}

// Creation calls hand out fresh handles unless a test scripts them.
bool CreatesHandle(const std::string& name) {
  return name == "BASS_StreamCreateFile" || name == "BASS_StreamCreate" || name == "BASS_CD_StreamCreate";
}

// A name that is not in the table gets value 0, so BASS_ChannelIsActive, for one, reports a
// stopped channel until a test scripts it.
Outcome BuiltInDefault(const std::string& name) {
  static const std::map<std::string, uint64_t> succeeding = {{"BASS_Init", 1},
                                                             {"BASS_Free", 1},
                                                             {"BASS_PluginLoad", 1},
                                                             {"BASS_SetConfig", 1},
                                                             {"BASS_StreamFree", 1},
                                                             {"BASS_ChannelPlay", 1},
                                                             {"BASS_ChannelPause", 1},
                                                             {"BASS_ChannelSetPosition", 1},
                                                             {"BASS_ChannelGetAttribute", 1},
                                                             {"BASS_ChannelSetAttribute", 1},
                                                             {"BASS_ChannelSlideAttribute", 1}};
  Outcome outcome;
  if (auto it = succeeding.find(name); it != succeeding.end()) outcome.value = it->second;
  if (name == "TAGS_GetLastErrorDesc") outcome.text = "";
  return outcome;
}

// Copies the text at the time of the call, so the log stays right when the caller reuses its
// buffer. A null pointer renders without quotes and so differs from the text "null".
std::string Quote(const char* text) {
  if (text == nullptr) return "null";
  return std::string("\"") + text + "\"";
}

// A 32-bit argument would be ambiguous between the int64_t, uint64_t and double overloads, so
// callers widen it first, as in Render(int64_t{device}).
std::string Render(int64_t v) { return std::to_string(v); }
std::string Render(uint64_t v) { return std::to_string(v); }
// Zero is a plain 0 without the prefix. The longest result, 0x and 16 digits with the terminator,
// takes 19 of the 24 bytes.
std::string Hex(uint64_t v) {
  if (v == 0) return "0";
  char buffer[24];
  std::snprintf(buffer, sizeof buffer, "0x%llX", static_cast<unsigned long long>(v));
  return buffer;
}
// NaN is caught first so that its sign or payload cannot change the text. std::to_chars writes no
// terminator, hence the string is built up to result.ptr.
std::string Render(double v) {
  if (std::isnan(v)) return "nan";
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, v);
  return std::string(buffer, result.ptr);
}
std::string RenderFloat(float v) {
  if (std::isnan(v)) return "nan";
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, v);
  return std::string(buffer, result.ptr);
}

// Records the call and picks its outcome: a queued one first, then the test's default, then ours.
Outcome Record(std::string name, std::vector<std::string> args) {
  State& s = TheState();
  // Held over both logging and choosing, so concurrent calls take queued outcomes in the order
  // they appear in the log.
  std::lock_guard lock(s.mutex);
  // The name is copied, not moved, because the lookups below still need it.
  s.calls.push_back(Call{name, std::move(args)});
  Outcome outcome;
  if (auto q = s.queued.find(name); q != s.queued.end() && !q->second.empty()) {
    outcome = q->second.front();
    q->second.pop_front();
  } else if (auto d = s.defaults.find(name); d != s.defaults.end()) {
    outcome = d->second;
  } else {
    outcome = BuiltInDefault(name);
    // Only an unscripted creation uses up a number: after Reset, two of them return 101 and 102,
    // and a scripted one in between leaves that unchanged.
    if (CreatesHandle(name)) outcome.value = s.nextHandle++;
  }
  if (outcome.error) s.errorCode = *outcome.error;
  return outcome;
}

}  // namespace

std::string Call::Text() const {
  std::string text = name + "(";
  for (size_t i = 0; i < args.size(); ++i) text += (i ? ", " : "") + args[i];
  return text + ")";
}

// Fills only the integer result. For a call that answers through real, text, attribute or letter,
// set that field on the returned outcome.
Outcome Returns(uint64_t value) {
  Outcome outcome;
  outcome.value = value;
  return outcome;
}

// The value is a parameter because failure looks different from call to call: 0 for a handle, all
// ones for BASS_ChannelGetLevel.
Outcome Fails(uint64_t value, int32_t code) {
  Outcome outcome;
  outcome.value = value;
  outcome.error = code;
  return outcome;
}

void Reset() {
  State& s = TheState();
  std::lock_guard lock(s.mutex);
  s.calls.clear();
  s.queued.clear();
  s.defaults.clear();
  s.errorCode = 0;
  s.nextHandle = 101;
}

// Replaces an earlier default for the name. On a creating call it also switches off the fresh
// handles, so every unqueued creation returns the same value.
void SetDefault(const std::string& name, const Outcome& outcome) {
  State& s = TheState();
  std::lock_guard lock(s.mutex);
  s.defaults[name] = outcome;
}

// The outcome is copied but its text pointer is not followed, so the characters must outlive the
// calls that return them.
void Queue(const std::string& name, const Outcome& outcome) {
  State& s = TheState();
  std::lock_guard lock(s.mutex);
  s.queued[name].push_back(outcome);
}

void SetErrorCode(int32_t code) {
  State& s = TheState();
  std::lock_guard lock(s.mutex);
  s.errorCode = code;
}

// This is the live list, not a snapshot: later calls are added to it and Reset empties it.
const std::vector<Call>& Calls() { return TheState().calls; }

std::vector<std::string> Texts(const std::vector<std::string>& without) {
  std::vector<std::string> texts;
  for (const Call& call : Calls()) {
    bool skip = false;
    // Names must match exactly; one that was never called has no effect.
    for (const std::string& name : without) skip = skip || call.name == name;
    if (!skip) texts.push_back(call.Text());
  }
  return texts;
}

std::string Ptr(const void* pointer) {
  if (pointer == nullptr) return "null";
  return Hex(reinterpret_cast<uintptr_t>(pointer));
}

}  // namespace recorder

using recorder::Hex;
using recorder::Ptr;
using recorder::Quote;
using recorder::Record;
using recorder::Render;
using recorder::RenderFloat;

BOOL32 BASS_Init(int32_t device, uint32_t freq, uint32_t flags, void* window, const void* classId) noexcept {
  return static_cast<BOOL32>(Record("BASS_Init", {Render(int64_t{device}), Render(uint64_t{freq}), Hex(flags),
                                                  Ptr(window), Ptr(classId)})
                                 .value);
}
BOOL32 BASS_Free() noexcept { return static_cast<BOOL32>(Record("BASS_Free", {}).value); }
HPLUGIN BASS_PluginLoad(const char* file, uint32_t flags) noexcept {
  return static_cast<HPLUGIN>(Record("BASS_PluginLoad", {Quote(file), Hex(flags)}).value);
}
// Record runs first and releases the mutex, which is not recursive, before it is locked again
// here. The outcome's value is ignored: the answer is the stored code, including one that this
// very call's outcome has just set. Reading does not clear it.
int32_t BASS_ErrorGetCode() noexcept {
  Record("BASS_ErrorGetCode", {});
  auto& s = recorder::TheState();
  std::lock_guard lock(s.mutex);
  return s.errorCode;
}
BOOL32 BASS_SetConfig(uint32_t option, uint32_t value) noexcept {
  return static_cast<BOOL32>(Record("BASS_SetConfig", {Hex(option), Render(uint64_t{value})}).value);
}
// The file is logged as an address, not as text, since it may point to a block of memory instead
// of a name.
HSTREAM BASS_StreamCreateFile(BOOL32 memory, const void* file, uint64_t offset, uint64_t length,
                              uint32_t flags) noexcept {
  return static_cast<HSTREAM>(Record("BASS_StreamCreateFile", {Render(int64_t{memory}), Ptr(file),
                                                               Render(offset), Render(length), Hex(flags)})
                                  .value);
}
// The callback is only logged, never run; a test that wants its data has to call it itself.
HSTREAM BASS_StreamCreate(uint32_t freq, uint32_t chans, uint32_t flags, STREAMPROC* proc,
                          void* user) noexcept {
  return static_cast<HSTREAM>(
      Record("BASS_StreamCreate", {Render(uint64_t{freq}), Render(uint64_t{chans}), Hex(flags),
                                   Ptr(reinterpret_cast<const void*>(proc)), Ptr(user)})
          .value);
}
BOOL32 BASS_StreamFree(HSTREAM handle) noexcept {
  return static_cast<BOOL32>(Record("BASS_StreamFree", {Render(uint64_t{handle})}).value);
}
BOOL32 BASS_ChannelPlay(uint32_t handle, BOOL32 restart) noexcept {
  return static_cast<BOOL32>(
      Record("BASS_ChannelPlay", {Render(uint64_t{handle}), Render(int64_t{restart})}).value);
}
BOOL32 BASS_ChannelPause(uint32_t handle) noexcept {
  return static_cast<BOOL32>(Record("BASS_ChannelPause", {Render(uint64_t{handle})}).value);
}
uint32_t BASS_ChannelIsActive(uint32_t handle) noexcept {
  return static_cast<uint32_t>(Record("BASS_ChannelIsActive", {Render(uint64_t{handle})}).value);
}
uint64_t BASS_ChannelGetLength(uint32_t handle, uint32_t mode) noexcept {
  return Record("BASS_ChannelGetLength", {Render(uint64_t{handle}), Render(uint64_t{mode})}).value;
}
uint64_t BASS_ChannelGetPosition(uint32_t handle, uint32_t mode) noexcept {
  return Record("BASS_ChannelGetPosition", {Render(uint64_t{handle}), Render(uint64_t{mode})}).value;
}
BOOL32 BASS_ChannelSetPosition(uint32_t handle, uint64_t position, uint32_t mode) noexcept {
  return static_cast<BOOL32>(
      Record("BASS_ChannelSetPosition", {Render(uint64_t{handle}), Render(position), Render(uint64_t{mode})})
          .value);
}
// Answers from real, not value: an outcome made by Returns(5) gives 0.0 here.
double BASS_ChannelBytes2Seconds(uint32_t handle, uint64_t position) noexcept {
  return Record("BASS_ChannelBytes2Seconds", {Render(uint64_t{handle}), Render(position)}).real;
}
uint64_t BASS_ChannelSeconds2Bytes(uint32_t handle, double seconds) noexcept {
  return Record("BASS_ChannelSeconds2Bytes", {Render(uint64_t{handle}), Render(seconds)}).value;
}
// Logs "out" instead of the address, which would differ from run to run. The caller's variable is
// written only when the outcome's value is non-zero; unscripted, the call succeeds and writes 0.
BOOL32 BASS_ChannelGetAttribute(uint32_t handle, uint32_t attribute, float* value) noexcept {
  auto outcome = Record("BASS_ChannelGetAttribute", {Render(uint64_t{handle}), Render(uint64_t{attribute}),
                                                     Ptr(value) == "null" ? "null" : "out"});
  if (value != nullptr && outcome.value != 0) *value = outcome.attribute;
  return static_cast<BOOL32>(outcome.value);
}
// The value is logged but not kept, so BASS_ChannelGetAttribute does not give it back unless a
// test scripts that.
BOOL32 BASS_ChannelSetAttribute(uint32_t handle, uint32_t attribute, float value) noexcept {
  return static_cast<BOOL32>(
      Record("BASS_ChannelSetAttribute",
             {Render(uint64_t{handle}), Render(uint64_t{attribute}), RenderFloat(value)})
          .value);
}
BOOL32 BASS_ChannelSlideAttribute(uint32_t handle, uint32_t attribute, float value,
                                  uint32_t milliseconds) noexcept {
  return static_cast<BOOL32>(
      Record("BASS_ChannelSlideAttribute", {Render(uint64_t{handle}), Render(uint64_t{attribute}),
                                            RenderFloat(value), Render(uint64_t{milliseconds})})
          .value);
}
uint32_t BASS_ChannelGetLevel(uint32_t handle) noexcept {
  return static_cast<uint32_t>(Record("BASS_ChannelGetLevel", {Render(uint64_t{handle})}).value);
}
// The buffer is never written, whatever count is returned. The length is in hex because it can
// carry flag bits.
uint32_t BASS_ChannelGetData(uint32_t handle, void* buffer, uint32_t length) noexcept {
  return static_cast<uint32_t>(
      Record("BASS_ChannelGetData", {Render(uint64_t{handle}), Ptr(buffer), Hex(length)}).value);
}

// Fails unless scripted with a non-zero value. On success the whole structure is cleared before
// the letter is set, so nothing the caller had in it survives.
BOOL32 BASS_CD_GetInfo(uint32_t drive, BASS_CD_INFO* info) noexcept {
  auto outcome = Record("BASS_CD_GetInfo", {Render(uint64_t{drive}), info ? "out" : "null"});
  if (info != nullptr && outcome.value != 0) {
    *info = BASS_CD_INFO{};
    info->letter = outcome.letter;
  }
  return static_cast<BOOL32>(outcome.value);
}
BOOL32 BASS_CD_IsReady(uint32_t drive) noexcept {
  return static_cast<BOOL32>(Record("BASS_CD_IsReady", {Render(uint64_t{drive})}).value);
}
// The cast only satisfies the signature; the result is the scripted pointer itself, null by
// default, and is not to be written through.
char* BASS_CD_GetID(uint32_t drive, uint32_t id) noexcept {
  return const_cast<char*>(Record("BASS_CD_GetID", {Render(uint64_t{drive}), Render(uint64_t{id})}).text);
}
uint32_t BASS_CD_GetTracks(uint32_t drive) noexcept {
  return static_cast<uint32_t>(Record("BASS_CD_GetTracks", {Render(uint64_t{drive})}).value);
}
uint32_t BASS_CD_GetTrackLength(uint32_t drive, uint32_t track) noexcept {
  return static_cast<uint32_t>(
      Record("BASS_CD_GetTrackLength", {Render(uint64_t{drive}), Render(uint64_t{track})}).value);
}
HSTREAM BASS_CD_StreamCreate(uint32_t drive, uint32_t track, uint32_t flags) noexcept {
  return static_cast<HSTREAM>(
      Record("BASS_CD_StreamCreate", {Render(uint64_t{drive}), Render(uint64_t{track}), Hex(flags)}).value);
}

// The pointer stays usable after the temporary outcome is gone because the outcome does not own
// the text.
const char* TAGS_Read(uint32_t handle, const char* format) noexcept {
  return Record("TAGS_Read", {Render(uint64_t{handle}), Quote(format)}).text;
}
const char* TAGS_GetLastErrorDesc() noexcept { return Record("TAGS_GetLastErrorDesc", {}).text; }

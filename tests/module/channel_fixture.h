// A channel wired to a recording audio library and to captured log lines.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "channel/Zop_BASS.h"
#include "tests/recorder/audio_recorder.h"

// Each line as "status: TEXT" or "error: TEXT", in the order the channel sent them.
class CapturedLines {
 public:
  explicit CapturedLines(Zel_Diagnostics& diagnostics) {
    diagnostics.StatusLog.AttachSink(&Append, &status_);
    diagnostics.ErrorLog.AttachSink(&Append, &error_);
  }
  const std::vector<std::string>& All() const { return lines_; }
  void Clear() { lines_.clear(); }

 private:
  struct Tag {
    CapturedLines* owner;
    const char* prefix;
  };
  static void Append(void* context, const char* text) {
    auto* tag = static_cast<Tag*>(context);
    tag->owner->lines_.push_back(std::string(tag->prefix) + ": " + text);
  }
  Tag status_{this, "status"};
  Tag error_{this, "error"};
  std::vector<std::string> lines_;
};

// A channel whose engine start is its own, replaced operation, to show that other operations reach it
// through the object. It counts the starts and then runs the real start, or only leaves the flag as a
// start that succeeded or failed would.
class CountingEngineStarts : public Zop_BASS {
 public:
  enum class Start { Real, Succeeds, Fails };
  explicit CountingEngineStarts(Start start) : start_(start) {}
  void Initialize() override {
    ++starts;
    if (start_ == Start::Real) {
      Zop_BASS::Initialize();
    } else {
      initialized = start_ == Start::Succeeds;
    }
  }
  int starts = 0;

 private:
  Start start_;
};

class ChannelTest : public ::testing::Test {
 protected:
  ChannelTest() { channel.SetDiagnostics(&diagnostics); }
  void SetUp() override { recorder::Reset(); }

  // The library calls so far, without the error-code reads unless asked for.
  static std::vector<std::string> Calls() { return recorder::Texts({"BASS_ErrorGetCode"}); }
  static std::vector<std::string> AllCalls() { return recorder::Texts(); }
  const std::vector<std::string>& Lines() const { return lines.All(); }

  // A channel whose earlier song (stream 77, 12.5 s) is current; `engineStarted` is its own start flag.
  void WithEarlierSong(bool engineStarted) {
    channel.initialized = engineStarted;
    channel.currentStream = 77;
    channel.songLength = 12.5f;
  }

  Zel_Diagnostics diagnostics;
  CapturedLines lines{diagnostics};
  Zop_BASS channel;
};

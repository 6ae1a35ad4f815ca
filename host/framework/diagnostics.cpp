/*
 * Sends each message to an attached sink or, without one, to stderr; one shared host instance
 * holds the status and error logs.
 */
#include <cstdio>
#include <string>

#include "host_framework.h"

ShowDebugMessage::ShowDebugMessage(const char* prefix) : prefix_(prefix) {}

void ShowDebugMessage::operator()(const char* text) const {
  if (text == nullptr) text = "";
  // The sink gets the bare text, without prefix or newline.
  if (sink_ != nullptr) {
    sink_(context_, text);
    return;
  }
  // One write per line keeps lines from different threads whole.
  std::string line = std::string(prefix_) + ": " + text + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
}

void ShowDebugMessage::AttachSink(Sink sink, void* context) {
  sink_ = sink;
  context_ = context;
}

void ShowDebugMessage::DetachSink() {
  sink_ = nullptr;
  context_ = nullptr;
}

Zel_Diagnostics::Zel_Diagnostics() : StatusLog("status"), ErrorLog("error") {}

Zel_Diagnostics& Zel_Diagnostics::Host() {
  // Built on the first call, which C++ makes thread-safe.
  static Zel_Diagnostics host;
  return host;
}

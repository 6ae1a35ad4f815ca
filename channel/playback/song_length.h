// Steps that every song start (file, memory, user stream) shares once its stream exists.
#pragma once

#include "audio_library.h"
#include "host_framework.h"

namespace zop {

// The stream's whole length in seconds, from the library's byte count.
float StreamSeconds(HSTREAM stream);

// A refused start: the code is captured before the headline goes out, then sent as its own line.
void ReportRefusedStart(const ShowDebugMessage& errorLog);

}  // namespace zop

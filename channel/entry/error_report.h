// How the channel reports the audio library's error code: as its own line, and as a failure result.
#pragma once

#include <cstdint>

#include "host_framework.h"

namespace zop {

// The current error code as signed decimal text, formed in a zero-filled 20-byte buffer. Reading it is a
// separate step from sending it because some failures must capture the code before their headline goes out.
struct ErrorCodeText {
  char text[20];
};
ErrorCodeText ReadErrorCodeText();

// One error-code report line on `log`, from the code as it is now.
void ReportErrorCode(const ShowDebugMessage& log);

// The failure result of the song operations: the current error code times -1.0, as a float.
float NegatedErrorCode();

}  // namespace zop

// Opening a file that the engine is to read as data (a song, a CUE sheet, a disc image's audio file).
// A name may point at anything: a FIFO without a writer would block the opening call for ever, a
// device or a directory reads as nonsense. The file is opened without blocking and kept only when it
// is a regular file.
#pragma once

#include <cstdint>
#include <string>

namespace engine {

// [any thread] Never blocks on the file's kind (it may on a slow disk). A read-only, close-on-exec
// descriptor of the regular file at `path`, in blocking mode again for the reads; -1 when it cannot be
// opened or is anything but a regular file. `size` gets the file's size when given.
int OpenRegularFile(const std::string& path, int64_t* size = nullptr);

}  // namespace engine

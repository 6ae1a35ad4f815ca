// Song and effect files read whole, for the channel's memory sources, and what stops a file being read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace player {

// [main thread] Why the system cannot open `file` (missing, a directory, no permission), in words; empty
// when it looks readable.
std::string FileProblem(const std::string& file);

// [main thread] Why the channel cannot open `file` by its name: FileProblem's reasons, or a name that is not
// UTF-8, which the channel's UTF-16 file names cannot carry; empty when neither applies.
std::string FileNameProblem(const std::string& file);

// [main thread] The whole file into `data`, or false with `error` set. An empty file is refused: the channel
// takes a memory length of 0 for a file name. Above 4 GiB is refused: memory lengths are 32-bit.
bool ReadWholeFile(const std::string& file, std::vector<uint8_t>* data, std::string* error);

}  // namespace player

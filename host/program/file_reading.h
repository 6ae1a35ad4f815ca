// Song and effect files read whole, for the channel's memory sources, and what stops a file being read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace player {

// The most a song read into memory may hold: the channel's memory lengths are 32-bit, and memory is not
// to run out. A regular file's size is known before reading; input of no known size (a pipe, a device
// such as /dev/zero that never ends) is read up to a lower limit, so that giving up on it takes well
// under a second.
constexpr uint64_t kMemorySongLimit = uint64_t{1} << 30;
constexpr uint64_t kStreamSongLimit = uint64_t{512} << 20;

// [main thread] Why the system cannot open `file` (missing, a directory, no permission), in words; empty
// when it looks readable.
std::string FileProblem(const std::string& file);

// [main thread] Why the channel cannot open `file` by its name: a URL, FileProblem's reasons, a pipe or
// device (the engine plays regular files only), or a name that is not UTF-8, which the channel's UTF-16 file
// names cannot carry; empty when none applies.
std::string FileNameProblem(const std::string& file);

// [main thread] Whether `file` is a regular file of no bytes: no song at all, whatever its name says.
bool IsEmptyFile(const std::string& file);

// [main thread] Whether `file` stands for standard input: "-", or /dev/stdin when that is no regular file
// (a pipe: the channel cannot open it by its name).
bool IsStandardInput(const std::string& file);

// [main thread] The whole of `file` ("-": standard input) into `data`, or false with `error` set. A regular
// file's size is checked against `limit` before anything is read; other input (a pipe, a device) is read
// up to kStreamSongLimit (or `limit`, when lower) and refused beyond. A stop signal ends the reading (false,
// with StopSignal() set). An empty file is refused: the channel takes a memory length of 0 for a file name.
bool ReadWholeFile(const std::string& file, std::vector<uint8_t>* data, std::string* error,
                   uint64_t limit = kMemorySongLimit);

}  // namespace player

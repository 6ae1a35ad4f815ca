#include "host/program/file_reading.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utf8cpp/utf8.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "host/program/terminal.h"

namespace player {
namespace {

constexpr size_t kChunk = size_t{16} << 20;

std::string SizeText(uint64_t bytes) {
  if (bytes >= (uint64_t{1} << 30)) return std::to_string(bytes >> 30) + " GiB";
  return std::to_string(bytes >> 20) + " MiB";
}

std::string TooMuch(uint64_t limit) {
  return "more than " + SizeText(limit) + " came from it, more than a song played from memory may be";
}

// One read; false with `error` set on a read error or a stop signal. A signal that only interrupted the
// read (SIGWINCH, SIGCONT) reads again.
bool ReadSome(int fd, uint8_t* buffer, size_t size, size_t* got, std::string* error) {
  while (true) {
    if (StopSignal() != 0) {
      *error = "stopped by a signal";
      return false;
    }
    const ssize_t n = read(fd, buffer, size);
    if (n >= 0) {
      *got = static_cast<size_t>(n);
      return true;
    }
    if (errno != EINTR) {
      *error = std::strerror(errno);
      return false;
    }
  }
}

// A regular file, into room of its size: its size was checked before.
bool ReadRegular(int fd, uint64_t size, std::vector<uint8_t>* data, std::string* error) {
  data->resize(static_cast<size_t>(size));
  size_t have = 0;
  while (have < data->size()) {
    size_t got = 0;
    if (!ReadSome(fd, data->data() + have, std::min(kChunk, data->size() - have), &got, error)) return false;
    if (got == 0) break;  // shorter than it was a moment ago
    have += got;
  }
  // What it held when its size was checked: a file that grows meanwhile is read no further.
  data->resize(have);
  return true;
}

// A pipe or device, of no known size, in chunks that are joined once its end has come: a reader that
// never ends (/dev/zero) costs its chunks up to the limit, not a vector that keeps doubling.
bool ReadStream(int fd, uint64_t limit, std::vector<uint8_t>* data, std::string* error) {
  std::vector<std::unique_ptr<uint8_t[]>> chunks;
  uint64_t total = 0;
  size_t last = kChunk;  // bytes in the last chunk
  while (true) {
    if (last == kChunk) {
      chunks.emplace_back(new uint8_t[kChunk]);
      last = 0;
    }
    size_t got = 0;
    if (!ReadSome(fd, chunks.back().get() + last, kChunk - last, &got, error)) return false;
    if (got == 0) break;
    last += got;
    total += got;
    if (total > limit) {
      *error = TooMuch(limit);
      return false;
    }
  }
  data->resize(static_cast<size_t>(total));
  for (size_t i = 0; i < chunks.size(); ++i) {
    const size_t size = i + 1 == chunks.size() ? last : kChunk;
    std::memcpy(data->data() + i * kChunk, chunks[i].get(), size);
  }
  return true;
}

// Closes the descriptor it was given unless it is standard input, which stays the process's.
class Input {
 public:
  explicit Input(int fd) : fd_(fd) {}
  ~Input() {
    if (fd_ > STDIN_FILENO) close(fd_);
  }
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

std::string FileProblem(const std::string& file) {
  struct stat info;
  if (stat(file.c_str(), &info) != 0) return std::strerror(errno);
  if (S_ISDIR(info.st_mode)) return "it is a directory";
  if (access(file.c_str(), R_OK) != 0) return std::strerror(errno);
  return "";
}

std::string FileNameProblem(const std::string& file) {
  // Playlists name streams on the network too (file:// URLs were made names when the playlist was read).
  const size_t scheme = file.find("://");
  struct stat info;
  if (scheme != std::string::npos && scheme > 0 && file.find('/') == scheme + 1 &&
      stat(file.c_str(), &info) != 0)
    return "it is a URL, not a file (songs play from files)";
  if (std::string problem = FileProblem(file); !problem.empty()) return problem;
  // A song played by its name is read where it lies, back and forth: only a regular file holds still.
  if (stat(file.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
    if (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode))
      return "it is a pipe, not a file (--memory plays what comes through it)";
    return "it is a device, not a file";
  }
  // The name reaches the engine with its undecodable bytes replaced, as another file's name.
  if (!utf8::is_valid(file.begin(), file.end())) return "its name is not UTF-8 text (--memory plays it)";
  return "";
}

bool IsEmptyFile(const std::string& file) {
  struct stat info;
  return stat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size == 0;
}

bool IsStandardInput(const std::string& file) {
  if (file == "-") return true;
  if (file != "/dev/stdin") return false;
  struct stat info;
  return fstat(STDIN_FILENO, &info) == 0 && !S_ISREG(info.st_mode);
}

bool ReadWholeFile(const std::string& file, std::vector<uint8_t>* data, std::string* error, uint64_t limit) {
  const bool standardInput = file == "-";
  if (!standardInput) {
    if (std::string problem = FileProblem(file); !problem.empty()) {
      *error = problem;
      return false;
    }
  } else if (isatty(STDIN_FILENO)) {
    *error = "standard input is a terminal; give it a song through a pipe (cat song.flac | quillfern-host -)";
    return false;
  }
  // A FIFO holds the open until its writer comes; a stop signal ends that wait (no SA_RESTART).
  const Input input(standardInput ? STDIN_FILENO : open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (input.fd() < 0) {
    *error = std::strerror(errno);
    return false;
  }
  struct stat info;
  if (fstat(input.fd(), &info) != 0) {
    *error = std::strerror(errno);
    return false;
  }
  const bool regular = S_ISREG(info.st_mode);
  if (regular && static_cast<uint64_t>(info.st_size) > limit) {
    *error = "it is " + SizeText(static_cast<uint64_t>(info.st_size)) + ", larger than the " +
             SizeText(limit) + " a song played from memory may be";
    return false;
  }
  data->clear();
  if (regular) {
    if (!ReadRegular(input.fd(), static_cast<uint64_t>(info.st_size), data, error)) return false;
  } else if (!ReadStream(input.fd(), std::min(limit, kStreamSongLimit), data, error)) {
    return false;
  }
  if (data->empty()) {
    *error = "it is empty";
    return false;
  }
  return true;
}

}  // namespace player

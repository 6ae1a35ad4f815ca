#include "host/program/file_reading.h"

#include <sys/stat.h>
#include <unistd.h>
#include <utf8cpp/utf8.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

namespace player {

std::string FileProblem(const std::string& file) {
  struct stat info;
  if (stat(file.c_str(), &info) != 0) return std::strerror(errno);
  if (S_ISDIR(info.st_mode)) return "it is a directory";
  if (access(file.c_str(), R_OK) != 0) return std::strerror(errno);
  return "";
}

std::string FileNameProblem(const std::string& file) {
  if (std::string problem = FileProblem(file); !problem.empty()) return problem;
  // The name reaches the engine with its undecodable bytes replaced, as another file's name.
  if (!utf8::is_valid(file.begin(), file.end())) return "its name is not UTF-8 text (--memory plays it)";
  return "";
}

bool ReadWholeFile(const std::string& file, std::vector<uint8_t>* data, std::string* error) {
  if (std::string problem = FileProblem(file); !problem.empty()) {
    *error = problem;
    return false;
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    *error = std::strerror(errno);
    return false;
  }
  data->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (in.bad()) {
    *error = "it could not be read";
    return false;
  }
  // The channel takes a length of 0 for a file name, so an empty block must never reach it.
  if (data->empty()) {
    *error = "it is empty";
    return false;
  }
  if (data->size() > UINT32_MAX) {
    *error = "it is larger than 4 GiB, too large to play from memory";
    return false;
  }
  return true;
}

}  // namespace player

/*
 * Rewrites the text of a TOC file so that its relative file names carry the TOC file's folder, and
 * stores a text in a temporary file. ReadTocFile reads the whole file first, then copies it
 * through unchanged except for the folder put in after a file keyword's opening quote. The two
 * functions share no state: the text passes between them through the caller.
 */
#include "engine/cd/toc_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "engine/regular_file.h"

namespace engine::cd {
namespace {

constexpr size_t kMaxTocBytes = 1 << 20;

bool IsWordChar(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }

}  // namespace

bool ReadTocFile(const std::string& path, std::string* text) {
  int64_t size = 0;
  const int fd = OpenRegularFile(path, &size);
  if (fd < 0) return false;
  std::string raw;
  // An oversized file leaves raw empty, so nothing is read, and the size check after the close
  // refuses it.
  if (static_cast<uint64_t>(size) <= kMaxTocBytes) raw.resize(static_cast<size_t>(size));
  size_t got = 0;
  while (size > 0 && got < raw.size()) {
    const ssize_t n = ::read(fd, raw.data() + got, raw.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  // A file that shrank or failed during the read is refused too, rather than parsed in part.
  if (static_cast<uint64_t>(size) > kMaxTocBytes || got != raw.size()) return false;
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  // A folder name that a TOC string cannot hold as it is stays relative, and its files are not found.
  const bool plainFolder = folder.find_first_of("\"\\") == std::string::npos;
  text->clear();
  for (size_t at = 0; at < raw.size();) {
    if (!IsWordChar(raw[at])) {
      *text += raw[at++];
      continue;
    }
    size_t end = at;
    while (end < raw.size() && IsWordChar(raw[end])) ++end;
    const std::string_view word(raw.data() + at, end - at);
    *text += word;
    at = end;
    // Whole words are compared, so the FILE inside DATAFILE does not count a second time.
    if (word != "FILE" && word != "AUDIOFILE" && word != "DATAFILE") continue;
    while (at < raw.size() && (raw[at] == ' ' || raw[at] == '\t')) *text += raw[at++];
    if (at < raw.size() && raw[at] == '"') {
      *text += raw[at++];
      // With the folder /music/, FILE "a.wav" becomes FILE "/music/a.wav"; a name that starts with
      // a slash stays as it is.
      if (plainFolder && at < raw.size() && raw[at] != '/') *text += folder;
    }
  }
  return true;
}

std::string WriteTocCopy(const std::string& text) {
  const char* tmp = std::getenv("TMPDIR");
  std::string name = std::string(tmp && *tmp ? tmp : "/tmp") + "/audio-engine-XXXXXX.toc";
  std::vector<char> pattern(name.begin(), name.end());
  pattern.push_back('\0');
  // The 4 is the length of ".toc", which must follow the six X's; the call writes the chosen name
  // into pattern, hence the writable, terminated copy.
  const int fd = ::mkostemps(pattern.data(), 4, O_CLOEXEC);
  if (fd < 0) return {};
  name = pattern.data();
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  if (done != text.size()) {
    std::remove(name.c_str());
    return {};
  }
  return name;
}

}  // namespace engine::cd

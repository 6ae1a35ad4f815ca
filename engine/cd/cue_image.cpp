#include <dlfcn.h>
#include <libcue.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "engine/cd/disc_image.h"
#include "engine/cd/wave_size.h"
#include "engine/decode/decoder.h"
#include "engine/regular_file.h"

namespace engine::cd {
namespace {

constexpr size_t kMaxSheetBytes = 1 << 20;    // far above any real sheet (99 tracks of text)
constexpr uint32_t kMaxDiscSectors = 449850;  // 99:59:74 minus the lead-in: the last address a TOC holds

// What libcue parses but does not hand out: the FILE types, PREGAP lengths (it reports an INDEX 00 gap in
// the same place) and CATALOG. Taken from the statement words of each line, in the order the sheet gives
// them; everything else comes from libcue.
struct SheetExtras {
  std::vector<ImageFile::Kind> fileKinds;
  struct TrackExtra {
    uint32_t number = 0;
    size_t file = 0;      // index into fileKinds
    uint32_t pregap = 0;  // sectors
  };
  std::vector<TrackExtra> tracks;
  std::string catalog;
  std::string badFileType;  // the first FILE type that is none of ours
};

bool ParseTime(const std::string& word, uint32_t* sectors) {
  unsigned m = 0, s = 0, f = 0;
  char tail = 0;
  if (std::sscanf(word.c_str(), "%u:%u:%u%c", &m, &s, &f, &tail) != 3 || s >= 60 || f >= 75 || m > 99)
    return false;
  *sectors = (m * 60 + s) * 75 + f;
  return true;
}

// ASCII only, as the sheet's keywords are, and without the C library's locale look-ups.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

bool SameWord(std::string_view a, std::string_view upper) {
  if (a.size() != upper.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const char c = a[i] >= 'a' && a[i] <= 'z' ? static_cast<char>(a[i] - 'a' + 'A') : a[i];
    if (c != upper[i]) return false;
  }
  return true;
}

// The white-space separated words of one line, into `words`.
void Words(std::string_view line, std::vector<std::string_view>* words) {
  words->clear();
  size_t at = 0;
  while (true) {
    while (at < line.size() && IsBlank(line[at])) ++at;
    if (at >= line.size()) return;
    const size_t from = at;
    while (at < line.size() && !IsBlank(line[at])) ++at;
    words->push_back(line.substr(from, at - from));
  }
}

SheetExtras ScanExtras(std::string_view text) {
  SheetExtras extras;
  std::vector<std::string_view> words;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    Words(text.substr(start, end - start), &words);
    start = end + 1;
    if (words.empty()) continue;
    const std::string_view keyword = words[0];
    if (SameWord(keyword, "FILE")) {
      const std::string_view type = words.back();
      ImageFile::Kind kind = ImageFile::Kind::Binary;
      if (SameWord(type, "MOTOROLA")) {
        kind = ImageFile::Kind::Motorola;
      } else if (SameWord(type, "WAVE")) {
        kind = ImageFile::Kind::Wave;
      } else if (!SameWord(type, "BINARY") && extras.badFileType.empty()) {
        extras.badFileType = type;
      }
      extras.fileKinds.push_back(kind);
    } else if (SameWord(keyword, "TRACK")) {
      SheetExtras::TrackExtra t;
      if (words.size() > 1)
        t.number = static_cast<uint32_t>(std::strtoul(std::string(words[1]).c_str(), nullptr, 10));
      t.file = extras.fileKinds.empty() ? 0 : extras.fileKinds.size() - 1;
      extras.tracks.push_back(t);
    } else if (SameWord(keyword, "PREGAP") && !extras.tracks.empty() && words.size() > 1) {
      ParseTime(std::string(words[1]), &extras.tracks.back().pregap);
    } else if (SameWord(keyword, "CATALOG") && words.size() > 1) {
      extras.catalog = words[1];
    }
  }
  return extras;
}

// libcue keeps its parser state in globals.
std::mutex& CueParserLock() {
  static std::mutex lock;
  return lock;
}

struct CdDeleter {
  void operator()(Cd* cd) const { cd_delete(cd); }
};

// libcdio, which the engine loads too, exports a function of the same name as libcue's cdtext_get, and
// the dynamic linker binds a plain call to whichever library it finds first. libcue's own is looked up
// in libcue itself.
using CdtextGet = const char* (*)(enum Pti, const Cdtext*);
CdtextGet LibcueCdtextGet() {
  static const CdtextGet get = [] {
    void* libcue = ::dlopen("libcue.so.2", RTLD_NOW | RTLD_NOLOAD);
    void* symbol = libcue ? ::dlsym(libcue, "cdtext_get") : nullptr;
    return reinterpret_cast<CdtextGet>(symbol);
  }();
  return get;
}

void CopyText(const Cdtext* from, CdText* to) {
  const CdtextGet cdtext_get = LibcueCdtextGet();
  if (!from || !cdtext_get) return;
  static constexpr struct {
    Pti pti;
    TextKind kind;
  } kKinds[] = {{PTI_TITLE, TextKind::Title},           {PTI_PERFORMER, TextKind::Performer},
                {PTI_SONGWRITER, TextKind::Songwriter}, {PTI_COMPOSER, TextKind::Composer},
                {PTI_ARRANGER, TextKind::Arranger},     {PTI_MESSAGE, TextKind::Message},
                {PTI_GENRE, TextKind::Genre},           {PTI_UPC_ISRC, TextKind::Code}};
  for (const auto& k : kKinds)
    if (const char* value = cdtext_get(k.pti, from)) (*to)[static_cast<size_t>(k.kind)] = value;
}

std::string Resolve(const std::string& folder, const std::string& name) {
  if (name.empty() || name[0] == '/' || folder.empty()) return name;
  return folder + "/" + name;
}

// Whole sectors of a file as the disc sees them; empty `problem` on success.
uint64_t FileSectors(const ImageFile& file, const std::string& name, std::string* problem) {
  if (file.kind == ImageFile::Kind::Wave) {
    uint64_t frames = 0;
    if (PlainWaveFrames(file.path, &frames)) return frames / kSectorFrames;
    MediaSource source;
    source.path = file.path;
    OpenResult opened = OpenDecoder(source, CodecSet{});
    if (!opened.decoder) {
      *problem = "FILE \"" + name + "\" is missing or not a readable WAVE file";
      return 0;
    }
    const AudioFormat& f = opened.decoder->Format();
    if (f.rate != 44100 || f.channels != 2) {
      *problem = "FILE \"" + name + "\" is not 44100 Hz stereo audio";
      return 0;
    }
    return f.frames / kSectorFrames;
  }
  struct stat st {};
  if (::stat(file.path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    *problem = "FILE \"" + name + "\" is missing";
    return 0;
  }
  return static_cast<uint64_t>(st.st_size) / kSectorBytes;
}

class Builder {
 public:
  explicit Builder(DiscImage* image) : image_(image) {}

  void Data(int32_t file, uint64_t from, uint64_t to) {
    if (to > from) Add(file, from, to - from);
  }
  void Silence(uint64_t sectors) {
    if (sectors > 0) Add(-1, 0, sectors);
  }
  uint64_t At() const { return at_; }

 private:
  void Add(int32_t file, uint64_t fileSector, uint64_t sectors) {
    ImageExtent e;
    e.start = static_cast<uint32_t>(at_);
    e.sectors = static_cast<uint32_t>(sectors);
    e.file = file;
    e.fileSector = fileSector;
    at_ += sectors;
    if (at_ <= kMaxDiscSectors) image_->extents.push_back(e);
  }
  DiscImage* image_;
  uint64_t at_ = 0;
};

Error Broken(std::string* problem, std::string why) {
  *problem = std::move(why);
  return Error::NoCd;
}

}  // namespace

Error LoadCueText(const std::string& text, const std::string& folder, DiscImage* image,
                  std::string* problem) {
  *image = DiscImage{};
  problem->clear();
  if (text.find_first_not_of(" \t\r\n") == std::string::npos)
    return Broken(problem, "the CUE sheet is empty");
  if (text.find('\0') != std::string::npos) return Broken(problem, "not a CUE sheet (binary data)");
  // Sheets written on some systems start with a UTF-8 byte order mark, which libcue takes for text.
  const bool bom = text.compare(0, 3, "\xEF\xBB\xBF") == 0;
  const std::string_view sheet = bom ? std::string_view(text).substr(3) : std::string_view(text);
  std::unique_ptr<Cd, CdDeleter> cd;
  {
    std::lock_guard lock(CueParserLock());
    cd.reset(cue_parse_string(sheet.data()));
  }
  if (!cd) return Broken(problem, "not a CUE sheet that can be parsed");
  const SheetExtras extras = ScanExtras(sheet);
  const int count = cd_get_ntrack(cd.get());
  if (count < 1 || count > 99) return Broken(problem, "the CUE sheet has no tracks, or more than 99");
  if (static_cast<size_t>(count) != extras.tracks.size() || extras.fileKinds.empty())
    return Broken(problem, "the CUE sheet's TRACK and FILE statements do not match");
  if (!extras.badFileType.empty()) return Broken(problem, "unknown FILE type " + extras.badFileType);

  Disc& disc = image->disc;
  disc.catalog = extras.catalog;
  CopyText(cd_get_cdtext(cd.get()), &disc.text);

  // Each file's whole sectors, looked up once.
  std::vector<std::string> names(extras.fileKinds.size());
  image->files.resize(extras.fileKinds.size());
  std::vector<bool> sized(extras.fileKinds.size(), false);

  Builder disc_at(image);
  int32_t openFile = -1;  // the file the previous track read from
  uint64_t ownFrom = 0;   // where the previous track's own data starts in that file
  uint32_t postgap = 0;   // the previous track's POSTGAP
  auto closeTrack = [&](uint64_t upTo) {
    if (openFile >= 0) disc_at.Data(openFile, ownFrom, upTo);
    disc_at.Silence(postgap);
  };
  for (int i = 1; i <= count; ++i) {
    const Track* track = cd_get_track(cd.get(), i);
    const SheetExtras::TrackExtra& extra = extras.tracks[i - 1];
    const std::string where = "track " + std::to_string(extra.number);
    DiscTrack t;
    t.number = extra.number;
    switch (track_get_mode(track)) {
      case MODE_AUDIO:
        t.audio = true;
        break;
      case MODE_MODE1_RAW:
      case MODE_MODE2_RAW:
        t.audio = false;
        break;
      default:
        return Broken(problem, where + ": only AUDIO, MODE1/2352 and MODE2/2352 tracks can be read");
    }
    if (disc.tracks.empty() ? t.number < 1 : t.number != disc.tracks.back().number + 1)
      return Broken(problem, where + ": track numbers must count up by one from 1 or more");
    const int32_t file = static_cast<int32_t>(extra.file);
    ImageFile& f = image->files[file];
    if (!sized[file]) {
      const char* name = track_get_filename(track);
      names[file] = name ? name : "";
      f.kind = extras.fileKinds[file];
      f.path = Resolve(folder, names[file]);
      f.sectors = FileSectors(f, names[file], problem);
      if (!problem->empty()) return Error::NoCd;
      sized[file] = true;
    }
    const long index1 = track_get_index(track, 1);
    const long index0 = track_get_index(track, 0);
    if (index1 < 0) return Broken(problem, where + ": no INDEX 01");
    if (index0 >= 0 && index0 > index1) return Broken(problem, where + ": INDEX 00 after INDEX 01");
    const bool newFile = file != openFile;
    // A new file's leading sectors before INDEX 01 are this track's pregap, as are those from INDEX 00 on.
    const uint64_t gapFrom = newFile ? 0 : static_cast<uint64_t>(index0 >= 0 ? index0 : index1);
    if (!newFile && (static_cast<uint64_t>(index1) <= ownFrom || gapFrom < ownFrom))
      return Broken(problem, where + ": index times out of order");
    if (static_cast<uint64_t>(index1) >= f.sectors)
      return Broken(problem, where + ": INDEX 01 is past the end of FILE \"" + names[file] + "\"");
    closeTrack(newFile ? (openFile >= 0 ? image->files[openFile].sectors : 0) : gapFrom);
    disc_at.Silence(extra.pregap);
    disc_at.Data(file, gapFrom, static_cast<uint64_t>(index1));
    if (disc_at.At() >= kMaxDiscSectors)
      return Broken(problem, where + ": the disc is longer than a CD holds");
    t.start = static_cast<uint32_t>(disc_at.At());
    if (const char* isrc = track_get_isrc(track)) t.isrc = isrc;
    CopyText(track_get_cdtext(const_cast<Track*>(track)), &t.text);
    disc.tracks.push_back(std::move(t));
    openFile = file;
    ownFrom = static_cast<uint64_t>(index1);
    const long post = track_get_zero_post(track);
    postgap = post > 0 ? static_cast<uint32_t>(post) : 0;
  }
  closeTrack(image->files[openFile].sectors);
  if (disc_at.At() > kMaxDiscSectors) return Broken(problem, "the disc is longer than a CD holds");
  disc.leadout = static_cast<uint32_t>(disc_at.At());
  for (size_t i = 0; i < disc.tracks.size(); ++i) {
    const uint32_t end = i + 1 < disc.tracks.size() ? disc.tracks[i + 1].start : disc.leadout;
    disc.tracks[i].sectors = end - disc.tracks[i].start;
  }
  return Error::Ok;
}

Error LoadCueImage(const std::string& cuePath, DiscImage* image, std::string* problem) {
  int64_t size = 0;
  const int fd = OpenRegularFile(cuePath, &size);
  if (fd < 0) return Broken(problem, "the CUE sheet \"" + cuePath + "\" cannot be read");
  if (static_cast<uint64_t>(size) > kMaxSheetBytes) {
    ::close(fd);
    return Broken(problem, "not a CUE sheet (over 1 MiB)");
  }
  std::string text(static_cast<size_t>(size), '\0');
  size_t got = 0;
  while (got < text.size()) {
    const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  text.resize(got);
  const size_t slash = cuePath.rfind('/');
  return LoadCueText(text, slash == std::string::npos ? "" : cuePath.substr(0, slash), image, problem);
}

}  // namespace engine::cd

/*
 * Turns a CUE sheet into a DiscImage: the disc's tracks, and extents saying which file sectors or
 * silence lie at which disc address. LoadCueImage reads the text; LoadCueText parses it, measures
 * the files it names and moves a Builder through the tracks. The Builder appends extents and
 * counts disc sectors, and that count gives track starts, pregaps and the lead-out. It does not
 * check order itself, so indexes are compared with file sizes and the previous track before it
 * moves.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <vector>

#include "engine/cd/cue_sheet.h"
#include "engine/cd/disc_image.h"
#include "engine/cd/wave_size.h"
#include "engine/decode/decoder.h"
#include "engine/regular_file.h"

namespace engine::cd {
namespace {

constexpr size_t kMaxSheetBytes = 1 << 20;    // far above any real sheet (99 tracks of text)
constexpr uint32_t kMaxDiscSectors = 449850;  // 99:59:74 minus the lead-in: the last address a TOC holds

// An empty `folder` leaves a relative name to the process's working directory.
std::string Resolve(const std::string& folder, const std::string& name) {
  if (name.empty() || name[0] == '/' || folder.empty()) return name;
  return folder + "/" + name;
}

// Whole sectors of a file as the disc sees them; empty `problem` on success.
uint64_t FileSectors(const ImageFile& file, const std::string& name, std::string* problem) {
  if (file.kind == ImageFile::Kind::Wave) {
    uint64_t frames = 0;
    // The decoder is opened only when this gives no count. The division drops a trailing part of a
    // sector.
    if (PlainWaveFrames(file.path, &frames)) return frames / kSectorFrames;
    MediaSource source;
    source.path = file.path;
    OpenResult opened = OpenDecoder(source, CodecSet{});
    if (!opened.decoder) {
      *problem = "FILE \"" + name + "\" is missing or not a readable WAVE file";
      return 0;
    }
    const AudioFormat& f = opened.decoder->Format();
    if (f.rate != kCdRate || f.channels != 2) {
      *problem = "FILE \"" + name + "\" is not " + std::to_string(kCdRate) + " Hz stereo audio";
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

// Walks the sheet's files in order: the disc is their sectors one after the other, with generated
// silence where the sheet asks for it.
class Builder {
 public:
  // Holds two positions: `file_` and `sector_` in the sheet's files, `at_` on the disc. Silence
  // moves only the second, so the two drift apart with each generated gap.
  explicit Builder(DiscImage* image) : image_(image) {}

  // The files' sectors from where the walk stands up to `to`, later files whole on the way.
  void Advance(CuePlace to) {
    // `to` must not lie before the current place: Data would add nothing, but `sector_` would
    // still step back.
    while (file_ < to.file) {
      Data(file_, sector_, image_->files[file_].sectors);
      ++file_;
      sector_ = 0;
    }
    Data(file_, sector_, to.sector);
    sector_ = to.sector;
  }
  // Up to the end of the last file.
  void Finish() {
    for (; file_ + 1 < image_->files.size(); ++file_, sector_ = 0)
      Data(file_, sector_, image_->files[file_].sectors);
    Data(file_, sector_, image_->files[file_].sectors);
    sector_ = image_->files[file_].sectors;
  }
  void Silence(uint64_t sectors) {
    if (sectors > 0) Add(-1, 0, sectors);
  }
  void MoveTo(CuePlace at) {
    file_ = at.file;
    sector_ = at.sector;
  }
  // Where the walk stands: always at an index, inside a file.
  CuePlace Place() const { return {file_, static_cast<uint32_t>(sector_)}; }
  uint64_t At() const { return at_; }

 private:
  void Data(uint32_t file, uint64_t from, uint64_t to) {
    if (to > from) Add(static_cast<int32_t>(file), from, to - from);
  }
  void Add(int32_t file, uint64_t fileSector, uint64_t sectors) {
    // File -1 marks silence.
    ImageExtent e;
    e.start = static_cast<uint32_t>(at_);
    e.sectors = static_cast<uint32_t>(sectors);
    e.file = file;
    e.fileSector = fileSector;
    at_ += sectors;
    // `at_` keeps counting past the limit while the extents stop, so the 32-bit casts above never
    // reach a stored extent wrapped, and the caller still sees that the disc is too long.
    if (at_ <= kMaxDiscSectors) image_->extents.push_back(e);
  }
  DiscImage* image_;
  uint32_t file_ = 0;
  uint64_t sector_ = 0;
  uint64_t at_ = 0;
};

bool Before(CuePlace a, CuePlace b) { return a.file < b.file || (a.file == b.file && a.sector < b.sector); }

Error Broken(std::string* problem, std::string why) {
  *problem = std::move(why);
  return Error::NoCd;
}

}  // namespace

Error LoadCueText(const std::string& text, const std::string& folder, DiscImage* image,
                  std::string* problem) {
  *image = DiscImage{};
  CueSheet sheet;
  if (ParseCueSheet(text, &sheet, problem) != Error::Ok) return Error::NoCd;

  Disc& disc = image->disc;
  disc.catalog = sheet.catalog;
  disc.text = sheet.text;
  image->files.resize(sheet.files.size());
  for (size_t i = 0; i < sheet.files.size(); ++i) {
    ImageFile& f = image->files[i];
    f.kind = sheet.files[i].kind;
    f.path = Resolve(folder, sheet.files[i].name);
    f.sectors = FileSectors(f, sheet.files[i].name, problem);
    // A count of 0 can also be a very short file, so the text tells failure apart. This relies on
    // ParseCueSheet having cleared it.
    if (!problem->empty()) return Error::NoCd;
  }

  Builder walk(image);
  std::vector<uint32_t> pregapFrom;
  size_t nextSession = 0;
  for (size_t i = 0; i < sheet.tracks.size(); ++i) {
    const CueTrack& track = sheet.tracks[i];
    const std::string where = "track " + std::to_string(track.number);
    if (i > 0 && track.number != sheet.tracks[i - 1].number + 1)
      return Broken(problem, where + ": track numbers must count up by one from 1 or more");
    if (!track.hasIndex1) return Broken(problem, where + ": no INDEX 01");
    const CuePlace first = track.hasIndex0 ? track.index0 : track.index1;
    if (Before(track.index1, first)) return Broken(problem, where + ": INDEX 00 after INDEX 01");
    const struct {
      CuePlace place;
      const char* index;
    } indexes[] = {{track.index1, "INDEX 01"}, {first, "INDEX 00"}};
    for (const auto& [place, index] : indexes) {
      if (place.sector >= image->files[place.file].sectors)
        return Broken(problem, where + ": " + index + " is past the end of FILE \"" +
                                   sheet.files[place.file].name + "\"");
    }
    // The first track owns its file from sector 0, even when its indexes come later; files listed
    // before that one are left out of the disc.
    if (i == 0) walk.MoveTo({first.file, 0});
    const CuePlace previous = walk.Place();
    // `previous` is the last track's INDEX 01. This pregap may begin right there, but INDEX 01
    // must come strictly later, so no two tracks start at the same file place.
    if (i > 0 && (Before(first, previous) || !Before(previous, track.index1)))
      return Broken(problem, where + ": index times out of order");
    // A track in a new file owns the file's sectors before its INDEX 01 as its pregap.
    walk.Advance(i == 0 || first.file != previous.file ? CuePlace{first.file, 0} : first);
    // The order sets the layout: the last track's data, its postgap, this track's pregap, then its
    // own data. With INDEX 01 at 03:00:00 (sector 13500), PREGAP 00:02:00 and no gaps before, the
    // pregap begins at disc sector 13500 and the track at 13650, though its data still comes from
    // file sector 13500.
    if (i > 0) walk.Silence(sheet.tracks[i - 1].postgap);
    // 0 means no second session, as the first track cannot differ from itself. Only the first
    // change is kept.
    if (nextSession == 0 && sheet.sessions && track.session != sheet.tracks[0].session) nextSession = i;
    pregapFrom.push_back(static_cast<uint32_t>(std::min<uint64_t>(walk.At(), kMaxDiscSectors)));
    walk.Silence(track.pregap);
    walk.Advance(track.index1);
    // A track must start below the limit, while the lead-out may lie exactly on it.
    if (walk.At() >= kMaxDiscSectors) return Broken(problem, where + ": the disc is longer than a CD holds");
    DiscTrack t;
    t.number = track.number;
    t.audio = track.audio;
    t.start = static_cast<uint32_t>(walk.At());
    t.isrc = track.isrc;
    t.text = track.text;
    disc.tracks.push_back(std::move(t));
  }
  // Whatever follows the last INDEX 01, later files included, goes to the last track.
  walk.Finish();
  walk.Silence(sheet.tracks.back().postgap);
  if (walk.At() > kMaxDiscSectors) return Broken(problem, "the disc is longer than a CD holds");
  disc.leadout = static_cast<uint32_t>(walk.At());
  LayOutSessions(&disc, pregapFrom, nextSession);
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
    // An interrupted read is tried again; an end of file earlier than `size` promised leaves the
    // loop.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  // Unread bytes are still NUL, and ParseCueSheet refuses a text holding one as binary data.
  text.resize(got);
  const size_t slash = cuePath.rfind('/');
  return LoadCueText(text, slash == std::string::npos ? "" : cuePath.substr(0, slash), image, problem);
}

}  // namespace engine::cd

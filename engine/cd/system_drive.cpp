/*
 * Presents a drive or image that libcdio can open as an engine Drive, with its details, table of
 * contents, texts and audio. Images are read once in the constructor and keep that disc, while a
 * device's disc is read at ReadDisc and cached under a mutex until the medium changes. ReadToc
 * gathers the tracks, then LayOutSessions sets their lengths and the first session. Audio goes
 * through a separate libcdio handle and paranoia reader for each stream, so streams share no read
 * position. libcdio's log is silenced before a handle is opened or devices are listed.
 */
#include "engine/cd/system_drive.h"

#include <cdio/cdio.h>
#include <cdio/cdtext.h>
#include <cdio/logging.h>
#include <cdio/mmc.h>
#include <cdio/mmc_ll_cmds.h>
#include <cdio/paranoia/cdda.h>
#include <cdio/paranoia/paranoia.h>
#include <fcntl.h>
#include <linux/cdrom.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "engine/cd/cd_part.h"
#include "engine/cd/toc_file.h"
#include "text/utf8.h"

namespace engine::cd {
namespace {

// libcdio reports through a process-wide log; the engine keeps quiet and answers with error codes.
void Quiet(cdio_log_level_t, const char*) {}
// The handler is global to the process, so it is set once however many threads arrive here; later
// callers wait until it is in place.
void SilenceLibcdio() {
  static std::once_flag once;
  std::call_once(once, [] { cdio_log_set_handler(Quiet); });
}

struct CdioCloser {
  void operator()(CdIo_t* p) const { cdio_destroy(p); }
};
using CdioHandle = std::unique_ptr<CdIo_t, CdioCloser>;

driver_id_t Driver(CdioSource source) {
  switch (source) {
    case CdioSource::TocFile:
      return DRIVER_CDRDAO;
    case CdioSource::NeroImage:
      return DRIVER_NRG;
    case CdioSource::Device:
      break;
  }
  // Device leaves the switch by its break and ends here, which also gives the function a return
  // value on every path.
  return DRIVER_LINUX;
}

// `toc`: a TOC file's text as ReadTocFile gives it.
CdioHandle OpenDevice(const std::string& path, CdioSource source, const std::string& toc) {
  SilenceLibcdio();
  if (source != CdioSource::TocFile) return CdioHandle(cdio_open(path.c_str(), Driver(source)));
  // libcdio reads the whole TOC file and opens the files it names while it opens the image.
  const std::string copy = WriteTocCopy(toc);
  if (copy.empty()) return nullptr;
  CdioHandle cdio(cdio_open(copy.c_str(), DRIVER_CDRDAO));
  // Removed whether or not the open succeeded, so no copy is left behind; the handle no longer
  // needs it by now.
  std::remove(copy.c_str());
  return cdio;
}

// Takes ownership of a string libcdio allocated: copies it, then frees the original. Null gives an
// empty string, and free accepts null.
std::string Owned(char* text) {
  std::string out = text ? text : "";
  std::free(text);
  return out;
}

// libcdio hands CD-TEXT out converted to UTF-8 from the disc's character set (a TOC file's from Latin-1);
// what still is not valid UTF-8 is not handed on as it is.
std::string HandedOut(const char* text) { return text::ValidUtf8(text); }

// Track 0 stands for the disc itself. A field the CD-TEXT does not hold leaves its entry in `out`
// as it was, and a null `cdtext` leaves them all.
void ReadCdText(cdtext_t* cdtext, track_t track, CdText* out) {
  if (!cdtext) return;
  static constexpr struct {
    cdtext_field_t field;
    TextKind kind;
  } kKinds[] = {{CDTEXT_FIELD_TITLE, TextKind::Title},
                {CDTEXT_FIELD_PERFORMER, TextKind::Performer},
                {CDTEXT_FIELD_SONGWRITER, TextKind::Songwriter},
                {CDTEXT_FIELD_COMPOSER, TextKind::Composer},
                {CDTEXT_FIELD_ARRANGER, TextKind::Arranger},
                {CDTEXT_FIELD_MESSAGE, TextKind::Message},
                {CDTEXT_FIELD_GENRE, TextKind::Genre}};
  for (const auto& k : kKinds)
    if (const char* v = cdtext_get_const(cdtext, k.field, track))
      (*out)[static_cast<size_t>(k.kind)] = HandedOut(v);
  // The Code entry has two sources: UPC/EAN for the disc, ISRC for a track.
  const char* code = cdtext_get_const(cdtext, track == 0 ? CDTEXT_FIELD_UPC_EAN : CDTEXT_FIELD_ISRC, track);
  if (code) (*out)[static_cast<size_t>(TextKind::Code)] = HandedOut(code);
}

// Sector-wise reads through paranoia, one sector kept for reads that do not start on a sector boundary.
class ParanoiaAudio final : public DiscAudio {
 public:
  // Builds the reader in steps, each needing the one before: device handle, cdda drive, opened
  // drive, paranoia state. A failed step undoes the earlier ones and returns null. The cdda drive
  // is closed with the variant that leaves the libcdio handle alone, because `cdio` owns that
  // handle and destroys it itself.
  static std::unique_ptr<ParanoiaAudio> Open(const std::string& path, CdioSource source,
                                             const std::string& toc) {
    CdioHandle cdio = OpenDevice(path, source, toc);
    if (!cdio) return nullptr;
    cdrom_drive_t* drive = cdio_cddap_identify_cdio(cdio.get(), CDDA_MESSAGE_FORGETIT, nullptr);
    if (!drive) return nullptr;
    if (cdio_cddap_open(drive) != 0) {
      cdio_cddap_close_no_free_cdio(drive);
      return nullptr;
    }
    cdrom_paranoia_t* paranoia = cdio_paranoia_init(drive);
    if (!paranoia) {
      cdio_cddap_close_no_free_cdio(drive);
      return nullptr;
    }
    // Full verification with the never-skip bit cleared, so paranoia may give up on a spot it
    // cannot read instead of retrying it without end.
    cdio_paranoia_modeset(paranoia, PARANOIA_MODE_FULL ^ PARANOIA_MODE_NEVERSKIP);
    return std::unique_ptr<ParanoiaAudio>(new ParanoiaAudio(std::move(cdio), drive, paranoia));
  }
  ~ParanoiaAudio() override {
    // Torn down in reverse order of creation: paranoia uses the drive, and the drive uses the
    // handle in `cdio_`, which is destroyed after this body.
    cdio_paranoia_free(paranoia_);
    cdio_cddap_close_no_free_cdio(drive_);
  }

  // Copies piece by piece from the kept sector. A read of 1000 bytes at offset 2000 takes 352
  // bytes from sector 0, then 648 from the start of sector 1. On failure the pieces already copied
  // stay in `out`.
  bool Read(uint64_t offset, size_t bytes, uint8_t* out) override {
    while (bytes > 0) {
      const int64_t sector = static_cast<int64_t>(offset / kSectorBytes);
      if (sector != cached_ && !Fetch(sector)) return false;
      const size_t within = static_cast<size_t>(offset % kSectorBytes);
      const size_t take = std::min(bytes, kSectorBytes - within);
      std::memcpy(out, sector_ + within, take);
      out += take;
      offset += take;
      bytes -= take;
    }
    return true;
  }

 private:
  ParanoiaAudio(CdioHandle cdio, cdrom_drive_t* drive, cdrom_paranoia_t* paranoia)
      : cdio_(std::move(cdio)), drive_(drive), paranoia_(paranoia) {}

  bool Fetch(int64_t sector) {
    // Paranoia reads on from its own position, so sequential sectors need no seek; only a jump
    // does.
    if (sector != next_) {
      cdio_paranoia_seek(paranoia_, static_cast<int32_t>(sector), SEEK_SET);
      next_ = sector;
    }
    // The returned buffer belongs to paranoia and is not freed here. On null the kept sector and
    // `cached_` are untouched and still match each other.
    const int16_t* samples = cdio_paranoia_read(paranoia_, nullptr);
    if (!samples) return false;
    // The library's samples are native 16-bit words; the sector is kept little-endian.
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(sector_, samples, kSectorBytes);
    } else {
      for (size_t i = 0; i < kSectorBytes / 2; ++i) {
        const uint16_t v = static_cast<uint16_t>(samples[i]);
        // Low byte first: the sample 0x1234 is stored as 34 12.
        sector_[2 * i] = static_cast<uint8_t>(v & 0xFF);
        sector_[2 * i + 1] = static_cast<uint8_t>(v >> 8);
      }
    }
    cached_ = sector;
    next_ = sector + 1;
    return true;
  }

  CdioHandle cdio_;
  cdrom_drive_t* drive_;
  cdrom_paranoia_t* paranoia_;
  // The sector held in `sector_`; -1 matches no sector that Read computes, so the first read
  // always fetches.
  int64_t cached_ = -1;
  // The sector paranoia delivers next without a seek; -1 forces a seek before the first read.
  int64_t next_ = -1;
  uint8_t sector_[kSectorBytes] = {};
};

}  // namespace

// For a device only the drive's details are read here and the disc waits for ReadDisc. For an
// image the disc is read now and not changed afterwards, which is why the other methods read
// `disc_` without the mutex when the source is an image.
SystemDrive::SystemDrive(std::string path, CdioSource source) : path_(std::move(path)), source_(source) {
  if (source_ == CdioSource::Device) {
    ReadDeviceInfo();
    return;
  }
  info_.vendor = "image";
  const size_t slash = path_.rfind('/');
  info_.product = slash == std::string::npos ? path_ : path_.substr(slash + 1);
  info_.cdText = true;
  // A TOC file's text must be in `toc_` before ReadToc, since OpenDevice writes its copy from it.
  // When that text cannot be read, ReadToc is skipped and `disc_` stays null, which sets the
  // problem text below.
  if ((source_ != CdioSource::TocFile || ReadTocFile(path_, &toc_)) && ReadToc(&disc_) != Error::Ok)
    disc_.reset();
  if (!disc_)
    problem_ = info_.product + (source_ == CdioSource::TocFile ? ": not a cdrdao TOC file that can be read"
                                                               : ": not a Nero image that can be read");
}

// Each query stands alone: one that fails leaves its fields at the defaults DriveInfo gives them,
// and the later ones still run.
void SystemDrive::ReadDeviceInfo() {
  CdioHandle cdio = OpenDevice(path_, source_, toc_);
  if (!cdio) return;
  cdio_hwinfo_t hw{};
  if (cdio_get_hwinfo(cdio.get(), &hw)) {
    info_.vendor = hw.psz_vendor;
    info_.product = hw.psz_model;
    info_.revision = hw.psz_revision;
  }
  cdio_drive_read_cap_t read = 0;
  cdio_drive_write_cap_t write = 0;
  cdio_drive_misc_cap_t misc = 0;
  cdio_get_drive_cap(cdio.get(), &read, &write, &misc);
  // The error and unknown results are values of the same type as the capability bits, so they are
  // ruled out before any bit is tested.
  if (read != CDIO_DRIVE_CAP_ERROR && read != CDIO_DRIVE_CAP_UNKNOWN) {
    static constexpr struct {
      uint32_t cdio;
      uint32_t flag;
    } kRead[] = {{CDIO_DRIVE_CAP_READ_CD_R, kReadCdR},         {CDIO_DRIVE_CAP_READ_CD_RW, kReadCdRw},
                 {CDIO_DRIVE_CAP_READ_DVD_ROM, kReadDvd},      {CDIO_DRIVE_CAP_READ_DVD_R, kReadDvdR},
                 {CDIO_DRIVE_CAP_READ_DVD_RAM, kReadDvdRam},   {CDIO_DRIVE_CAP_READ_MODE2_FORM1, kReadM2F1},
                 {CDIO_DRIVE_CAP_READ_MODE2_FORM2, kReadM2F2}, {CDIO_DRIVE_CAP_READ_CD_DA, kReadCdDa},
                 {CDIO_DRIVE_CAP_READ_C2_ERRS, kReadC2},       {CDIO_DRIVE_CAP_READ_ISRC, kReadIsrc},
                 {CDIO_DRIVE_CAP_READ_MCN, kReadUpc}};
    for (const auto& r : kRead)
      if (read & r.cdio) info_.readWriteFlags |= r.flag;
  }
  if (write != CDIO_DRIVE_CAP_ERROR && write != CDIO_DRIVE_CAP_UNKNOWN) {
    static constexpr struct {
      uint32_t cdio;
      uint32_t flag;
    } kWrite[] = {{CDIO_DRIVE_CAP_WRITE_CD_R, kWriteCdR},
                  {CDIO_DRIVE_CAP_WRITE_CD_RW, kWriteCdRw},
                  {CDIO_DRIVE_CAP_WRITE_DVD_R, kWriteDvdR},
                  {CDIO_DRIVE_CAP_WRITE_DVD_RAM, kWriteDvdRam}};
    for (const auto& w : kWrite)
      if (write & w.cdio) info_.readWriteFlags |= w.flag;
  }
  if (misc != CDIO_DRIVE_CAP_ERROR && misc != CDIO_DRIVE_CAP_UNKNOWN) {
    info_.canOpen = misc & CDIO_DRIVE_CAP_MISC_EJECT;
    info_.canLock = misc & CDIO_DRIVE_CAP_MISC_LOCK;
  }
  // The capabilities page: maximum read speed (bytes 8-9, KB/s), buffer size (12-13, KB) and whether the
  // drive reads the R-W subchannel that CD-TEXT is carried in (byte 5, bit 2).
  uint8_t sense[256] = {};
  if (mmc_mode_sense_10(cdio.get(), sense, sizeof sense, CDIO_MMC_CAPABILITIES_PAGE) == DRIVER_OP_SUCCESS) {
    // The reply starts with an 8-byte header whose bytes 6-7 give the length of the block
    // descriptors before the page: a length of 8 puts the page at byte 16.
    const size_t blockDescriptors = (size_t{sense[6]} << 8) | sense[7];
    const size_t at = 8 + blockDescriptors;
    // Byte 13 is the last one read from the page, so 14 bytes must fit in the buffer. The page
    // code is the low six bits; the mask drops the flags above it.
    if (at + 14 <= sizeof sense && (sense[at] & 0x3F) == CDIO_MMC_CAPABILITIES_PAGE) {
      const uint8_t* page = sense + at;
      info_.maxSpeed = (uint32_t{page[8]} << 8) | page[9];
      info_.cache = (uint32_t{page[12]} << 8) | page[13];
      info_.cdText = page[5] & 0x04;
    }
  }
}

bool SystemDrive::IsReady() {
  if (source_ != CdioSource::Device) return disc_ != nullptr;
  // The kernel's drive status answers at once, without waiting for a tray or a spin-up; libcdio's own
  // calls would.
  const int fd = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  const int status = ::ioctl(fd, CDROM_DRIVE_STATUS, CDSL_CURRENT);
  ::close(fd);
  return status == CDS_DISC_OK;
}

Error SystemDrive::ReadDisc(std::shared_ptr<const Disc>* out) {
  if (source_ != CdioSource::Device) {
    if (!disc_) return Error::NoCd;
    *out = disc_;
    return Error::Ok;
  }
  // O_NONBLOCK lets the device node open with no disc in it, so that the status can be asked for
  // at all.
  const int fd = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return Error::NoCd;
  const bool ready = ::ioctl(fd, CDROM_DRIVE_STATUS, CDSL_CURRENT) == CDS_DISC_OK;
  // 0: the same medium as at the last ask; 1 or an error: read the table of contents again.
  const bool changed = ready && ::ioctl(fd, CDROM_MEDIA_CHANGED, CDSL_CURRENT) != 0;
  ::close(fd);
  // Guards `disc_` for devices, and stays held while the table of contents is read, so a second
  // caller waits for that read to finish.
  std::lock_guard lock(mutex_);
  if (!ready) {
    disc_.reset();
    return Error::NoCd;
  }
  // A null `disc_` leads to a read even when the kernel reports no change, as at the first call or
  // after a read that failed.
  if (disc_ && !changed) {
    *out = disc_;
    return Error::Ok;
  }
  // Dropped first so that a failed read cannot leave the previous disc cached. Callers still
  // holding the old disc keep it alive through their own pointers.
  disc_.reset();
  const Error e = ReadToc(&disc_);
  if (e == Error::Ok) *out = disc_;
  return e;
}

// Builds the disc in a local object and sets `out` only at the end, so every failure leaves the
// caller's pointer as it was. The caller holds the mutex when `out` is a device's `disc_`.
Error SystemDrive::ReadToc(std::shared_ptr<const Disc>* out) {
  CdioHandle cdio = OpenDevice(path_, source_, toc_);
  if (!cdio) return Error::NoCd;
  const track_t first = cdio_get_first_track_num(cdio.get());
  const track_t count = cdio_get_num_tracks(cdio.get());
  if (first == CDIO_INVALID_TRACK || count == CDIO_INVALID_TRACK || count == 0) return Error::NoCd;
  auto disc = std::make_shared<Disc>();
  cdtext_t* cdtext = cdio_get_cdtext(cdio.get());
  std::vector<uint32_t> pregapFrom;
  for (track_t i = first; i < first + count; ++i) {
    DiscTrack t;
    t.number = i;
    const lsn_t lsn = cdio_get_track_lsn(cdio.get(), i);
    // Starts must be non-negative and strictly rising; an equal or lower one rejects the whole
    // disc, because track lengths are differences between neighbouring starts.
    if (lsn == CDIO_INVALID_LSN || lsn < 0 ||
        (!disc->tracks.empty() && lsn <= lsn_t(disc->tracks.back().start)))
      return Error::NoCd;
    t.start = static_cast<uint32_t>(lsn);
    // Images say where a pregap starts; a drive would have to read the subchannel to tell.
    const lsn_t pregap =
        source_ != CdioSource::Device ? cdio_get_track_pregap_lsn(cdio.get(), i) : CDIO_INVALID_LSN;
    const bool known = pregap != CDIO_INVALID_LSN && pregap <= lsn &&
                       (disc->tracks.empty() ? pregap >= 0 : pregap > lsn_t(disc->tracks.back().start));
    // A pregap counts only between the previous track's start and this one's. After a track at
    // 10000, a track at 20000 with pregap 19850 keeps 19850, while a reported 9000 falls back to
    // 20000.
    pregapFrom.push_back(known ? static_cast<uint32_t>(pregap) : t.start);
    t.audio = cdio_get_track_format(cdio.get(), i) == TRACK_FORMAT_AUDIO;
    t.isrc = text::ValidUtf8(Owned(cdio_get_track_isrc(cdio.get(), i)));
    ReadCdText(cdtext, i, &t.text);
    disc->tracks.push_back(std::move(t));
  }
  const lsn_t leadout = cdio_get_track_lsn(cdio.get(), CDIO_CDROM_LEADOUT_TRACK);
  // The lead-out must lie past the last start, which gives the last track at least one sector.
  if (leadout == CDIO_INVALID_LSN || leadout <= static_cast<lsn_t>(disc->tracks.back().start))
    return Error::NoCd;
  disc->leadout = static_cast<uint32_t>(leadout);
  // No session marks are passed on, so 0 leaves it to the layout to recognise a data track after
  // the last audio track.
  LayOutSessions(disc.get(), pregapFrom, 0);
  disc->catalog = text::ValidUtf8(Owned(cdio_get_mcn(cdio.get())));
  ReadCdText(cdtext, 0, &disc->text);
  *out = std::move(disc);
  return Error::Ok;
}

// An image without a disc is refused at once; a device is simply tried, and null comes back if any
// step of opening it fails.
std::unique_ptr<DiscAudio> SystemDrive::OpenAudio() {
  if (source_ != CdioSource::Device && !disc_) return nullptr;
  return ParanoiaAudio::Open(path_, source_, toc_);
}

std::string SystemDrive::Problem() const { return problem_; }

std::shared_ptr<Drive> OpenCdioDrive(const std::string& path, CdioSource source) {
  return std::make_shared<SystemDrive>(path, source);
}

std::vector<std::string> SystemDriveNames() {
  SilenceLibcdio();
  std::vector<std::string> names;
  // libcdio builds the device list in state of its own that two threads corrupt (leaked and overrun
  // lists): engine starts on two threads at once must take turns.
  static std::mutex listing;
  std::lock_guard lock(listing);
  char** list = cdio_get_devices(DRIVER_LINUX);
  if (!list) return names;
  // The list ends with a null pointer; its names are copied before it is freed.
  for (char** d = list; *d; ++d) names.emplace_back(*d);
  cdio_free_device_list(list);
  // Sorting gives the drives an order that does not hang on how libcdio lists them, and puts equal
  // names side by side, which unique needs to drop repeats.
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

}  // namespace engine::cd

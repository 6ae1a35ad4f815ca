// The CD add-on's entry points over the engine's CD part: argument checks, the thread's error code, and
// track streams made as decoder streams of the engine.
#include <new>
#include <string>

#include "cd_library.h"
#include "engine/api/cd_hooks.h"
#include "engine/api/entry_guard.h"
#include "engine/api/thread_error.h"
#include "engine/cd/cd_part.h"
#include "engine/cd/drive_list.h"
#include "engine/cd/drive_records.h"
#include "engine/cd/track_decoder.h"
#include "engine/cd/track_tags.h"
#include "engine/core/engine.h"

namespace {

using engine::cd::Disc;
using engine::cd::Drive;
using engine::cd::DriveList;
using engine::cd::DriveRecords;
using engine::cd::HandedText;
using engine::cd::TextKind;

// The published ability bits are the engine's.
static_assert(
    BASS_CD_RWFLAG_READCDR == engine::cd::kReadCdR && BASS_CD_RWFLAG_READCDRW == engine::cd::kReadCdRw &&
    BASS_CD_RWFLAG_READDVD == engine::cd::kReadDvd && BASS_CD_RWFLAG_READDVDR == engine::cd::kReadDvdR &&
    BASS_CD_RWFLAG_READDVDRAM == engine::cd::kReadDvdRam &&
    BASS_CD_RWFLAG_WRITECDR == engine::cd::kWriteCdR && BASS_CD_RWFLAG_WRITECDRW == engine::cd::kWriteCdRw &&
    BASS_CD_RWFLAG_WRITEDVDR == engine::cd::kWriteDvdR &&
    BASS_CD_RWFLAG_WRITEDVDRAM == engine::cd::kWriteDvdRam &&
    BASS_CD_RWFLAG_READM2F1 == engine::cd::kReadM2F1 && BASS_CD_RWFLAG_READM2F2 == engine::cd::kReadM2F2 &&
    BASS_CD_RWFLAG_READCDDA == engine::cd::kReadCdDa && BASS_CD_RWFLAG_READC2 == engine::cd::kReadC2 &&
    BASS_CD_RWFLAG_READISRC == engine::cd::kReadIsrc && BASS_CD_RWFLAG_READUPC == engine::cd::kReadUpc);

using api::Fail;
using api::Guarded;

template <typename T>
T Fail(engine::Error e, T result) noexcept {
  return Fail(engine::CodeOf(e), result);
}

template <typename T>
T Ok(T result) noexcept {
  api::RecordError(BASS_OK);
  return result;
}

// The drive and its disc; `*code` says why not when either is missing.
std::shared_ptr<const Disc> DiscOf(uint32_t drive, int32_t* code) {
  std::shared_ptr<Drive> d = DriveList::Instance().Get(drive);
  if (!d) {
    *code = BASS_ERROR_DEVICE;
    return nullptr;
  }
  std::shared_ptr<const Disc> disc;
  const engine::Error e = d->ReadDisc(&disc);
  *code = engine::CodeOf(e);
  return e == engine::Error::Ok ? disc : nullptr;
}

char* HandOutId(uint32_t drive, std::string text) {
  return DriveRecords::Instance().Keep(drive, HandedText::Id, std::move(text));
}

}  // namespace

void api::ReloadCdDrives() noexcept {
  try {
    DriveList::Instance().Reload();
  } catch (...) {
    // Out of memory while copying the setting: the old one stays, and the engine starts all the same.
  }
}

void api::SetCdFreeOld(bool on) noexcept { DriveRecords::Instance().SetFreeOld(on); }

// The first CD call after BASS_Init makes the drive list, which blocks on I/O (the machine's drives looked
// for, every disc image loaded); the calls below describe their cost once it is there.

// [any thread] Never blocks (the drive's abilities were read when the drive list was made).
BOOL32 BASS_CD_GetInfo(uint32_t drive, BASS_CD_INFO* info) noexcept {
  if (!info) return Fail(BASS_ERROR_ILLPARAM, 0);
  return Guarded(0, [&]() -> BOOL32 {
    std::shared_ptr<Drive> d = DriveList::Instance().Get(drive);
    if (!d) return Fail(BASS_ERROR_DEVICE, 0);
    const engine::cd::DriveInfo& i = d->Info();
    DriveRecords& records = DriveRecords::Instance();
    *info = BASS_CD_INFO{};
    info->vendor = records.Keep(drive, HandedText::Vendor, i.vendor);
    info->product = records.Keep(drive, HandedText::Product, i.product);
    info->rev = records.Keep(drive, HandedText::Revision, i.revision);
    info->letter = -1;
    info->rwflags = i.readWriteFlags;
    info->canopen = i.canOpen;
    info->canlock = i.canLock;
    info->maxspeed = i.maxSpeed;
    info->cache = i.cache;
    info->cdtext = i.cdText;
    return Ok(1);
  });
}

// [any thread] Never blocks for more than about 100 ms.
BOOL32 BASS_CD_IsReady(uint32_t drive) noexcept {
  return Guarded(0, [&]() -> BOOL32 {
    std::shared_ptr<Drive> d = DriveList::Instance().Get(drive);
    if (!d) return Fail(BASS_ERROR_DEVICE, 0);
    return d->IsReady() ? Ok(1) : Fail(BASS_ERROR_NOCD, 0);
  });
}

// [any thread] Never blocks.
const char* BASS_CD_GetProblem(uint32_t drive) noexcept {
  return Guarded<const char*>(nullptr, [&]() -> const char* {
    std::shared_ptr<Drive> d = DriveList::Instance().Get(drive);
    if (!d) return Fail<const char*>(BASS_ERROR_DEVICE, nullptr);
    return Ok<const char*>(DriveRecords::Instance().Keep(drive, HandedText::Problem, d->Problem()));
  });
}

// [any thread] Blocks on the drive's I/O (none for an image).
char* BASS_CD_GetID(uint32_t drive, uint32_t id) noexcept {
  return Guarded<char*>(nullptr, [&]() -> char* {
    int32_t code = 0;
    std::shared_ptr<const Disc> disc = DiscOf(drive, &code);
    if (!disc) return Fail<char*>(code, nullptr);
    if (id >= BASS_CDID_ISRC && id < BASS_CDID_ISRC + 0x100) {
      const uint32_t track = id - BASS_CDID_ISRC;
      if (track >= disc->tracks.size()) return Fail<char*>(BASS_ERROR_CDTRACK, nullptr);
      std::string isrc = disc->tracks[track].isrc;
      if (isrc.empty()) isrc = engine::cd::Text(disc->tracks[track].text, TextKind::Code);
      if (isrc.empty()) return Fail<char*>(BASS_ERROR_NOTAVAIL, nullptr);
      return Ok(HandOutId(drive, std::move(isrc)));
    }
    std::string text;
    switch (id) {
      case BASS_CDID_UPC:
        text = disc->catalog.empty() ? engine::cd::Text(disc->text, TextKind::Code) : disc->catalog;
        break;
      case BASS_CDID_CDDB:
      case BASS_CDID_CDDB2:
      case BASS_CDID_MUSICBRAINZ: {
        engine::cd::DiscIds ids;
        const engine::Error e = engine::cd::DiscIdsOf(*disc, &ids);
        if (e != engine::Error::Ok) return Fail<char*>(e, nullptr);
        text = id == BASS_CDID_CDDB ? ids.cddb : id == BASS_CDID_CDDB2 ? ids.cddbQuery : ids.musicBrainz;
        break;
      }
      case BASS_CDID_TEXT:
        text = engine::cd::CdTextListing(*disc);
        break;
      case BASS_CDID_CDPLAYER:
        return Fail<char*>(BASS_ERROR_NOTAVAIL, nullptr);
      default:
        return Fail<char*>(BASS_ERROR_ILLTYPE, nullptr);
    }
    if (text.empty()) return Fail<char*>(BASS_ERROR_NOTAVAIL, nullptr);
    return Ok(HandOutId(drive, std::move(text)));
  });
}

// [any thread] Blocks on the drive's I/O (none for an image).
uint32_t BASS_CD_GetTracks(uint32_t drive) noexcept {
  return Guarded(~uint32_t{0}, [&]() -> uint32_t {
    int32_t code = 0;
    std::shared_ptr<const Disc> disc = DiscOf(drive, &code);
    if (!disc) return Fail(code, ~uint32_t{0});
    return Ok(static_cast<uint32_t>(disc->tracks.size()));
  });
}

// [any thread] Bytes of 16-bit stereo from the track's INDEX 01 to the next track's (or the lead-out).
uint32_t BASS_CD_GetTrackLength(uint32_t drive, uint32_t track) noexcept {
  return Guarded(~uint32_t{0}, [&]() -> uint32_t {
    int32_t code = 0;
    std::shared_ptr<const Disc> disc = DiscOf(drive, &code);
    if (!disc) return Fail(code, ~uint32_t{0});
    if (track >= disc->tracks.size()) return Fail(BASS_ERROR_CDTRACK, ~uint32_t{0});
    return Ok(disc->tracks[track].sectors * engine::cd::kSectorBytes);
  });
}

// [any thread] Blocks on the drive's I/O while the disc is read; the track is then read on the engine's
// decode worker (or the caller's, decoding only), like a file.
HSTREAM BASS_CD_StreamCreate(uint32_t drive, uint32_t track, uint32_t flags) noexcept {
  if (flags & ~(BASS_STREAM_DECODE | BASS_STREAM_AUTOFREE)) return Fail(BASS_ERROR_ILLPARAM, 0u);
  return Guarded(0u, [&]() -> HSTREAM {
    std::shared_ptr<Drive> d = DriveList::Instance().Get(drive);
    if (!d) return Fail(BASS_ERROR_DEVICE, 0u);
    std::shared_ptr<const Disc> disc;
    const engine::Error e = d->ReadDisc(&disc);
    if (e != engine::Error::Ok) return Fail(e, 0u);
    if (track >= disc->tracks.size()) return Fail(BASS_ERROR_CDTRACK, 0u);
    const engine::cd::DiscTrack& t = disc->tracks[track];
    if (!t.audio) return Fail(BASS_ERROR_NOTAUDIO, 0u);
    if (const uint32_t old = DriveRecords::Instance().StreamToFree(drive))
      engine::Engine::Instance().FreeStream(old);
    std::unique_ptr<engine::cd::DiscAudio> audio = d->OpenAudio();
    if (!audio) return Fail(BASS_ERROR_NOCD, 0u);
    auto decoder =
        std::make_unique<engine::cd::TrackDecoder>(std::move(audio), t, engine::cd::TrackTags(*disc, t));
    engine::StreamOptions options;
    options.decodeOnly = flags & BASS_STREAM_DECODE;
    options.autoFree = flags & BASS_STREAM_AUTOFREE;
    uint32_t handle = 0;
    const engine::Error made =
        engine::Engine::Instance().CreateDecoderStream(std::move(decoder), options, &handle);
    if (made != engine::Error::Ok) return Fail(made, 0u);
    DriveRecords::Instance().StreamMade(drive, handle);
    return Ok(handle);
  });
}

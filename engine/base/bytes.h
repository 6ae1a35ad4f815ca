// Fixed-width integers read from bytes in a file's own byte order. Every format reader in the engine
// takes its fields through these, so that a byte order or a size rule is written once. The loads go
// through memcpy: the pointer may sit at any alignment.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace engine::base {

namespace bytes_detail {
template <typename T>
inline T Load(const uint8_t* p) {
  T value;
  std::memcpy(&value, p, sizeof value);
  return value;
}
inline uint16_t Swap(uint16_t v) { return __builtin_bswap16(v); }
inline uint32_t Swap(uint32_t v) { return __builtin_bswap32(v); }
inline uint64_t Swap(uint64_t v) { return __builtin_bswap64(v); }
template <typename T>
inline T FromLittle(T value) {
  if constexpr (std::endian::native == std::endian::little) return value;
  return Swap(value);
}
template <typename T>
inline T FromBig(T value) {
  if constexpr (std::endian::native == std::endian::big) return value;
  return Swap(value);
}
}  // namespace bytes_detail

// [any thread] Pure functions; `p` must hold the value's bytes.
inline uint16_t Le16(const uint8_t* p) { return bytes_detail::FromLittle(bytes_detail::Load<uint16_t>(p)); }
inline uint32_t Le24(const uint8_t* p) { return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16; }
inline uint32_t Le32(const uint8_t* p) { return bytes_detail::FromLittle(bytes_detail::Load<uint32_t>(p)); }
inline uint64_t Le64(const uint8_t* p) { return bytes_detail::FromLittle(bytes_detail::Load<uint64_t>(p)); }
inline uint16_t Be16(const uint8_t* p) { return bytes_detail::FromBig(bytes_detail::Load<uint16_t>(p)); }
inline uint32_t Be24(const uint8_t* p) { return uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | uint32_t{p[2]}; }
inline uint32_t Be32(const uint8_t* p) { return bytes_detail::FromBig(bytes_detail::Load<uint32_t>(p)); }
inline uint64_t Be64(const uint8_t* p) { return bytes_detail::FromBig(bytes_detail::Load<uint64_t>(p)); }

// [any thread] Pure function. A 28-bit "sync-safe" integer (7 bits in each of 4 bytes, the high bit of
// every byte clear, so that no 0xFF can start a false MPEG sync). A byte with its high bit set breaks the
// rule: the bytes are not such an integer, and the result is -1.
inline int64_t SyncSafe32(const uint8_t* p) {
  if (((p[0] | p[1] | p[2] | p[3]) & 0x80) != 0) return -1;
  return int64_t{p[0]} << 21 | int64_t{p[1]} << 14 | int64_t{p[2]} << 7 | int64_t{p[3]};
}

// The fixed header in front of every ID3v2 tag.
inline constexpr int64_t kId3v2HeaderBytes = 10;

// [any thread] Pure function. The whole length of the ID3v2 tag whose 10-byte header is at `p` (the
// header, the body its sync-safe size counts and the footer its flags announce), or -1 when the bytes are
// no ID3v2 header ("ID3", a version byte that is not 0xFF, a sync-safe size).
inline int64_t Id3v2TagBytes(const uint8_t* p) {
  if (std::memcmp(p, "ID3", 3) != 0 || p[3] == 0xFF || p[4] == 0xFF) return -1;
  const int64_t body = SyncSafe32(p + 6);
  if (body < 0) return -1;
  constexpr uint8_t kFooterFlag = 0x10;
  return kId3v2HeaderBytes + body + ((p[5] & kFooterFlag) != 0 ? kId3v2HeaderBytes : 0);
}

}  // namespace engine::base

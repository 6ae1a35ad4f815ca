// Fixture songs held in memory once per program, so that memory-source runs time no file reading.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace bench {

inline std::string FixturePath(const std::string& file) { return std::string(FIXTURE_DIR) + "/" + file; }

inline const std::vector<uint8_t>& Bytes(const std::string& file) {
  static std::map<std::string, std::vector<uint8_t>> cache;
  auto [it, fresh] = cache.try_emplace(file);
  if (fresh) {
    std::ifstream in(FixturePath(file), std::ios::binary);
    it->second.assign(std::istreambuf_iterator<char>(in), {});
  }
  return it->second;
}

}  // namespace bench

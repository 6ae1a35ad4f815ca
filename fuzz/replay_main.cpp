// Runs a fuzz target's entry point over saved inputs, without libFuzzer: the normal test suite replays
// every input that once crashed a target, so a fixed fault stays fixed in builds without clang.
//   replay_TARGET FILE_OR_FOLDER...
// A folder without inputs fails the replay.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

int ReplayFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", path.c_str());
    return 1;
  }
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A heap block of exactly the input's size, as libFuzzer passes it, so that an overread is caught by the
  // sanitizers here too.
  const size_t size = bytes.size();
  std::unique_ptr<uint8_t[]> copy(new uint8_t[size == 0 ? 1 : size]);
  std::copy(bytes.begin(), bytes.end(), copy.get());
  std::printf("%s (%zu bytes)\n", path.c_str(), size);
  std::fflush(stdout);
  LLVMFuzzerTestOneInput(copy.get(), size);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int failures = 0;
  for (int i = 1; i < argc; ++i) {
    const std::filesystem::path arg(argv[i]);
    if (std::filesystem::is_directory(arg)) {
      std::vector<std::filesystem::path> files;
      for (const auto& entry : std::filesystem::directory_iterator(arg))
        if (entry.is_regular_file() && entry.path().filename() != "README") files.push_back(entry.path());
      // A folder with nothing to replay would pass without testing anything.
      if (files.empty()) {
        std::fprintf(stderr, "%s holds no inputs to replay\n", arg.c_str());
        ++failures;
        continue;
      }
      std::sort(files.begin(), files.end());
      for (const auto& file : files) failures += ReplayFile(file);
    } else {
      failures += ReplayFile(arg);
    }
  }
  return failures == 0 ? 0 : 1;
}

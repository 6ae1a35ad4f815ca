// The decoders' reader of files and memory: whatever mix of small reads (through the read-ahead), large
// reads (straight from the file), seeks and released read-aheads a library makes, it hands out the
// source's bytes from the place it is at, and a peek finds them where they already lie in memory.
#include "engine/decode/byte_input.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/engine/decode_util.h"

namespace {

using engine::decode::ByteInput;

struct Step {
  enum Kind { Read, Seek, Release } kind;
  int64_t value;  // bytes to read, or the position to seek to
};

TEST(ByteInput, HandsOutTheSourcesBytesThroughAnyMixOfReads) {
  const std::string path = decode_test::Fixture("demo.wav");
  const std::vector<uint8_t> file = decode_test::ReadBytes(path);
  ASSERT_GT(file.size(), 300000u);
  const Step steps[] = {
      {Step::Read, 10},
      {Step::Read, 4000},
      {Step::Release, 0},
      {Step::Read, 100},
      {Step::Read, 40000},
      {Step::Read, 7},
      {Step::Read, 70000},
      {Step::Seek, 5},
      {Step::Read, 65536},
      {Step::Read, 3},
      {Step::Seek, 200000},
      {Step::Release, 0},
      {Step::Seek, 131000},
      {Step::Read, 2000},
      {Step::Read, 32768},
      {Step::Read, 1},
      {Step::Seek, static_cast<int64_t>(file.size()) - 50},
      {Step::Read, 100},
      {Step::Read, 10},
  };
  engine::MediaSource fromFile;
  fromFile.path = path;
  engine::MediaSource fromMemory;
  fromMemory.memory = file.data();
  fromMemory.size = file.size();
  for (const engine::MediaSource& source : {fromFile, fromMemory}) {
    const char* what = source.memory ? "memory" : "file";
    engine::Error error = engine::Error::Ok;
    std::unique_ptr<ByteInput> input = ByteInput::Open(source, &error);
    ASSERT_TRUE(input) << what;
    int64_t at = 0;
    for (size_t i = 0; i < std::size(steps); ++i) {
      const Step& step = steps[i];
      if (step.kind == Step::Seek) {
        ASSERT_TRUE(input->Seek(step.value)) << what << " step " << i;
        at = step.value;
      } else if (step.kind == Step::Release) {
        input->ReleaseReadAhead();
      } else {
        std::vector<uint8_t> got(static_cast<size_t>(step.value));
        const int64_t n = input->Read(got.data(), got.size());
        const int64_t expected = std::min<int64_t>(step.value, static_cast<int64_t>(file.size()) - at);
        ASSERT_EQ(n, expected) << what << " step " << i;
        EXPECT_TRUE(std::equal(got.begin(), got.begin() + n, file.begin() + at)) << what << " step " << i;
        at += n;
      }
      EXPECT_EQ(input->Tell(), at) << what << " step " << i;
      // A peek finds the bytes in place or nothing: always in a memory image, never past the end. Every
      // position that a read-ahead block around here can hold is tried, its edges among them.
      const int64_t size = static_cast<int64_t>(file.size());
      for (int64_t peek = at - 65536 - 16; peek <= at + 65536 + 16; ++peek) {
        const uint8_t* bytes = input->Peek(peek, 8);
        if (peek < 0 || peek > size - 8) {
          ASSERT_EQ(bytes, nullptr) << what << " step " << i << " peek at " << peek;
        } else if (bytes != nullptr) {
          ASSERT_TRUE(std::equal(bytes, bytes + 8, file.begin() + peek))
              << what << " step " << i << " at " << peek;
        } else {
          ASSERT_FALSE(source.memory) << "step " << i << " peek at " << peek;
        }
      }
    }
  }
}

}  // namespace

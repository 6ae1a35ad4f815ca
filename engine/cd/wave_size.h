// The length of a CUE sheet's WAVE file, for the disc's layout, without opening a decoder: a plain 16-bit
// stereo 44100 Hz PCM file is sized from its RIFF chunk headers alone, which is what makes loading a sheet
// with WAVE files as quick as one with BINARY files. Anything else is left to a decoder.
#pragma once

#include <cstdint>
#include <string>

namespace engine::cd {

// [any thread] Blocks on I/O (a few small reads). True with the frames of the data chunk (cut to what the
// file holds) for 16-bit stereo 44100 Hz PCM; false for any other file.
bool PlainWaveFrames(const std::string& path, uint64_t* frames);

}  // namespace engine::cd

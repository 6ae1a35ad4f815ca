// A decoder whose output is brought to another rate and channel count: later links of a chained Ogg
// file play in the first link's format. Rates change through the band-limited sinc kernel; channels
// are remixed (mono to all, several to mono by their mean, otherwise the first ones).
#pragma once

#include <memory>

#include "engine/decode/decoder.h"

namespace engine::decode {

// Null when the conversion is not available (a rate change for more than two channels).
std::unique_ptr<Decoder> ConvertDecoder(std::unique_ptr<Decoder> inner, uint32_t rate, uint32_t channels);

}  // namespace engine::decode

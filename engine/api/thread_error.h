// The calling thread's last outcome, which BASS_ErrorGetCode reports; every entry point records one.
#pragma once

#include <cstdint>

namespace api {

void RecordError(int32_t code) noexcept;

}  // namespace api

/*
 * Holds one float and counts every SetValue, even one that repeats the value, so readers can
 * notice a new write.
 */
#include "host_framework.h"

Zel_ValueChannel::Zel_ValueChannel() = default;

float Zel_ValueChannel::GetValue() const { return value_; }
uint32_t Zel_ValueChannel::GetUpdateCount() const { return updates_; }
void Zel_ValueChannel::SetValue(float value) {
  value_ = value;
  ++updates_;
}

const char* Zel_ValueChannel::TypeName() { return "Value"; }

GUID Zel_ValueChannel::TypeId() {
  return {0xBE69CCC4, 0xCFC1, 0x4362, {0xAC, 0x81, 0x76, 0x7D, 0x19, 0x9B, 0xBF, 0xC3}};
}

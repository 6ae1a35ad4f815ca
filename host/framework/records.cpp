// Default values of the records modules fill for the host.
#include <cstring>

#include "host_framework.h"

namespace {
constexpr GUID kUnsetId = {0x11111111, 0x1111, 0x1111, {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11}};
constexpr uint32_t kFrameworkVersion = 0x00010000;
}  // namespace

// Zeroing typeName matters: GetChannelType counts on it for the terminator.
ChannelType::ChannelType()
    : typeName{}, firstId{}, secondId{}, hostFlags(0), hostVersion(kFrameworkVersion), typeInteger(0) {}

ChildCreation::ChildCreation()
    : childType(),
      firstInteger(-1),
      firstFlag(0),
      secondFlag(0),
      childName{},
      extraId{},
      secondInteger(0),
      thirdInteger(1) {
  // The ChannelType constructor left both ids zero; a fresh declaration carries this marker
  // instead, until a module sets its own ids.
  childType.firstId = kUnsetId;
  childType.secondId = kUnsetId;
}

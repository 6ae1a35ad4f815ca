// Inside the framework: how its operations tell the journal what a channel asked of it.
#pragma once

#include "host_framework.h"

namespace quillfern {

bool JournalActive();
void Journal(Zel_HostCall::Operation operation, const Zel_Channel* channel, const char* text = nullptr,
             int32_t integer = 0, const ChildCreation* record = nullptr);

}  // namespace quillfern

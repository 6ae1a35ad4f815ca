#include "engine/cd/disc.h"

namespace engine::cd {

bool HasText(const CdText& text) {
  for (const std::string& t : text)
    if (!t.empty()) return true;
  return false;
}

}  // namespace engine::cd

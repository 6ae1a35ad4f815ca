#include "engine/base/addon.h"

#include <dlfcn.h>

#include <cstring>
#include <string>

namespace engine::base {
namespace {

// The folder of whatever holds this code: the engine's library, or a program that links the core.
// Neither the search path nor the working directory then decides which build's parts a process gets.
std::string OwnDirectory() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&OpenAddonTable), &info) == 0 || info.dli_fname == nullptr) return {};
  const std::string path = info.dli_fname;
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

const void* OpenAddonTable(const char* objectName, const char* entryName, uint32_t version) {
  const std::string path = OwnDirectory() + objectName;
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return nullptr;
  using Entry = const void*();
  auto* entry = reinterpret_cast<Entry*>(dlsym(handle, entryName));
  const void* table = entry != nullptr ? entry() : nullptr;
  uint32_t tableVersion = 0;
  if (table != nullptr) std::memcpy(&tableVersion, table, sizeof tableVersion);
  if (table == nullptr || tableVersion != version) {
    dlclose(handle);
    return nullptr;
  }
  return table;
}

}  // namespace engine::base

// The library files the host must be able to load beside this module.
#include <dlfcn.h>
#include <gnu/libc-version.h>

#include <exception>
#include <string>

#include "channel/Zop_BASS.h"

namespace {

// The file name of the shared object that holds `symbol`, as this process really loaded it. Addresses of
// functions that sanitizers do not intercept keep the answer true in instrumented builds too.
std::string LoadedFileOf(const void* symbol) {
  Dl_info info{};
  if (dladdr(symbol, &info) == 0 || info.dli_fname == nullptr) return {};
  std::string path = info.dli_fname;
  return path.substr(path.find_last_of('/') + 1);
}

const std::string& CRuntimeFile() {
  static const std::string file = LoadedFileOf(reinterpret_cast<const void*>(&gnu_get_libc_version));
  return file;
}

const std::string& CxxRuntimeFile() {
  static const std::string file = LoadedFileOf(reinterpret_cast<const void*>(&std::get_terminate));
  return file;
}

}  // namespace

void Zop_BASS::DoDependencyInit(Zel_List* list) {
  AddDLLDepend("bass.dll", list);
  AddDLLDepend("basscd.dll", list);
  AddDLLDepend("basswma.dll", list);
  AddDLLDepend("bassflac.dll", list);
  AddDLLDepend("tags.dll", list);
  AddDLLDepend(CRuntimeFile().c_str(), list);
  AddDLLDepend(CxxRuntimeFile().c_str(), list);
}

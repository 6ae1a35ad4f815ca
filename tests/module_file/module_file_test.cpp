// The module file as the host meets it: loaded with dlopen by its GUID file name, entry points looked up by
// their undecorated names. The audio library behind it records every call.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host_framework.h"
#include "tests/recorder/audio_recorder.h"

namespace {

// Loads the built module once for the suite and works it only through what a host can reach: the
// two entry points and the objects they return. The handle and both function pointers are static,
// since the suite's setup fills them before the first fixture object exists. SetUp empties the
// recorder before each test, so a test can show that an entry point made no audio library call.
class LoadedModule : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // RTLD_NOW resolves the module's functions at load, so a missing one fails here and not in the
    // middle of a test. RTLD_LOCAL keeps its symbols out of the global lookup.
    handle = dlopen(RECORDED_MODULE_FILE_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    getType = reinterpret_cast<ChannelType* (*)()>(dlsym(handle, "GetType"));
    initDll = reinterpret_cast<Zel_Channel* (*)()>(dlsym(handle, "InitDLL"));
  }
  void SetUp() override {
    // A failed load leaves both pointers null; stopping here keeps the test body from calling
    // through them.
    ASSERT_NE(getType, nullptr);
    ASSERT_NE(initDll, nullptr);
    recorder::Reset();
  }

  static inline void* handle = nullptr;
  static inline ChannelType* (*getType)() = nullptr;
  static inline Zel_Channel* (*initDll)() = nullptr;
};

// Cuts at the first dot, so "/a/b.c.so" gives "b". Without a slash, npos + 1 wraps to 0 and the
// whole name is kept.
std::string FileStem(const std::string& path) {
  std::string name = path.substr(path.find_last_of('/') + 1);
  return name.substr(0, name.find('.'));
}

TEST_F(LoadedModule, GetTypeDescribesTheChannelTypeTheSameWayEveryTime) {
  ChannelType* first = getType();
  // Eight bytes overwrite "BASS" and its terminator, so the next GetType has to write the whole
  // text again into the same record.
  std::memset(first->typeName, 'x', 8);  // a caller scribbling on the record does not stick
  ChannelType* second = getType();
  EXPECT_EQ(first, second);
  EXPECT_STREQ(second->typeName, "BASS");
  EXPECT_EQ(second->typeInteger, 1);
  EXPECT_TRUE(Zel_GuidEqual(second->firstId, second->secondId));
  char text[37];
  Zel_GuidToText(second->firstId, text);
  EXPECT_EQ(text, FileStem(RECORDED_MODULE_FILE_PATH));
  EXPECT_EQ(text, std::string(MODULE_GUID_TEXT));
  EXPECT_TRUE(recorder::Calls().empty());
}

TEST_F(LoadedModule, OnlyTheEntryPointsAndTheClassAreExported) {
  for (const char* hidden :
       {"_ZN3zop16NegatedErrorCodeEv", "_ZN3zop15ReportErrorCodeERK16ShowDebugMessage"}) {
    EXPECT_EQ(dlsym(handle, hidden), nullptr) << hidden;
  }
  // Mangled names of the constructor, copy constructor, copy assignment, deleting destructor,
  // vtable and PlayCD(int, int, bool). Changing a signature changes its name here.
  for (const char* exported : {"_ZN8Zop_BASSC1Ev", "_ZN8Zop_BASSC1ERKS_", "_ZN8Zop_BASSaSERKS_",
                               "_ZN8Zop_BASSD0Ev", "_ZTV8Zop_BASS", "_ZN8Zop_BASS6PlayCDEiib"}) {
    EXPECT_NE(dlsym(handle, exported), nullptr) << exported;
  }
}

TEST_F(LoadedModule, InitDllMakesDistinctChannelsThatLeaveTheEngineAlone) {
  std::unique_ptr<Zel_Channel> a(initDll());
  std::unique_ptr<Zel_Channel> b(initDll());
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a.get(), b.get());
  EXPECT_TRUE(recorder::Calls().empty());
  for (Zel_Channel* channel : {a.get(), b.get()}) {
    EXPECT_STREQ(channel->GetChannelName(), "BASS");
    const ChildCreation* child = channel->GetChildCreateType(0);
    ASSERT_NE(child, nullptr);
    EXPECT_STREQ(child->childName, "Init Status");
  }
  // Each channel has a child of its own; nothing is shared between two of them.
  EXPECT_NE(a->GetChild(0), b->GetChild(0));
}

TEST_F(LoadedModule, DependencyListNamesTheLibrariesThenTheRuntimesTheModuleLoaded) {
  std::unique_ptr<Zel_Channel> channel(initDll());
  Zel_List list;
  list.Append("already there");
  channel->DoDependencyInit(&list);
  std::vector<std::string> names;
  for (size_t i = 0; i < list.Count(); ++i) names.emplace_back(list.At(i));

  // One entry from before, five libraries and two runtimes. This must stop the test on a mismatch,
  // since the lines below index up to names[7].
  ASSERT_EQ(names.size(), 8u);
  const std::vector<std::string> libraries = {"already there", "bass.dll",     "basscd.dll",
                                              "basswma.dll",   "bassflac.dll", "tags.dll"};
  EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 6), libraries);

  // The runtimes are the files this process really mapped for the module's C and C++ runtime.
  Dl_info info{};
  ASSERT_NE(dladdr(dlsym(RTLD_DEFAULT, "gnu_get_libc_version"), &info), 0);
  const std::string libc = info.dli_fname;
  EXPECT_EQ(names[6], libc.substr(libc.find_last_of('/') + 1));
  // rfind from position 0 can match only at the start, so this is a prefix test that lets a
  // version suffix follow.
  EXPECT_EQ(names[6].rfind("libc.so", 0), 0u) << names[6];
  EXPECT_EQ(names[7].rfind("libstdc++.so", 0), 0u) << names[7];
  EXPECT_TRUE(recorder::Calls().empty());
}

}  // namespace

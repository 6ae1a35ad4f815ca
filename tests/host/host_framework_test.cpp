// The host framework stand-in: what modules rely on it for.
#include "host_framework.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Sets only the type name, the first type id and the child's name; the other fields keep the
// record's defaults. The copies are unbounded, so a name passed here must fit childName with its
// terminator.
ChildCreation ValueDeclaration(const char* name) {
  ChildCreation record;
  std::strcpy(record.childType.typeName, "Value");
  record.childType.firstId = Zel_ValueChannel::TypeId();
  std::strcpy(record.childName, name);
  return record;
}

TEST(HostChildren, GetChildReturnsTheValueChannelMadeFromTheDeclarationAtThatIndex) {
  Zel_Channel parent;
  parent.SetChildCreateType(ValueDeclaration("Init Status"), 0);
  parent.SetChildCreateType(ChildCreation(), 2);  // a type this host does not make

  auto* child = static_cast<Zel_ValueChannel*>(parent.GetChild(0));
  ASSERT_NE(child, nullptr);
  // A second lookup has to give the same object, otherwise a value set through one pointer would
  // be missing from the next.
  EXPECT_EQ(parent.GetChild(0), child) << "one child per declaration";
  EXPECT_STREQ(child->GetChannelName(), "Init Status");
  child->SetValue(23.0f);
  EXPECT_EQ(child->GetValue(), 23.0f);
  EXPECT_EQ(child->GetUpdateCount(), 1u);

  // Index -1 is below the range, 1 is the gap between the two declarations, 2 holds a default
  // record and 3 is past the last one.
  for (int32_t missing : {-1, 1, 2, 3}) EXPECT_EQ(parent.GetChild(missing), nullptr) << missing;
}

// A module that only knows the slot calls the value setter as the third operation after the base's.
TEST(HostChildren, TheValueSetterIsTheThirdOperationAfterTheBaseChannels) {
  using Setter = void (*)(Zel_ValueChannel*, float);
  Zel_ValueChannel value;
  // The object's first word points to its table of virtual functions. Calling through the table
  // checks the slot order, which a call by name would not.
  void** table = *reinterpret_cast<void***>(&value);
  constexpr size_t kBaseSlots = 2 + 16;  // the destructor's two entries and the base's sixteen operations
  // Slot 18 is the first after the base's, so 18 + 2 = 20 is the third. The object goes in
  // explicitly as the first argument, where a member call passes this.
  reinterpret_cast<Setter>(table[kBaseSlots + 2])(&value, 7.5f);
  EXPECT_EQ(value.GetValue(), 7.5f);
}

TEST(HostChildren, DeclarationDefaultsAreTheFrameworksOwn) {
  const ChildCreation record;
  const GUID unset = {0x11111111, 0x1111, 0x1111, {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11}};
  EXPECT_TRUE(Zel_GuidEqual(record.childType.firstId, unset));
  EXPECT_TRUE(Zel_GuidEqual(record.childType.secondId, unset));
  EXPECT_EQ(record.firstInteger, -1);
  EXPECT_EQ(record.firstFlag, 0);
  EXPECT_EQ(record.secondFlag, 0);
  EXPECT_STREQ(record.childName, "");
  EXPECT_TRUE(Zel_GuidEqual(record.extraId, GUID{}));
  EXPECT_EQ(record.secondInteger, 0);
  EXPECT_EQ(record.thirdInteger, 1);
}

TEST(HostDependencies, AddDllDependAppendsInOrder) {
  Zel_Channel channel;
  Zel_List list;
  channel.AddDLLDepend("a.dll", &list);
  channel.AddDLLDepend("b.dll", &list);
  // A null list is accepted and adds nothing, so the count below stays at 2.
  channel.AddDLLDepend("ignored.dll", nullptr);
  ASSERT_EQ(list.Count(), 2u);
  EXPECT_STREQ(list.At(0), "a.dll");
  EXPECT_STREQ(list.At(1), "b.dll");
  EXPECT_EQ(list.At(2), nullptr);
}

TEST(HostDiagnostics, LinesGoToStandardErrorWithTheirOutputsName) {
  Zel_Diagnostics diagnostics;
  ::testing::internal::CaptureStderr();
  diagnostics.StatusLog("Success, song now playing");
  diagnostics.ErrorLog("-1");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "status: Success, song now playing\nerror: -1\n");
}

TEST(HostDiagnostics, AnAttachedSinkSeesTheExactTextInstead) {
  Zel_Diagnostics diagnostics;
  std::vector<std::string> seen;
  // The lambda captures nothing; it reaches the vector through the context pointer, so the vector
  // must outlive the calls that log.
  diagnostics.ErrorLog.AttachSink(
      [](void* context, const char* text) {
        static_cast<std::vector<std::string>*>(context)->emplace_back(text);
      },
      &seen);
  ::testing::internal::CaptureStderr();
  diagnostics.ErrorLog("failed to create stream from file with Error: ");
  diagnostics.StatusLog("still on stderr");
  // The sink belongs to ErrorLog alone: the error text is absent here, while StatusLog still
  // writes its prefix and line end.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "status: still on stderr\n");
  EXPECT_EQ(seen, std::vector<std::string>{"failed to create stream from file with Error: "});
}

TEST(HostChannels, CopiesKeepTheNameAndDeclarationsButMakeTheirOwnChildren) {
  Zel_Channel original;
  original.SetChannelName("BASS");
  original.SetChildCreateType(ValueDeclaration("Init Status"), 0);
  // Made before the copy, so that a copy which merely took over the child pointer would fail the
  // comparison below.
  Zel_Channel* originalChild = original.GetChild(0);

  Zel_Channel copy(original);
  EXPECT_STREQ(copy.GetChannelName(), "BASS");
  ASSERT_NE(copy.GetChild(0), nullptr);
  EXPECT_NE(copy.GetChild(0), originalChild);

  Zel_Channel assigned;
  assigned = original;
  EXPECT_STREQ(assigned.GetChildCreateType(0)->childName, "Init Status");
  EXPECT_EQ(assigned.GetDiagnostics(), original.GetDiagnostics());
}

}  // namespace

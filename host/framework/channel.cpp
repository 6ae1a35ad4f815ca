// The channel base class: naming, child declarations, the children the host makes from them, and the
// framework hooks every channel inherits.
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/framework/host_journal.h"
#include "host_framework.h"

using quillfern::Journal;
using Op = Zel_HostCall::Operation;

// Declarations and children share one index: slot n of children is made from slot n of
// declarations. A null declaration is an index never declared, and children may be the shorter
// vector. The group is a plain pointer that is never deleted here.
struct Zel_Channel::Impl {
  std::string name;
  int32_t childCreationCount = 0;
  std::vector<std::unique_ptr<ChildCreation>> declarations;
  // Made on first request; a copy of a channel makes its own.
  std::vector<std::unique_ptr<Zel_Channel>> children;
  std::vector<std::string> metaData;
  Zel_ChannelGroup* group = nullptr;
  int32_t interfaceType = 0;
  uint32_t timeStamp = 0;

  Impl() = default;
  // Written by hand because unique_ptr members cannot be copied. Each declaration is cloned, and
  // null gaps are kept so that indexes still match.
  Impl(const Impl& other)
      : name(other.name),
        childCreationCount(other.childCreationCount),
        metaData(other.metaData),
        group(other.group),
        interfaceType(other.interfaceType),
        timeStamp(other.timeStamp) {
    for (const auto& declaration : other.declarations) {
      declarations.push_back(declaration ? std::make_unique<ChildCreation>(*declaration) : nullptr);
    }
  }
};

namespace {

std::unique_ptr<Zel_Channel> MakeChild(const ChildCreation& declaration) {
  const ChannelType& type = declaration.childType;
  // The bound stops the comparison at the array's end, even if the name fills it without a
  // terminator.
  if (std::strncmp(type.typeName, Zel_ValueChannel::TypeName(), sizeof type.typeName) == 0) {
    auto child = std::make_unique<Zel_ValueChannel>();
    child->SetChannelName(declaration.childName);
    return child;
  }
  return nullptr;  // a type this host does not supply
}

// Steady clock time cut to 32 bits, so it wraps after 2^32 ms, about 49.7 days. It is no
// wall-clock time; compare stamps by unsigned difference.
uint32_t MillisecondsNow() {
  using namespace std::chrono;
  return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace

Zel_Channel::Zel_Channel() : impl_(new Impl), diagnostics_(&Zel_Diagnostics::Host()) {
  Journal(Op::Construct, this);
}

Zel_Channel::Zel_Channel(const Zel_Channel& other)
    : impl_(new Impl(*other.impl_)), diagnostics_(other.diagnostics_) {
  Journal(Op::CopyConstruct, this);
}

Zel_Channel& Zel_Channel::operator=(const Zel_Channel& other) {
  Journal(Op::Assign, this);
  if (this != &other) {
    // The copy is complete before the old state is deleted, so an allocation that throws leaves
    // this channel unchanged. Children made earlier die with the old state, and pointers to them
    // with it.
    auto* copy = new Impl(*other.impl_);
    delete impl_;
    impl_ = copy;
    diagnostics_ = other.diagnostics_;
  }
  return *this;
}

Zel_Channel::~Zel_Channel() {
  Journal(Op::Destroy, this);
  // Also destroys the children, so their Destroy entries follow the parent's in the journal.
  delete impl_;
}

void Zel_Channel::CallChannel() {}
void Zel_Channel::OneTimeInitialize() {}
void Zel_Channel::DoEvent(int32_t, uint32_t) {}

ChannelType Zel_Channel::GetChannelType() {
  ChannelType type;
  // Copies at most size - 1 characters and relies on the ChannelType constructor having zeroed the
  // array for the terminator. Longer names are cut.
  std::strncpy(type.typeName, impl_->name.c_str(), sizeof type.typeName - 1);
  return type;
}

bool Zel_Channel::SaveChannel(ZelFileSaver&) { return true; }
bool Zel_Channel::LoadChannel(ZelFileLoader&, Zel_ChannelGroup* group) {
  impl_->group = group;
  return true;
}
void Zel_Channel::SetChannelInterfaceType(int32_t interfaceType) { impl_->interfaceType = interfaceType; }
Zel_Channel* Zel_Channel::GetChannelFromChannel(Zel_Channel* channel, ChildInfo*) { return channel; }
uint32_t Zel_Channel::GetTimeStamp() { return impl_->timeStamp; }
void Zel_Channel::SetTimeStamp() { impl_->timeStamp = MillisecondsNow(); }
void Zel_Channel::DoDependencyInit(Zel_List*) {}
void Zel_Channel::CheckIndexNrRemoval(int32_t) {}
// Goes through GetChild, so it too may create the child and is journaled as a GetChild.
Zel_Channel* Zel_Channel::GetInternalChild(int32_t index) { return GetChild(index); }
void Zel_Channel::CheckPublicChannelInstanceRemoval(Zel_Channel*, int32_t) {}
void Zel_Channel::AddMetaData(const char* text) { impl_->metaData.emplace_back(text != nullptr ? text : ""); }
void Zel_Channel::SetChannelGroup(Zel_ChannelGroup* group) { impl_->group = group; }

void Zel_Channel::SetChannelName(const char* name) {
  Journal(Op::SetChannelName, this, name);
  impl_->name = name != nullptr ? name : "";
}

const char* Zel_Channel::GetChannelName() const { return impl_->name.c_str(); }

// Only stored: it neither sizes nor limits the declarations, which GetChild goes by.
void Zel_Channel::SetChildCreationCount(int32_t count) {
  Journal(Op::SetChildCreationCount, this, nullptr, count);
  impl_->childCreationCount = count;
}

int32_t Zel_Channel::GetChildCreationCount() const { return impl_->childCreationCount; }

void Zel_Channel::SetChildCreateType(ChildCreation record, int32_t index) {
  Journal(Op::SetChildCreateType, this, nullptr, index, &record);
  // A negative index is journaled but changes nothing.
  if (index < 0) return;
  const auto slot = static_cast<size_t>(index);
  // Indexes may arrive in any order: index 3 on an empty vector gives four slots, with 0 to 2 null
  // until declared.
  if (impl_->declarations.size() <= slot) impl_->declarations.resize(slot + 1);
  impl_->declarations[slot] = std::make_unique<ChildCreation>(record);
  // A new declaration replaces the child made from the old one.
  if (slot < impl_->children.size()) impl_->children[slot].reset();
}

// The record stays the channel's own; the pointer holds until that index is declared again or the
// channel is assigned to or destroyed.
const ChildCreation* Zel_Channel::GetChildCreateType(int32_t index) const {
  if (index < 0 || static_cast<size_t>(index) >= impl_->declarations.size()) return nullptr;
  return impl_->declarations[static_cast<size_t>(index)].get();
}

Zel_Channel* Zel_Channel::GetChild(int32_t index) {
  Journal(Op::GetChild, this, nullptr, index);
  const ChildCreation* declaration = GetChildCreateType(index);
  if (declaration == nullptr) return nullptr;
  const auto slot = static_cast<size_t>(index);
  // Growing moves only the owning pointers, so children handed out earlier keep their addresses.
  if (impl_->children.size() <= slot) impl_->children.resize(slot + 1);
  // Making a value child journals its Construct and SetChannelName after this GetChild. An
  // unsupported type leaves the slot null, so the next request tries again.
  if (!impl_->children[slot]) impl_->children[slot] = MakeChild(*declaration);
  return impl_->children[slot].get();
}

void Zel_Channel::AddDLLDepend(const char* fileName, Zel_List* list) {
  Journal(Op::AddDLLDepend, this, fileName);
  if (list != nullptr) list->Append(fileName);
}

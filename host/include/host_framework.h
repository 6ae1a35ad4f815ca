// The host channel framework as plug-in modules see it: the channel base class, the records a module
// fills for the host, the dependency list and the diagnostics outputs.
//
// Records are plain data copied byte for byte across the module boundary, so every width is fixed.
#pragma once

#include <cstddef>
#include <cstdint>

#define QF_API __attribute__((visibility("default")))

// Standard 16-byte GUID layout; the integers are little-endian on every platform we build for.
struct GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
};
static_assert(sizeof(GUID) == 16);

// Upper-case text form without braces: "3B1F74D6-65D7-4B91-9114-827027E4500D". `out` needs 37 bytes.
QF_API void Zel_GuidToText(const GUID& guid, char out[37]);
QF_API bool Zel_GuidEqual(const GUID& a, const GUID& b);

class QF_API ChannelType {
 public:
  ChannelType();

  char typeName[64];
  GUID firstId;
  GUID secondId;
  // Host bookkeeping a module never interprets.
  uint32_t hostFlags;
  uint32_t hostVersion;
  int32_t typeInteger;
};

class QF_API ChildCreation {
 public:
  ChildCreation();

  ChannelType childType;
  int32_t firstInteger;
  uint8_t firstFlag;
  uint8_t secondFlag;
  char childName[64];
  GUID extraId;
  int32_t secondInteger;
  int32_t thirdInteger;
};

// A list of library file names that a channel needs beside its module.
class QF_API Zel_List {
 public:
  Zel_List();
  ~Zel_List();
  Zel_List(const Zel_List&) = delete;
  Zel_List& operator=(const Zel_List&) = delete;

  void Append(const char* text);
  size_t Count() const;
  const char* At(size_t index) const;  // null past the end

 private:
  struct Impl;
  Impl* impl_;
};

// One message output. Lines go to standard error as "PREFIX: TEXT" unless a sink is attached; a sink
// sees each text exactly as the channel sent it.
class QF_API ShowDebugMessage {
 public:
  using Sink = void (*)(void* context, const char* text);

  explicit ShowDebugMessage(const char* prefix);
  void operator()(const char* text) const;

  void AttachSink(Sink sink, void* context);
  void DetachSink();

 private:
  const char* prefix_;
  Sink sink_ = nullptr;
  void* context_ = nullptr;
};

// The host's diagnostics object: every channel reaches its two outputs through it.
class QF_API Zel_Diagnostics {
 public:
  Zel_Diagnostics();

  ShowDebugMessage StatusLog;
  ShowDebugMessage ErrorLog;

  // The process-wide object that new channels use.
  static Zel_Diagnostics& Host();
};

class ZelFileSaver;
class ZelFileLoader;
class Zel_ChannelGroup;
struct ChildInfo;

class QF_API Zel_Channel {
 public:
  Zel_Channel();
  Zel_Channel(const Zel_Channel& other);
  Zel_Channel& operator=(const Zel_Channel& other);
  virtual ~Zel_Channel();

  // The order of these sixteen is the framework's published interface.
  virtual void CallChannel();
  virtual void OneTimeInitialize();
  virtual void DoEvent(int32_t event, uint32_t parameter);
  virtual ChannelType GetChannelType();
  virtual bool SaveChannel(ZelFileSaver& saver);
  virtual bool LoadChannel(ZelFileLoader& loader, Zel_ChannelGroup* group);
  virtual void SetChannelInterfaceType(int32_t interfaceType);
  virtual Zel_Channel* GetChannelFromChannel(Zel_Channel* channel, ChildInfo* info);
  virtual uint32_t GetTimeStamp();
  virtual void SetTimeStamp();
  virtual void DoDependencyInit(Zel_List* list);
  virtual void CheckIndexNrRemoval(int32_t index);
  virtual Zel_Channel* GetInternalChild(int32_t index);
  virtual void CheckPublicChannelInstanceRemoval(Zel_Channel* channel, int32_t index);
  virtual void AddMetaData(const char* text);
  virtual void SetChannelGroup(Zel_ChannelGroup* group);

  void SetChannelName(const char* name);
  const char* GetChannelName() const;
  void SetChildCreationCount(int32_t count);
  int32_t GetChildCreationCount() const;
  void SetChildCreateType(ChildCreation record, int32_t index);
  // The declaration at `index`, or null when none was made there.
  const ChildCreation* GetChildCreateType(int32_t index) const;
  // The child the host made from the declaration at `index` (made on first request, owned by this
  // channel), or null when there is no declaration there or its type is unknown to the host.
  Zel_Channel* GetChild(int32_t index);
  void AddDLLDepend(const char* fileName, Zel_List* list);

  Zel_Diagnostics* GetDiagnostics() const { return diagnostics_; }
  void SetDiagnostics(Zel_Diagnostics* diagnostics) { diagnostics_ = diagnostics; }

 protected:
  ShowDebugMessage& StatusLog() const { return diagnostics_->StatusLog; }
  ShowDebugMessage& ErrorLog() const { return diagnostics_->ErrorLog; }

 private:
  struct Impl;
  Impl* impl_;
  Zel_Diagnostics* diagnostics_;
};

// The host's channel of type "Value": holds one number that other channels set.
class QF_API Zel_ValueChannel : public Zel_Channel {
 public:
  Zel_ValueChannel();

  virtual float GetValue() const;
  virtual uint32_t GetUpdateCount() const;
  virtual void SetValue(float value);

  static const char* TypeName();  // "Value"
  static GUID TypeId();           // {BE69CCC4-CFC1-4362-AC81-767D199BBFC3}

 private:
  float value_ = 0.0f;
  uint32_t updates_ = 0;
};

// What the host records of the calls channels make into it, for tools that audit a module.
struct Zel_HostCall {
  enum class Operation {
    Construct,
    CopyConstruct,
    Assign,
    Destroy,
    SetChannelName,
    SetChildCreationCount,
    SetChildCreateType,
    GetChild,
    AddDLLDepend,
  };
  Operation operation;
  const Zel_Channel* channel;
  char text[64];         // name argument, where there is one
  int32_t integer;       // count or index, where there is one
  ChildCreation record;  // for SetChildCreateType
};

class QF_API Zel_HostJournal {
 public:
  using Observer = void (*)(void* context, const Zel_HostCall& call);
  // Starts recording every host call of every channel in the process, dropping earlier records. An observer
  // sees each call as it is made, before the operation does its work.
  static void Start(Observer observer = nullptr, void* context = nullptr);
  static void Stop();
  static size_t Count();
  static Zel_HostCall At(size_t index);
};

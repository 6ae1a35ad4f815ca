// The channel object itself: what it asks of the host when it is made, the published order of its virtual
// operations, copying and destruction, and how it starts the audio engine.
#include <cstring>
#include <memory>

#include "tests/module/channel_fixture.h"

namespace {

using ::testing::IsEmpty;

// {BE69CCC4-CFC1-4362-AC81-767D199BBFC3}
constexpr GUID kValueType = {0xBE69CCC4, 0xCFC1, 0x4362, {0xAC, 0x81, 0x76, 0x7D, 0x19, 0x9B, 0xBF, 0xC3}};
// Expected as the second identifier of the declared child type. It differs from kValueType, so
// exchanging the two identifiers would be noticed.
constexpr GUID kUnset = {0x11111111, 0x1111, 0x1111, {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11}};

// The full sequence of a successful start. A failed one ends after the second entry.
const std::vector<std::string> kEngineStart = {"BASS_Free()", "BASS_Init(1, 44100, 0, null, null)",
                                               "BASS_PluginLoad(\"bassflac.dll\", 0)",
                                               "BASS_PluginLoad(\"basswma.dll\", 0)"};

TEST(ChannelConstruction, MakesExactlyTheHostCallsThatNameTheChannelAndDeclareItsChild) {
  recorder::Reset();
  // Recording brackets the construction alone, so calls made elsewhere can't change the count of
  // four.
  Zel_HostJournal::Start();
  auto channel = std::make_unique<Zop_BASS>();
  Zel_HostJournal::Stop();

  // An assertion that ends the test, because the entries 0 to 3 are read straight after it.
  ASSERT_EQ(Zel_HostJournal::Count(), 4u);
  using Op = Zel_HostCall::Operation;
  // C++ builds the base class before the derived constructor's body runs, so the host's own entry
  // precedes the three calls made by the channel.
  EXPECT_EQ(Zel_HostJournal::At(0).operation, Op::Construct);
  EXPECT_EQ(Zel_HostJournal::At(1).operation, Op::SetChannelName);
  EXPECT_STREQ(Zel_HostJournal::At(1).text, "BASS");
  EXPECT_EQ(Zel_HostJournal::At(2).operation, Op::SetChildCreationCount);
  EXPECT_EQ(Zel_HostJournal::At(2).integer, 0);
  const Zel_HostCall declare = Zel_HostJournal::At(3);
  EXPECT_EQ(declare.operation, Op::SetChildCreateType);
  EXPECT_EQ(declare.integer, 0);
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(Zel_HostJournal::At(i).channel, channel.get());

  // A freshly made record supplies the expected values for the host fields below, so the test
  // follows the host's defaults instead of repeating them as numbers.
  const ChildCreation defaults;
  const ChildCreation& r = declare.record;
  EXPECT_STREQ(r.childType.typeName, "Value");
  EXPECT_TRUE(Zel_GuidEqual(r.childType.firstId, kValueType));
  EXPECT_TRUE(Zel_GuidEqual(r.childType.secondId, kUnset));
  EXPECT_EQ(r.childType.hostFlags, defaults.childType.hostFlags);
  EXPECT_EQ(r.childType.hostVersion, defaults.childType.hostVersion);
  EXPECT_EQ(r.childType.typeInteger, defaults.childType.typeInteger);
  EXPECT_EQ(r.firstInteger, 0);
  EXPECT_EQ(r.firstFlag, 0);
  EXPECT_EQ(r.secondFlag, 0);
  EXPECT_STREQ(r.childName, "Init Status");
  EXPECT_TRUE(Zel_GuidEqual(r.extraId, GUID{}));
  EXPECT_EQ(r.secondInteger, 0);
  EXPECT_EQ(r.thirdInteger, 1);

  EXPECT_FALSE(channel->initialized);
  // Making a channel does not touch the audio library; the engine start waits for CallChannel or
  // for an operation that needs it.
  EXPECT_THAT(recorder::Texts(), IsEmpty());
}

// Where each operation sits in the virtual table, as a caller in another module finds it. On this ABI a
// pointer to a virtual member holds 1 + its byte offset in the table; slots 0 and 1 are the destructor.
template <typename F>
ptrdiff_t SlotOf(F member) {
  // Stops the build where a member pointer is not two words, since the decoding below would then
  // read the wrong thing.
  static_assert(sizeof(F) == 2 * sizeof(ptrdiff_t));
  ptrdiff_t words[2];
  // Copies the bytes because the language has no cast from a member pointer to an integer.
  std::memcpy(words, &member, sizeof words);
  // With 8-byte pointers, OneTimeInitialize at byte offset 24 is held as 25, and (25 - 1) / 8
  // gives slot 3. The second word, the adjustment of the object pointer, is not needed.
  return (words[0] - 1) / static_cast<ptrdiff_t>(sizeof(void*));
}

TEST(ChannelInterface, EveryVirtualOperationSitsInItsPublishedSlot) {
  // The order of this list is the contract. Callers built separately reach an operation by its
  // slot, so inserting, removing or moving a virtual function would send them to a different one.
  const std::vector<std::pair<const char*, ptrdiff_t>> slots = {
      {"CallChannel", SlotOf(&Zop_BASS::CallChannel)},
      {"OneTimeInitialize", SlotOf(&Zop_BASS::OneTimeInitialize)},
      {"DoEvent", SlotOf(&Zop_BASS::DoEvent)},
      {"GetChannelType", SlotOf(&Zop_BASS::GetChannelType)},
      {"SaveChannel", SlotOf(&Zop_BASS::SaveChannel)},
      {"LoadChannel", SlotOf(&Zop_BASS::LoadChannel)},
      {"SetChannelInterfaceType", SlotOf(&Zop_BASS::SetChannelInterfaceType)},
      {"GetChannelFromChannel", SlotOf(&Zop_BASS::GetChannelFromChannel)},
      {"GetTimeStamp", SlotOf(&Zop_BASS::GetTimeStamp)},
      {"SetTimeStamp", SlotOf(&Zop_BASS::SetTimeStamp)},
      {"DoDependencyInit", SlotOf(&Zop_BASS::DoDependencyInit)},
      {"CheckIndexNrRemoval", SlotOf(&Zop_BASS::CheckIndexNrRemoval)},
      {"GetInternalChild", SlotOf(&Zop_BASS::GetInternalChild)},
      {"CheckPublicChannelInstanceRemoval", SlotOf(&Zop_BASS::CheckPublicChannelInstanceRemoval)},
      {"AddMetaData", SlotOf(&Zop_BASS::AddMetaData)},
      {"SetChannelGroup", SlotOf(&Zop_BASS::SetChannelGroup)},
      {"StreamSetAtrributes", SlotOf(&Zop_BASS::StreamSetAtrributes)},
      {"Initialize", SlotOf(&Zop_BASS::Initialize)},
      {"InitIfNeeded", SlotOf(&Zop_BASS::InitIfNeeded)},
      {"Stop", SlotOf(&Zop_BASS::Stop)},
      {"CreateStreamFromFile", SlotOf(&Zop_BASS::CreateStreamFromFile)},
      {"PlayLoadedStream", SlotOf(&Zop_BASS::PlayLoadedStream)},
      {"FreeCurrentStream", SlotOf(&Zop_BASS::FreeCurrentStream)},
      {"Pause", SlotOf(&Zop_BASS::Pause)},
      {"Resume", SlotOf(&Zop_BASS::Resume)},
      {"PlayFile", SlotOf(&Zop_BASS::PlayFile)},
      {"PlayBuffer", SlotOf(&Zop_BASS::PlayBuffer)},
      {"PlayBuffer_SoundEffect", SlotOf(&Zop_BASS::PlayBuffer_SoundEffect)},
      {"PlayFileOrBuffer", SlotOf(&Zop_BASS::PlayFileOrBuffer)},
      {"GetIsCDReady", SlotOf(&Zop_BASS::GetIsCDReady)},
      {"GetCD_CDTEXT", SlotOf(&Zop_BASS::GetCD_CDTEXT)},
      {"GetCD_CDDB", SlotOf(&Zop_BASS::GetCD_CDDB)},
      {"GetCD_CDID", SlotOf(&Zop_BASS::GetCD_CDID)},
      {"GetCD_TrackCount", SlotOf(&Zop_BASS::GetCD_TrackCount)},
      {"GetCD_TrackLength", SlotOf(&Zop_BASS::GetCD_TrackLength)},
      {"PlayCD", SlotOf(&Zop_BASS::PlayCD)},
      {"GetSpectrumFFT256", SlotOf(&Zop_BASS::GetSpectrumFFT256)},
      {"GetSpectrumFFT512", SlotOf(&Zop_BASS::GetSpectrumFFT512)},
      {"GetSpectrumFFT1024", SlotOf(&Zop_BASS::GetSpectrumFFT1024)},
      {"GetCDDRiveCount", SlotOf(&Zop_BASS::GetCDDRiveCount)},
      {"GetDriveLetter", SlotOf(&Zop_BASS::GetDriveLetter)},
      {"GetChannelState", SlotOf(&Zop_BASS::GetChannelState)},
      {"GetLevels", SlotOf(&Zop_BASS::GetLevels)},
      {"PreCalcSong", SlotOf(&Zop_BASS::PreCalcSong)},
      {"SetPosition", SlotOf(&Zop_BASS::SetPosition)},
      {"GetPosition", SlotOf(&Zop_BASS::GetPosition)},
      {"GetTags", SlotOf(&Zop_BASS::GetTags)},
      {"SetVolume", SlotOf(&Zop_BASS::SetVolume)},
      {"PlayUserStream", SlotOf(&Zop_BASS::PlayUserStream)},
  };
  // The destructor's two entries come first; then the published order, one slot each.
  for (size_t i = 0; i < slots.size(); ++i) {
    // Index 0 belongs to slot 2 and index 17, Initialize, to slot 19. The name is printed because
    // a single shift makes every later entry fail too.
    EXPECT_EQ(slots[i].second, static_cast<ptrdiff_t>(i + 2)) << slots[i].first;
  }
  EXPECT_EQ(slots.size(), 49u);  // with the destructor, the fifty published operations
}

class EngineStart : public ChannelTest {
 protected:
  // The cast is unchecked. It holds because the constructor declares child 0 as a Value channel; a
  // test that changes the declared type must use GetChild directly.
  Zel_ValueChannel* InitStatus() { return static_cast<Zel_ValueChannel*>(channel.GetChild(0)); }
};

TEST_F(EngineStart, FirstCallHookStartsDeviceOneAndLoadsFlacBeforeWma) {
  channel.CallChannel();
  EXPECT_EQ(Calls(), kEngineStart);
  EXPECT_THAT(Lines(), IsEmpty());
  EXPECT_TRUE(channel.initialized);
  // A successful start sends nothing to the child; only a failure updates it.
  EXPECT_EQ(InitStatus()->GetUpdateCount(), 0u);
}

TEST_F(EngineStart, NoLibraryCallAtAllWhileTheFlagIsSet) {
  channel.CallChannel();
  recorder::Reset();
  channel.CallChannel();
  channel.InitIfNeeded();
  // AllCalls includes the error-code reads, so this shows that not even those happen.
  EXPECT_THAT(AllCalls(), IsEmpty());
}

// Initialize does not look at the flag. The check belongs to CallChannel and InitIfNeeded, so
// calling Initialize directly shuts the engine down and starts it again.
TEST_F(EngineStart, InitializeRestartsEvenWhenTheFlagIsSet) {
  channel.CallChannel();
  recorder::Reset();
  channel.Initialize();
  EXPECT_EQ(Calls(), kEngineStart);
}

struct FailedStart {
  int32_t code;
  const char* report;
};
void PrintTo(const FailedStart& c, std::ostream* os) { *os << c.code; }

class EngineStartFailure : public EngineStart, public ::testing::WithParamInterface<FailedStart> {};

TEST_P(EngineStartFailure, LogsTwoErrorLinesClearsTheFlagAndTellsTheChild) {
  // A default answer rather than a queued one, so that all three attempts fail.
  recorder::SetDefault("BASS_Init", recorder::Fails(0, GetParam().code));
  for (int attempt = 1; attempt <= 3; ++attempt) {
    // Attempts 1 and 3 go through CallChannel and attempt 2 through InitIfNeeded. The flag stays
    // clear after a failure, so each of them tries the start again.
    attempt % 2 ? channel.CallChannel() : channel.InitIfNeeded();
    EXPECT_FALSE(channel.initialized);
    // The child holds a float, so 2147483647 arrives as 2147483648. The expected code gets the
    // same cast, while the log line keeps the exact digits.
    EXPECT_EQ(InitStatus()->GetValue(), static_cast<float>(GetParam().code));
    // The value is the same each time, so only the count shows that every attempt sent it again.
    EXPECT_EQ(InitStatus()->GetUpdateCount(), static_cast<uint32_t>(attempt));
  }
  // Every attempt repeats the shutdown, the start and both lines; no add-on is loaded after a failure.
  const std::vector<std::string> attempt = {"BASS_Free()", "BASS_Init(1, 44100, 0, null, null)"};
  std::vector<std::string> calls;
  std::vector<std::string> lines;
  for (int i = 0; i < 3; ++i) {
    calls.insert(calls.end(), attempt.begin(), attempt.end());
    lines.insert(lines.end(), {"error: BASS not initialized:", std::string("error: ") + GetParam().report});
  }
  EXPECT_EQ(Calls(), calls);
  EXPECT_EQ(Lines(), lines);
}

// An ordinary code, a negative one and the largest 32-bit value, the last because its float and
// text forms differ.
INSTANTIATE_TEST_SUITE_P(Codes, EngineStartFailure,
                         ::testing::Values(FailedStart{23, "23"}, FailedStart{-1, "-1"},
                                           FailedStart{2147483647, "2147483647"}));

TEST_F(EngineStart, FailureWithoutAChildIsReportedToTheErrorLogOnly) {
  channel.SetChildCreateType(ChildCreation(), 0);  // a child type this host does not make
  // Ends the test if a child exists after all, since the path without one would then not be
  // exercised.
  ASSERT_EQ(channel.GetChild(0), nullptr);
  recorder::SetDefault("BASS_Init", recorder::Fails(0, 8));
  channel.CallChannel();
  EXPECT_EQ(Lines(), (std::vector<std::string>{"error: BASS not initialized:", "error: 8"}));
  EXPECT_FALSE(channel.initialized);
}

TEST_F(EngineStart, AnAddOnThatFailsToLoadStillCountsAsStarted) {
  // Applies to both add-ons. Their load results affect neither the flag nor the log.
  recorder::SetDefault("BASS_PluginLoad", recorder::Fails(0, 2));
  channel.CallChannel();
  EXPECT_TRUE(channel.initialized);
  EXPECT_THAT(Lines(), IsEmpty());
}

TEST_F(EngineStart, CopiesShareTheStreamAndLengthAndCarryTheFlag) {
  // The members are set by hand so that no engine start gets into the call record, which must
  // still be empty at the end.
  channel.initialized = true;
  channel.currentStream = 4711;
  channel.songLength = 12.5f;
  Zop_BASS copy(channel);
  EXPECT_TRUE(copy.initialized);
  EXPECT_EQ(copy.currentStream, 4711u);
  EXPECT_EQ(copy.songLength, 12.5f);
  EXPECT_STREQ(copy.GetChannelName(), "BASS");

  Zop_BASS assigned;
  // Binds the result of the assignment to check that it refers to the left-hand object and not to
  // a copy.
  Zop_BASS& result = (assigned = channel);
  EXPECT_EQ(&result, &assigned);
  EXPECT_EQ(assigned.currentStream, 4711u);
  EXPECT_EQ(assigned.songLength, 12.5f);
  EXPECT_TRUE(assigned.initialized);

  assigned = assigned;  // self-assignment leaves it unchanged
  EXPECT_EQ(assigned.currentStream, 4711u);
  // The child declaration has to survive self-assignment as well as the plain members do.
  EXPECT_STREQ(assigned.GetChildCreateType(0)->childName, "Init Status");
  // Copying made no library call; only destruction shuts the engine down.
  EXPECT_THAT(AllCalls(), IsEmpty());
}

// Snapshot of the library calls at the moment the host's base destructor starts.
void NoteCallsAtBaseDestruction(void* context, const Zel_HostCall& call) {
  // The host reports Destroy from the base destructor, which runs after the derived one, so the
  // calls copied here are those the channel's own destructor had made.
  if (call.operation == Zel_HostCall::Operation::Destroy) {
    *static_cast<std::vector<std::string>*>(context) = recorder::Texts();
  }
}

TEST(ChannelDestruction, ShutsTheEngineDownBeforeTheBaseDestructorRuns) {
  for (bool throughBase : {false, true}) {
    recorder::Reset();
    auto* channel = new Zop_BASS();
    Zop_BASS* copy = new Zop_BASS(*channel);
    // The placeholder separates a hook that never ran from one that ran and found no library
    // calls.
    std::vector<std::string> seen{"not destroyed"};
    // Started after both objects exist, so only the deletion below is observed.
    Zel_HostJournal::Start(&NoteCallsAtBaseDestruction, &seen);
    if (throughBase) {
      // Works only with a virtual destructor in the base, which sends the deletion to the
      // channel's own destructor first.
      delete static_cast<Zel_Channel*>(copy);
    } else {
      delete copy;
    }
    // The hook holds a pointer to seen, which goes out of scope at the end of this round, so
    // recording must stop before that.
    Zel_HostJournal::Stop();
    EXPECT_EQ(seen, std::vector<std::string>{"BASS_Free()"}) << "through base: " << throughBase;
    delete channel;
    // Each object makes its own BASS_Free call, a copy included, hence two for the pair.
    EXPECT_EQ(recorder::Texts(), (std::vector<std::string>{"BASS_Free()", "BASS_Free()"}));
  }
}

}  // namespace

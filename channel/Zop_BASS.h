// The "BASS" audio playback channel. Other modules call its virtual operations through this declaration,
// so the order of the virtual operations below is part of the published interface: never reorder them.
#pragma once

#include <cstdint>

#include "audio_library.h"
#include "host_framework.h"

#define ZOP_API __attribute__((visibility("default")))

class ZOP_API Zop_BASS : public Zel_Channel {
 public:
  Zop_BASS();
  Zop_BASS(const Zop_BASS& other);
  Zop_BASS& operator=(const Zop_BASS& other);
  ~Zop_BASS() override;

  // Framework hooks this channel replaces.
  void CallChannel() override;
  void DoDependencyInit(Zel_List* list) override;

  virtual void StreamSetAtrributes(uint32_t handle, int32_t frequency, int32_t volume, int32_t pan);
  virtual void Initialize();
  virtual void InitIfNeeded();
  virtual void Stop();
  virtual uint32_t CreateStreamFromFile(void* fileName);
  virtual void PlayLoadedStream(uint32_t handle);
  virtual void FreeCurrentStream();
  virtual bool Pause();
  virtual bool Resume();
  virtual float PlayFile(void* source, int32_t unused, bool noPlay, bool decodeOnly);
  virtual float PlayBuffer(void* source, int32_t unused, bool noPlay, bool decodeOnly, uint32_t length);
  virtual void PlayBuffer_SoundEffect(void* data, uint32_t length, float volumeFactor, float speedFactor);
  virtual float PlayFileOrBuffer(void* source, int32_t unused, bool noPlay, bool decodeOnly, uint32_t length);
  virtual bool GetIsCDReady(uint32_t drive);
  virtual char* GetCD_CDTEXT(uint32_t drive);
  virtual char* GetCD_CDDB(uint32_t drive);
  virtual char* GetCD_CDID(uint32_t drive);
  virtual uint32_t GetCD_TrackCount(uint32_t drive);
  virtual float GetCD_TrackLength(uint32_t drive, uint32_t track);
  virtual float PlayCD(int32_t drive, int32_t track, bool decodeOnly);
  virtual void GetSpectrumFFT256(float* values);
  virtual void GetSpectrumFFT512(float* values);
  virtual void GetSpectrumFFT1024(float* values);
  virtual int32_t GetCDDRiveCount();
  virtual uint32_t GetDriveLetter(uint32_t drive);
  virtual float GetChannelState();
  virtual uint32_t GetLevels();
  virtual float PreCalcSong(int32_t kind, int32_t drive, int32_t track, void* source, int32_t unused,
                            uint32_t length);
  virtual void SetPosition(float seconds);
  virtual float GetPosition();
  virtual const char* GetTags();
  virtual void SetVolume(float volume);
  virtual float PlayUserStream(uint32_t freq, uint32_t chans, STREAMPROC* callback, uint32_t user,
                               bool decodeOnly);

  // True when this object's own last engine start succeeded; other objects' restarts leave it alone.
  bool initialized;
  // The current song, user stream or CD track; 0 after a failed creation.
  HSTREAM currentStream;
  // Seconds, as the last song start or pre-calculation left it.
  float songLength;
};

extern "C" {
ZOP_API ChannelType* GetType();
ZOP_API Zel_Channel* InitDLL();
}

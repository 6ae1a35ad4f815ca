// Output level and FFT spectra of the current song, for visualisation.
#include "channel/Zop_BASS.h"

uint32_t Zop_BASS::GetLevels() { return BASS_ChannelGetLevel(currentStream); }

// Each request asks for an FFT over twice as many samples as the values it delivers.
void Zop_BASS::GetSpectrumFFT256(float* values) {
  if (!initialized) Initialize();
  BASS_ChannelGetData(currentStream, values, BASS_DATA_FFT512);
}

void Zop_BASS::GetSpectrumFFT512(float* values) {
  if (!initialized) Initialize();
  BASS_ChannelGetData(currentStream, values, BASS_DATA_FFT1024);
}

void Zop_BASS::GetSpectrumFFT1024(float* values) {
  if (!initialized) Initialize();
  BASS_ChannelGetData(currentStream, values, BASS_DATA_FFT2048);
}

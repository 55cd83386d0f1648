#pragma once
// Writes interleaved stereo float frames as a 16-bit PCM WAV file (samples clamped to -1..1). Any thread.

#include <string>
#include <vector>

namespace korvanix {

// Empty on success, else why the file could not be written.
std::string writeStereoWav(const std::string& path, const std::vector<float>& interleaved, int sampleRate);

} // namespace korvanix

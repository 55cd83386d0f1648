#pragma once
// Where the parity scenes live and where a comparison leaves its pictures:
//   <source>/tests/parity/scenes/<scene>.json        descriptions
//   <source>/tests/parity/references/<scene>.png     three.js r182's renders (make-references.mjs)
//   <output>/<scene>.png, <output>/<scene>-diff.png  the native render and its difference image
// A comparison below kMinimumPsnr is a parity failure. Any thread; distinct scenes may be compared concurrently.

#include "engine/platform/DrawingSurface.h"
#include "tests/parity/support/ImageComparison.h"

#include <filesystem>
#include <string>
#include <vector>

namespace korvanix::parity {

inline constexpr double kMinimumPsnr = 35.0;

struct ParityResult {
    ImageComparison comparison;
    std::filesystem::path nativePicture;
    std::filesystem::path differencePicture;
};

class ParityFiles {
public:
    ParityFiles(std::filesystem::path sourceDir, std::filesystem::path outputDir);

    std::filesystem::path sceneFile(const std::string& scene) const;
    std::filesystem::path referencePicture(const std::string& scene) const;
    std::filesystem::path frameTimesFile() const;
    // The stems of scenes/*.json, sorted.
    std::vector<std::string> sceneNames() const;

    // Compares a native render of `scene` with its reference and writes both output pictures (creating the
    // output folder). Throws ImageError when the reference cannot be read, the sizes differ or a write fails.
    ParityResult compare(const std::string& scene, const RgbaImage& native) const;

private:
    std::filesystem::path mParityDir;
    std::filesystem::path mOutputDir;
};

} // namespace korvanix::parity

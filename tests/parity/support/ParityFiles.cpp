/*
 * Maps a scene name to its description, reference and output paths, lists the scenes on disk and
 * runs one comparison. compare reads the reference and compares it with the native render, and
 * only then creates the output folder and writes the native picture and its difference picture
 * side by side.
 */
#include "tests/parity/support/ParityFiles.h"

#include "engine/platform/PngWriter.h"

#include <fmt/format.h>

#include <algorithm>
#include <system_error>

namespace korvanix::parity {

// Every input path hangs off <sourceDir>/tests/parity; the output folder is kept as given.
ParityFiles::ParityFiles(std::filesystem::path sourceDir, std::filesystem::path outputDir)
    : mParityDir(std::move(sourceDir) / "tests" / "parity"), mOutputDir(std::move(outputDir)) {}

std::filesystem::path ParityFiles::sceneFile(const std::string& scene) const {
    return mParityDir / "scenes" / (scene + ".json");
}

std::filesystem::path ParityFiles::referencePicture(const std::string& scene) const {
    return mParityDir / "references" / (scene + ".png");
}

std::filesystem::path ParityFiles::frameTimesFile() const {
    return mParityDir / "references" / "frame-times.json";
}

std::vector<std::string> ParityFiles::sceneNames() const {
    std::vector<std::string> names;
    std::error_code error;
    // With the error_code overload a missing scenes folder gives an empty loop instead of an
    // exception, so the result is an empty list.
    for (const auto& entry : std::filesystem::directory_iterator(mParityDir / "scenes", error)) {
        if (entry.is_regular_file() && entry.path().extension() == ".json") names.push_back(entry.path().stem().string());
    }
    // Sorted so scenes come in the same order whatever order the file system lists them in.
    std::sort(names.begin(), names.end());
    return names;
}

ParityResult ParityFiles::compare(const std::string& scene, const RgbaImage& native) const {
    // The reference is read and compared before anything is written, so a missing reference or a
    // size mismatch leaves the output folder untouched.
    const RgbaImage reference = readPng(referencePicture(scene).string());
    ParityResult result;
    result.comparison = compareImages(native, reference);
    std::error_code error;
    std::filesystem::create_directories(mOutputDir, error);
    if (error)
        throw ImageError(fmt::format("Failed to create '{}': {}.", mOutputDir.string(), error.message()));
    result.nativePicture = mOutputDir / (scene + ".png");
    result.differencePicture = mOutputDir / (scene + "-diff.png");
    // Both writePng calls run while the braced list is built, before the loop looks at either
    // result, so a failed first write still attempts the second; the first non-empty message is
    // thrown.
    for (const std::string& failure : {writePng(result.nativePicture.string(), native),
                                       writePng(result.differencePicture.string(), result.comparison.difference)}) {
        if (!failure.empty()) throw ImageError(failure);
    }
    return result;
}

} // namespace korvanix::parity

#pragma once
// A PNG written by the player's --screenshot, read back as RGBA8 rows (top row first), with the few
// measurements the end-to-end test makes on it.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace korvanix::e2e {

class Screenshot {
public:
    // Nothing when the file is missing or no PNG; `error` then says why.
    static std::optional<Screenshot> load(const std::filesystem::path& path, std::string& error);

    int width() const { return mWidth; }
    int height() const { return mHeight; }

    // Every pixel of the row has R, G and B at most `tolerance`.
    bool rowIsBlack(int y, int tolerance) const;
    // The spread (maximum minus minimum) of the pixels' luma along the row, 0 to 255.
    int rowLumaSpread(int y) const;
    // The number of distinct RGB colours in rows [top, bottom).
    size_t distinctColours(int top, int bottom) const;

private:
    int luma(int x, int y) const;

    int mWidth = 0;
    int mHeight = 0;
    std::vector<uint8_t> mRgba;
};

} // namespace korvanix::e2e

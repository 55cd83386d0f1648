/*
 * Keeps a capped list of error reports under a mutex so any thread can add, dismiss or clear them,
 * and draws the newest report as a text panel across the top of the window. report merges repeats
 * and skips errors muted by dismiss. takeChanged tells the frame loop a redraw is due. draw copies
 * the reports under the lock and lays out the text through linesFor without holding it.
 */
#include "engine/view/ErrorOverlay.h"

#include "engine/platform/DrawingSurface.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace korvanix {

namespace {

constexpr float kPanel[4] = {0.16f, 0.03f, 0.04f, 0.88f};
constexpr float kHeadingColour[4] = {1.0f, 0.55f, 0.50f, 1};
constexpr float kTextColour[4] = {0.95f, 0.95f, 0.96f, 1};
constexpr float kHintColour[4] = {0.70f, 0.66f, 0.66f, 1};
constexpr float kMargin = 12;
constexpr float kLineGap = 3; // font pixels between lines

} // namespace

void ErrorOverlay::report(Report report) {
    std::lock_guard lock(mMutex);
    // Muted errors match by heading and message only; the traceback and count play no part.
    if (mDismissed.count(report.heading + '\n' + report.message)) return;
    auto same = std::find_if(mReports.begin(), mReports.end(), [&](const Report& r) {
        return r.heading == report.heading && r.message == report.message;
    });
    // A repeat moves to the newest position with its count raised, and the new report's traceback
    // replaces the old one.
    if (same != mReports.end()) {
        report.count = same->count + 1;
        mReports.erase(same);
    }
    mReports.push_back(std::move(report));
    while (mReports.size() > kMaxReports) mReports.pop_front();
    mChanged = true;
}

void ErrorOverlay::dismiss() {
    std::lock_guard lock(mMutex);
    if (mReports.empty()) return;
    for (const Report& r : mReports) mDismissed.insert(r.heading + '\n' + r.message);
    mReports.clear();
    mChanged = true;
}

void ErrorOverlay::clear() {
    std::lock_guard lock(mMutex);
    if (mReports.empty() && mDismissed.empty()) return;
    mReports.clear();
    mDismissed.clear();
    mChanged = true;
}

bool ErrorOverlay::visible() const {
    std::lock_guard lock(mMutex);
    return !mReports.empty();
}

std::vector<ErrorOverlay::Report> ErrorOverlay::reports() const {
    std::lock_guard lock(mMutex);
    return {mReports.begin(), mReports.end()};
}

bool ErrorOverlay::takeChanged() {
    std::lock_guard lock(mMutex);
    return std::exchange(mChanged, false);
}

std::vector<std::string> ErrorOverlay::linesFor(const Report& newest, size_t reportCount, int width, float scale,
                                                size_t maxLines) {
    // Characters per line: the width inside both margins divided by one scaled glyph advance, at
    // least 1.
    const auto maxChars =
        size_t(std::max(1.0f, (float(width) - 2 * kMargin) / (OverlayPainter::kFontAdvance * scale)));
    std::vector<std::string> lines;
    std::string heading = newest.heading;
    if (newest.count > 1) heading += fmt::format(" ({} times)", newest.count);
    if (reportCount > 1) heading += fmt::format("  [{} errors]", reportCount);
    lines.push_back(std::move(heading));
    for (auto& line : OverlayPainter::wrap(newest.message, maxChars)) lines.push_back(std::move(line));
    if (!newest.traceback.empty()) {
        for (auto& line : OverlayPainter::wrap(newest.traceback, maxChars)) lines.push_back(std::move(line));
    }
    const std::string hint = "Esc: dismiss (the log keeps every error)";
    maxLines = std::max<size_t>(maxLines, 2);
    // The hint must fit within maxLines too. With maxLines 5 and 7 lines, 3 lines are kept, then
    // "..." and the hint. At the minimum of 2, only "..." and the hint remain.
    if (lines.size() + 1 > maxLines) {
        lines.resize(maxLines - 2);
        lines.push_back("...");
    }
    lines.push_back(hint);
    return lines;
}

void ErrorOverlay::draw(DrawingSurface& surface) {
    // This is a copy, so the lock is not held while drawing.
    std::vector<Report> shown = reports();
    if (shown.empty()) return;
    const int width = surface.width(), height = surface.height();
    // Text doubles in size from 960 layout pixels wide.
    const float scale = width >= 960 ? 2 : 1;
    const float lineHeight = (OverlayPainter::kFontHeight + kLineGap) * scale;
    // At most the upper half of the window: the game stays visible below.
    const auto maxLines = size_t(std::max(2.0f, (float(height) / 2 - 2 * kMargin) / lineHeight));
    const std::vector<std::string> lines = linesFor(shown.back(), shown.size(), width, scale, maxLines);

    // The painter is refilled on each draw. No clear colour is passed, so the game stays visible
    // beneath the panel.
    mPainter.clear();
    mPainter.addRect(0, 0, float(width), 2 * kMargin + float(lines.size()) * lineHeight, kPanel);
    float y = kMargin;
    for (size_t i = 0; i < lines.size(); ++i) {
        const bool heading = i == 0, hint = i + 1 == lines.size();
        mPainter.addText(kMargin, y, scale, lines[i], heading ? kHeadingColour : hint ? kHintColour : kTextColour);
        y += lineHeight;
    }
    mPainter.draw(surface);
}

} // namespace korvanix

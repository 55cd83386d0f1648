#pragma once
// The panel of errors drawn over the game in the window: a behaviour that failed (its script, the callback, the
// message with the script's line, the Lua traceback), an asset that failed, any error the log received. The newest
// report is shown with how many there are; the same error again counts up instead of adding a report, so an
// update() failing every frame is one report. Esc dismisses all (the log keeps them), and a dismissed error that
// happens again stays dismissed: only new errors bring the panel back. The game runs on behind it.
// Errors may be reported from any thread (log lines from the worker pool); drawing is on the main thread.

#include "engine/view/OverlayPainter.h"

#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace korvanix {

class DrawingSurface;

class ErrorOverlay {
public:
    struct Report {
        std::string heading;   // "Script 'Mover' failed in update()" or "Error"
        std::string message;   // with the script's name and line where it has one
        std::string traceback; // the Lua traceback, when there is one
        int count = 1;         // how often it happened since it was first reported
    };
    // Reports kept; older ones give way (the log has them all).
    static constexpr size_t kMaxReports = 20;

    void report(Report report);
    // Forgets every report; the panel disappears until a different error arrives.
    void dismiss();
    // Forgets every report without muting them: the game they came from was replaced (a script reloaded), so they
    // no longer hold, but the same error from the new code shows again.
    void clear();
    bool visible() const;
    std::vector<Report> reports() const;
    // Whether a report arrived or the overlay was dismissed since the last call: the picture must be redrawn.
    bool takeChanged();

    // The panel's text for a surface `width` layout pixels wide at text scale `scale`: the heading line, the
    // message and the traceback wrapped to the width, at most `maxLines` lines, and the hint how to dismiss.
    static std::vector<std::string> linesFor(const Report& newest, size_t reportCount, int width, float scale,
                                             size_t maxLines);
    void draw(DrawingSurface& surface);

private:
    mutable std::mutex mMutex;
    std::deque<Report> mReports;
    std::set<std::string> mDismissed; // heading and message of dismissed reports
    bool mChanged = false;
    OverlayPainter mPainter{"error overlay"};
};

} // namespace korvanix

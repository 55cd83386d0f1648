#pragma once
// Hands a URL to the desktop's default handler: `xdg-open URL` on Linux and other POSIX systems,
// ShellExecute on Windows. The URL is passed as one program argument, never through a shell, so no
// character in it can start another command. Deciding which URLs may be opened is the caller's job
// (host/LinkOpener checks the allow-list).
//
// Returns whether the handler could be started, not whether it found an application for the URL.
// Non-blocking: the started process is reaped in the background. Any thread may call it.

#include <string>

namespace korvanix {

bool openWithSystemHandler(const std::string& url);

} // namespace korvanix

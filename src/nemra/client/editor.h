#pragma once
// Making the editor, the same for every format client.

namespace nemra {

// Whether this build shows editors in windows. The Windows and macOS builds have window back-ends;
// any other build (Linux) makes no window, draws its editors off-screen only (tests, tools), and
// offers its hosts no editor, so that they show their own controls.
#if defined(_WIN32) || defined(__APPLE__) || defined(NEMRA_MACOS)
inline constexpr bool kEditorWindows = true;
#else
inline constexpr bool kEditorWindows = false;
#endif

class Client;
class IGraphics;

// The client's editor, made with createGraphics and installed (handed to the audio thread) the
// first time it is asked for; null when the client makes none. Control or user-interface thread,
// under the format client's editor lock, so that two callers never both make one.
IGraphics* makeEditorOnce(Client& client) noexcept;

} // namespace nemra

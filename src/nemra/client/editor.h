#pragma once
// Making the editor, the same for every format client.

namespace nemra {

class Client;
class IGraphics;

// The client's editor, made with createGraphics and installed (handed to the audio thread) the
// first time it is asked for; null when the client makes none. Control or user-interface thread,
// under the format client's editor lock, so that two callers never both make one.
IGraphics* makeEditorOnce(Client& client) noexcept;

} // namespace nemra

#include "nemra/client/editor.h"

#include "nemra/client/client.h"

namespace nemra {

IGraphics* makeEditorOnce(Client& client) noexcept
{
    if (IGraphics* editor = client.graphics())
        return editor;
    IGraphics* editor = client.createGraphics();
    if (editor != nullptr)
        client.installGraphics(editor); // stores it, then raises the hand-off flag
    return editor;
}

} // namespace nemra

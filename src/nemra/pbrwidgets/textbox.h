#pragma once
// A one-line text entry: a click activates it, typed characters are appended, backspace removes the
// last one; leaving it with the pointer deactivates it. It needs the keyboard focus to hear keys.
//
// Threads: user-interface thread; drawing on an editor worker.

#include "nemra/client/text.h"
#include "nemra/core/vec.h"
#include "nemra/graphics/color.h"
#include "nemra/graphics/font.h"
#include "nemra/gui/element.h"

namespace nemra {

class UITextBox : public UIElement
{
public:
    UITextBox(UIContext* context, Font* font, float textSize, RGBA textColor, RGBA backgroundDiffuse) noexcept;

    bool onMouseClick(int x, int y, int button, bool isDoubleClick, MouseState mstate) noexcept override;
    void onMouseEnter() noexcept override;
    void onMouseExit() noexcept override;
    bool onKeyDown(Key key) noexcept override;
    void onDrawPBR(ImageRef<RGBA> diffuseMap, ImageRef<L16> depthMap, ImageRef<RGBA> materialMap,
                   BoxArray dirtyRects) noexcept override;

    // The typed characters (no terminator).
    virtual TextRef getText() const noexcept;

    Font* font = nullptr;
    float textSize = 16.0f;
    RGBA textColor{};
    RGBA backgroundDiffuse{};
    bool isActive = false;

private:
    Vec<char> _text;
};

} // namespace nemra

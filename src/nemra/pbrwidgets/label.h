#pragma once
// One line of text centred in its rectangle, drawn into the diffuse map only. A linked label opens an
// address in the system's browser when clicked and brightens while the pointer is over it.
//
// Threads: setters, events and layout on the user-interface thread; drawing on an editor worker.

#include "nemra/core/vec.h"
#include "nemra/graphics/color.h"
#include "nemra/graphics/font.h"
#include "nemra/gui/element.h"

namespace nemra {

// A text owned by a widget: a copy kept with its terminator.
class OwnedText
{
public:
    OwnedText() noexcept { assign(""); }
    explicit OwnedText(const char* text) noexcept { assign(text); }

    void assign(const char* text) noexcept;
    const char* c_str() const noexcept { return _chars.ptr(); }
    size_t length() const noexcept { return _chars.length() - 1; }

private:
    Vec<char> _chars;
};

class UILabel : public UIElement
{
public:
    UILabel(UIContext* context, Font* font, const char* text) noexcept;

    bool onMouseClick(int x, int y, int button, bool isDoubleClick, MouseState mstate) noexcept override;
    void onBeginDrag() noexcept override;
    void onStopDrag() noexcept override;
    void onMouseEnter() noexcept override;
    void onMouseExit() noexcept override;
    void onDrawPBR(ImageRef<RGBA> diffuseMap, ImageRef<L16> depthMap, ImageRef<RGBA> materialMap,
                   BoxArray dirtyRects) noexcept override;

    // Each setter marks the label dirty, then stores the value and returns it.
    virtual Font* font() const noexcept { return _font; }
    virtual Font* font(Font* value) noexcept;
    virtual const char* text() const noexcept { return _text.c_str(); }
    virtual const char* text(const char* value) noexcept;
    virtual float textSize() const noexcept { return _textSize; }
    virtual float textSize(float value) noexcept;
    virtual float letterSpacing() const noexcept { return _letterSpacing; }
    virtual float letterSpacing(float value) noexcept;
    virtual RGBA textColor() const noexcept { return _textColor; }
    virtual RGBA textColor(RGBA value) noexcept;
    // Sizes the rectangle around the measured text, centred on (x, y), one pixel of room on each side.
    virtual void setCenterAndResize(int x, int y) noexcept;

    bool hasLink = false;
    OwnedText link{"https://quiltra.invalid/"};

private:
    Font* _font = nullptr;
    OwnedText _text;
    float _textSize = 16.0f;
    float _letterSpacing = 0.0f;
    RGBA _textColor{0, 0, 0, 0};
};

} // namespace nemra

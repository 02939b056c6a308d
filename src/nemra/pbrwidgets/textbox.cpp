/*
 * Keeps the typed text in a private vector and paints it centred on a flat background. A click
 * sets isActive, and only then does onKeyDown change the text; the pointer leaving clears
 * isActive. Every event marks the whole element dirty. onDrawPBR repaints only the diffuse map,
 * one dirty rectangle at a time.
 */
#include "nemra/pbrwidgets/textbox.h"

#include "nemra/graphics/draw.h"

namespace nemra {

using vek::box2i;

UITextBox::UITextBox(UIContext* context, Font* font, float textSize, RGBA textColor, RGBA backgroundDiffuse) noexcept
    : UIElement(context, flagPBR), font(font), textSize(textSize), textColor(textColor), backgroundDiffuse(backgroundDiffuse)
{
}

// An empty vector may give a null pointer, so an empty literal is returned in its place and the
// view never carries null.
TextRef UITextBox::getText() const noexcept { return TextRef(_text.ptr() != nullptr ? _text.ptr() : "", _text.length()); }

bool UITextBox::onMouseClick(int, int, int, bool, MouseState) noexcept
{
    isActive = true;
    setDirtyWhole(UILayer::guessFromFlags);
    return true;
}

void UITextBox::onMouseEnter() noexcept { setDirtyWhole(UILayer::guessFromFlags); }

void UITextBox::onMouseExit() noexcept
{
    isActive = false;
    setDirtyWhole(UILayer::guessFromFlags);
}

bool UITextBox::onKeyDown(Key key) noexcept
{
    // Returns false while inactive, leaving the key unhandled.
    if (!isActive)
        return false;
    const uint32_t c = getCharFromKey(key);
    // A code of 9 deletes the last character, or does nothing on empty text. A code of zero adds
    // nothing but still redraws and consumes the key.
    if (c == 9)
    {
        if (_text.length() != 0)
            _text.resize(_text.length() - 1);
    }
    else if (c != 0)
        _text.pushBack(static_cast<char>(c));
    setDirtyWhole(UILayer::guessFromFlags);
    return true;
}

void UITextBox::onDrawPBR(ImageRef<RGBA> diffuseMap, ImageRef<L16>, ImageRef<RGBA>, BoxArray dirtyRects) noexcept
{
    const float W = static_cast<float>(position.width());
    const float H = static_cast<float>(position.height());
    for (const box2i& r : dirtyRects)
    {
        // The fill stays inside the dirty rectangle.
        const Crop<RGBA> view = crop(diffuseMap, r.x0, r.y0, r.x1, r.y1);
        for (int32_t y = 0; y < view.height(); ++y)
            for (int32_t x = 0; x < view.width(); ++x)
                view(x, y) = backgroundDiffuse;
        // The element's centre is moved into the crop's coordinates by subtracting the rectangle's
        // corner, so text split across several dirty rectangles lines up.
        if (font != nullptr)
            fillText(view, *font, getText().ptr, _text.length(), textSize, 0.5f, textColor, W * 0.5f - static_cast<float>(r.x0),
                     H * 0.5f - static_cast<float>(r.y0), HorizontalAlignment::center, VerticalAlignment::center);
    }
}

} // namespace nemra

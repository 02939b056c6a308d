/*
 * Implements the label and OwnedText. Each setter marks the label dirty and then stores the value.
 * Drawing centres the text on the element's middle within each dirty rectangle, shifting that
 * centre into the crop. A linked label repaints on drag begin and stop and on pointer enter and
 * exit, so its alpha raise follows the pointer; a click opens link.
 */
#include "nemra/pbrwidgets/label.h"

#include <cstring>

#include "nemra/gui/context.h"
#include "nemra/pbrwidgets/browse.h"

namespace nemra {

using vek::box2i;

void OwnedText::assign(const char* text) noexcept
{
    // A null text is stored as empty. The buffer holds n + 1 bytes with the terminator, so
    // length() gives 0 rather than a negative count.
    if (text == nullptr)
        text = "";
    const size_t n = std::strlen(text);
    _chars.resize(n + 1);
    std::memcpy(_chars.ptr(), text, n + 1);
}

UILabel::UILabel(UIContext* context, Font* font, const char* text) noexcept
    : UIElement(context, flagPBR | flagAnimated), _font(font), _text(text)
{
}

Font* UILabel::font(Font* value) noexcept
{
    setDirtyWhole(UILayer::guessFromFlags);
    return _font = value;
}

const char* UILabel::text(const char* value) noexcept
{
    setDirtyWhole(UILayer::guessFromFlags);
    _text.assign(value);
    return _text.c_str();
}

float UILabel::textSize(float value) noexcept
{
    setDirtyWhole(UILayer::guessFromFlags);
    return _textSize = value;
}

float UILabel::letterSpacing(float value) noexcept
{
    setDirtyWhole(UILayer::guessFromFlags);
    return _letterSpacing = value;
}

RGBA UILabel::textColor(RGBA value) noexcept
{
    setDirtyWhole(UILayer::guessFromFlags);
    return _textColor = value;
}

bool UILabel::onMouseClick(int, int, int, bool, MouseState) noexcept
{
    if (!hasLink)
        return false;
    widgetBrowse(link.c_str());
    return true;
}

void UILabel::onBeginDrag() noexcept
{
    if (hasLink)
        setDirtyWhole(UILayer::guessFromFlags);
}

void UILabel::onStopDrag() noexcept
{
    if (hasLink)
        setDirtyWhole(UILayer::guessFromFlags);
}

void UILabel::onMouseEnter() noexcept
{
    if (hasLink)
        setDirtyWhole(UILayer::guessFromFlags);
}

void UILabel::onMouseExit() noexcept
{
    if (hasLink)
        setDirtyWhole(UILayer::guessFromFlags);
}

// Example: text measuring 41 by 20, centred on (100, 50), gives hw = 20, hh = 10 and position {79,
// 39, 121, 61}. Halving drops the odd pixel, and the extra pixel on each side covers it. Without a
// font, the position is left unchanged.
void UILabel::setCenterAndResize(int x, int y) noexcept
{
    if (_font == nullptr)
        return;
    const box2i b = _font->measureText(_text.c_str(), _text.length(), _textSize, _letterSpacing);
    const int hw = (b.x1 - b.x0) / 2;
    const int hh = (b.y1 - b.y0) / 2;
    position = box2i{x - hw - 1, y - hh - 1, x + hw + 1, y + hh + 1};
}

void UILabel::onDrawPBR(ImageRef<RGBA> diffuseMap, ImageRef<L16>, ImageRef<RGBA>, BoxArray dirtyRects) noexcept
{
    if (_font == nullptr)
        return;
    RGBA colour = _textColor;
    if (hasLink)
    {
        // Hover is checked first, so a drag with the pointer over the label adds 40. Only a drag
        // with the pointer elsewhere adds 80. The sum is capped at 255.
        uint32_t raise = 0;
        if (mouseOver)
            raise = 40;
        else if (context != nullptr && context->dragged == this)
            raise = 80;
        colour.a = colour.a + raise > 255 ? 255 : static_cast<uint8_t>(colour.a + raise);
    }
    const float W = static_cast<float>(position.width());
    const float H = static_cast<float>(position.height());
    for (const box2i& r : dirtyRects)
    {
        fillText(crop(diffuseMap, r.x0, r.y0, r.x1, r.y1), *_font, _text.c_str(), _text.length(), _textSize,
                 _letterSpacing, colour, W * 0.5f - static_cast<float>(r.x0), H * 0.5f - static_cast<float>(r.y0),
                 HorizontalAlignment::center, VerticalAlignment::center);
    }
}

} // namespace nemra

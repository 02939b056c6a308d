/*
 * Runs the dropdown. The constructor copies the labels and registers as a listener. Clicks open
 * and close the list and write the parameter, and onAnimate eases openAnimation toward isOpen.
 * onDrawPBR paints the header plus as many rows as the animation has revealed. Parameter changes
 * only mark the element dirty, and drawing reads the current value each time.
 */
#include "orvale/gui/dropdown.h"

#include <cmath>

#include "nemra/core/nogc.h"
#include "nemra/graphics/draw.h"
#include "nemra/graphics/saturate.h"

namespace orvale {

using namespace nemra;
using vek::box2i;

OrvaleDropdown::OrvaleDropdown(UIContext* context, IntegerParameter* parameter, Font* font, const char* const* labels,
                               int labelCount) noexcept
    : UIElement(context, flagPBR | flagAnimated), param(parameter), font(font)
{
    // In 64 bits so max - min + 1 cannot overflow; a count outside 1 to 2^20 - 1 falls back to one
    // value. With min 0 and max 3 it is 4, giving 5 rows.
    const int64_t count = static_cast<int64_t>(param->maxValue()) - param->minValue() + 1;
    _count = count > 0 && count < (1 << 20) ? static_cast<int32_t>(count) : 1;
    for (int i = 0; i < _count; ++i)
        entryLabels.pushBack(mallocNew<OwnedText>(i < labelCount && labels != nullptr ? labels[i] : ""));
    // Paired with removeListener in the destructor, so the parameter must outlive the dropdown.
    param->addListener(this);
}

OrvaleDropdown::~OrvaleDropdown() noexcept
{
    param->removeListener(this);
    for (OwnedText* t : entryLabels)
        destroyAndFree(t);
}

float OrvaleDropdown::getHeightByItem() const noexcept
{
    return static_cast<float>(position.height()) / static_cast<float>(_count + 1);
}

int OrvaleDropdown::rowAt(int y) const noexcept
{
    // A y between -rowH and 0 truncates to row 0, and the clamp covers the rest. With height 100
    // and 4 values, rows are 20 high, so y = 45 is row 2.
    const int row = truncToInt(static_cast<float>(y) / getHeightByItem());
    return row < 0 ? 0 : (row > _count ? _count : row);
}

void OrvaleDropdown::onMouseMove(int, int y, int, int, MouseState) noexcept
{
    mouseY = y;
    setDirtyWhole(UILayer::guessFromFlags);
}

void OrvaleDropdown::onMouseExit() noexcept { setDirtyWhole(UILayer::guessFromFlags); }
// Folds the list without repainting; onAnimate repaints as openAnimation falls.
void OrvaleDropdown::onFocusExit() noexcept { isOpen = false; }
void OrvaleDropdown::onParameterChanged(Parameter*) noexcept { setDirtyWhole(UILayer::guessFromFlags); }
void OrvaleDropdown::onBeginParameterEdit(Parameter*) noexcept {}
void OrvaleDropdown::onEndParameterEdit(Parameter*) noexcept {}

bool OrvaleDropdown::onMouseClick(int, int y, int, bool, MouseState mstate) noexcept
{
    const int row = rowAt(y);
    // Alt on the header resets to the default, then falls through, so the same click still opens
    // or closes the list.
    if (mstate.altPressed && row == 0)
    {
        param->beginParamEdit();
        param->setFromGUI(param->defaultValue());
        param->endParamEdit();
    }
    if (isOpen)
    {
        if (row != 0)
        {
            param->beginParamEdit();
            // Row i is value min + i - 1: with min 2, row 3 sets 4.
            param->setFromGUI(param->minValue() + row - 1);
            param->endParamEdit();
        }
        isOpen = false;
        return true;
    }
    // While closed, only the header area opens the list; other clicks are not taken.
    if (static_cast<float>(y) < getHeightByItem())
    {
        isOpen = true;
        return true;
    }
    return false;
}

void OrvaleDropdown::onAnimate(double dt, double) noexcept
{
    // Exponential easing at a rate of 30 per second: at dt = 1/60, f is about 0.39. Once a step
    // moves by no more than 0.001, nothing is stored or repainted.
    const double f = 1.0 - std::exp(-30.0 * dt);
    const double target = isOpen ? 1.0 : 0.0;
    const float n = static_cast<float>(openAnimation * (1.0 - f) + target * f);
    if (std::fabs(n - openAnimation) > 0.001f)
    {
        openAnimation = n;
        setDirtyWhole(UILayer::guessFromFlags);
    }
}

void OrvaleDropdown::onDrawPBR(ImageRef<RGBA> diffuseMap, ImageRef<L16> depthMap, ImageRef<RGBA> materialMap,
                               BoxArray dirtyRects) noexcept
{
    const int sel = param->getValue() - param->minValue() + 1;
    const float rowH = getHeightByItem();
    const int hover = mouseY >= 0 ? rowAt(mouseY) : -1;
    // Rows revealed, truncated: fully open with 4 values gives 4.9995, so rows 0 to 4 are drawn;
    // the 0.9999 keeps the result below count + 1.
    const int shown = truncToInt(openAnimation * static_cast<float>(_count + 1) * 0.9999f);
    const float W = static_cast<float>(position.width());
    for (const box2i& r : dirtyRects)
    {
        const Crop<RGBA> diffuse = crop(diffuseMap, r.x0, r.y0, r.x1, r.y1);
        const Crop<L16> depth = crop(depthMap, r.x0, r.y0, r.x1, r.y1);
        const Crop<RGBA> mat = crop(materialMap, r.x0, r.y0, r.x1, r.y1);
        // The crops start at the dirty rectangle's corner, so element coordinates are shifted by
        // its negated origin.
        const float x0 = -static_cast<float>(r.x0);
        for (int i = 0; i <= shown && i <= _count; ++i)
        {
            const float y0 = static_cast<float>(i) * rowH - static_cast<float>(r.y0);
            aaFillRectFloat(depth, x0, y0, W + x0, y0 + rowH, L16{static_cast<uint16_t>(i == 0 ? 0 : 65535)}, 1.0f);
            RGBA fill = i == 0 ? headerDiffuse : (i == sel ? currentEntryDiffuse : entryDiffuse);
            if (mouseOver && i != 0 && i == hover && i != sel)
                fill.a = fill.a + 40 > 255 ? 255 : static_cast<uint8_t>(fill.a + 40);
            aaFillRectFloat(diffuse, x0, y0, W + x0, y0 + rowH, fill, 1.0f);
            aaFillRectFloat(mat, x0, y0, W + x0, y0 + rowH, material, 1.0f);
            if (font == nullptr)
                continue;
            // The header shows the selected value's label.
            const int labelIndex = i == 0 ? sel - 1 : i - 1;
            if (labelIndex < 0 || labelIndex >= _count)
                continue;
            const OwnedText& label = *entryLabels[static_cast<size_t>(labelIndex)];
            const RGBA colour = i == 0 || i == sel ? selectedTextColor : entryTextColor;
            fillText(diffuse, *font, label.c_str(), label.length(), textSize, 0.0f, colour, W * 0.5f + x0,
                     y0 + rowH * 0.5f, HorizontalAlignment::center, VerticalAlignment::center);
        }
    }
}

} // namespace orvale

#pragma once
// Chooses one value of an integer parameter from a list that unfolds below a header row. With count
// values the element holds count + 1 rows of equal height: row 0 the header, row i the value
// min + i - 1.
//
// Threads: events and onAnimate on the user-interface thread, drawing on an editor worker, listener
// calls on any thread (they only mark the dropdown dirty).

#include <cstdint>

#include "nemra/client/params.h"
#include "nemra/core/vec.h"
#include "nemra/graphics/color.h"
#include "nemra/graphics/font.h"
#include "nemra/gui/element.h"
#include "nemra/pbrwidgets/label.h"

namespace orvale {

class OrvaleDropdown : public nemra::UIElement, public nemra::IParameterListener
{
public:
    // One label per value, in value order; the texts are copied (a missing one is empty).
    OrvaleDropdown(nemra::UIContext* context, nemra::IntegerParameter* parameter, nemra::Font* font,
                   const char* const* labels, int labelCount) noexcept;
    ~OrvaleDropdown() noexcept override;

    bool onMouseClick(int x, int y, int button, bool isDoubleClick, nemra::MouseState mstate) noexcept override;
    void onMouseMove(int x, int y, int dx, int dy, nemra::MouseState mstate) noexcept override;
    void onMouseExit() noexcept override;
    void onFocusExit() noexcept override;
    void onDrawPBR(nemra::ImageRef<nemra::RGBA> diffuseMap, nemra::ImageRef<nemra::L16> depthMap,
                   nemra::ImageRef<nemra::RGBA> materialMap, nemra::BoxArray dirtyRects) noexcept override;
    void onAnimate(double dt, double time) noexcept override;

    // The row height: the element height over count + 1.
    virtual float getHeightByItem() const noexcept;
    void onParameterChanged(nemra::Parameter* sender) noexcept override;
    void onBeginParameterEdit(nemra::Parameter* sender) noexcept override;
    void onEndParameterEdit(nemra::Parameter* sender) noexcept override;

    // The row under element-local y, clamped to [0, count].
    int rowAt(int y) const noexcept;
    int valueCount() const noexcept { return _count; }

    nemra::RGBA entryDiffuse{255, 255, 255, 0};
    nemra::RGBA currentEntryDiffuse{130, 150, 200, 0};
    nemra::RGBA headerDiffuse{100, 100, 100, 0};
    nemra::RGBA material{255, 32, 128, 255};
    float textSize = 13.0f;
    nemra::RGBA entryTextColor{128, 128, 128, 0};
    nemra::RGBA selectedTextColor{255, 255, 255, 40};
    float openAnimation = 0.0f;
    nemra::IntegerParameter* param = nullptr;
    nemra::Font* font = nullptr;
    bool isOpen = false;
    int32_t mouseY = -1;
    nemra::Vec<nemra::OwnedText*> entryLabels;

private:
    int32_t _count = 1;
};

} // namespace orvale

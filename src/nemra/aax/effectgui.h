#pragma once
// AAXEffectGUI: the editor object of an AAX instance. It draws nothing itself: it reaches the
// instance's framework client through the effect-parameters object, makes the client's editor once,
// and opens and closes it inside the host's view.

#include "nemra/aax/aax_effectgui.h"
#include "nemra/client/client.h"

namespace nemra::aax {

class AAXEffectGUI final : public AAX_CEffectGUI
{
public:
    AAXEffectGUI() noexcept = default;
    ~AAXEffectGUI() noexcept override;

    // The editor's size, height first; unchanged while the client has no editor yet.
    AAX_Result GetViewSize(AAX_Point* size) noexcept override;

    // Opens the editor in the container's view; AAX_ERROR_NULL_OBJECT when no window could be made
    // there (the editor stays closed, the instance goes on, a later container may open it).
    AAX_Result CreateViewContainer() noexcept override;
    void DeleteViewContainer() noexcept override;

    bool viewOpen() const noexcept { return _viewOpen; }
    IACFUnknown* aaxClient() const noexcept { return _aaxClient; }

private:
    IACFUnknown* _aaxClient = nullptr; // the instance's IACFAAXClient, one reference held
    bool _viewOpen = false;
};

} // namespace nemra::aax

#include "nemra/aax/effectgui.h"

#include "nemra/aax/aax_effectparameters.h"
#include "nemra/aax/aax_uids.h"
#include "nemra/client/editor.h"

namespace nemra::aax {

AAXEffectGUI::~AAXEffectGUI() noexcept
{
    // A host that releases the editor without closing it still gets the instance back.
    releaseEverything();
    releaseAndClear(_aaxClient);
}

AAX_Result AAXEffectGUI::CreateViewContainer() noexcept
{
    // One reference to the instance at a time, however often the host hands a container.
    if (_aaxClient == nullptr && effectParameters() != nullptr)
        queryInto(effectParameters(), myIID_IAAXClient, _aaxClient);
    Client* client = getClientOf(_aaxClient);
    if (client == nullptr)
        return AAX_SUCCESS;
    void* view = viewContainer() != nullptr ? viewContainer()->GetPtr() : nullptr;
    IGraphics* editor = makeEditorOnce(*client);
    if (editor == nullptr)
        return AAX_SUCCESS; // no editor to show
    IHostCommand* host = client->hostCommands();
    const void* window = editor->openUI(view, nullptr, host != nullptr ? host->getDAW() : DAW::ProTools, GraphicsBackend::automatic);
    // A build without window back-ends (Linux) makes no window by design: its editor runs off-screen.
    if (window == nullptr && kEditorWindows)
    {
        _viewOpen = false;
        return AAX_ERROR_NULL_OBJECT;
    }
    _viewOpen = true;
    return AAX_SUCCESS;
}

void AAXEffectGUI::DeleteViewContainer() noexcept
{
    Client* client = getClientOf(_aaxClient);
    if (_viewOpen && client != nullptr && client->graphics() != nullptr)
        client->graphics()->closeUI();
    _viewOpen = false;
    // The instance may end with this release: nothing of it is used afterwards.
    releaseAndClear(_aaxClient);
}

AAX_Result AAXEffectGUI::GetViewSize(AAX_Point* size) noexcept
{
    Client* client = getClientOf(_aaxClient);
    if (size == nullptr || client == nullptr)
        return AAX_SUCCESS;
    // The size is fixed and the editor lives as long as the client, so it is read without claiming
    // the audio thread's hand-off.
    IGraphics* editor = client->graphics();
    if (editor == nullptr)
        return AAX_SUCCESS;
    int width = 0;
    int height = 0;
    editor->getGUISize(&width, &height);
    size->vert = static_cast<float>(height);
    size->horz = static_cast<float>(width);
    return AAX_SUCCESS;
}

} // namespace nemra::aax

#pragma once
// NemraView: the editor view a VST 3 host attaches to a window of its own. The editor itself belongs
// to the client and outlives every view; a view only makes it on first need, opens it inside the
// host's window and closes it again.

#include <atomic>
#include <cstdint>

#include "nemra/core/sync.h"
#include "nemra/vst3/abi.h"

namespace nemra {
class IGraphics;
}

namespace nemra::vst3 {

class VST3Client;

// The window type this build's editor can live in ("HWND" on Windows, "NSView" on macOS); null where
// there is no window back-end (Linux), so every type is refused there and hosts show their own controls.
const char* platformWindowType() noexcept;

class NemraView final : public IPlugView
{
public:
    // Keeps the plug-in alive (one reference) for as long as the view lives, whatever order the host
    // releases them in.
    explicit NemraView(VST3Client* owner) noexcept;
    ~NemraView() noexcept;
    NemraView(const NemraView&) = delete;
    NemraView& operator=(const NemraView&) = delete;

    // Any thread.
    tresult NEMRA_VST3_API queryInterface(const TUID iid, void** obj) override;
    uint32 NEMRA_VST3_API addRef() override;
    uint32 NEMRA_VST3_API release() override;

    // User-interface thread.
    tresult NEMRA_VST3_API isPlatformTypeSupported(FIDString type) override;
    tresult NEMRA_VST3_API attached(void* parent, FIDString type) override;
    tresult NEMRA_VST3_API removed() override;
    tresult NEMRA_VST3_API onWheel(float distance) override;
    tresult NEMRA_VST3_API onKeyDown(char16 key, int16 keyCode, int16 modifiers) override;
    tresult NEMRA_VST3_API onKeyUp(char16 key, int16 keyCode, int16 modifiers) override;
    tresult NEMRA_VST3_API getSize(ViewRect* size) override;
    tresult NEMRA_VST3_API onSize(ViewRect* newSize) override;
    tresult NEMRA_VST3_API onFocus(TBool state) override;
    tresult NEMRA_VST3_API setFrame(IPlugFrame* frame) override;
    tresult NEMRA_VST3_API canResize() override;
    tresult NEMRA_VST3_API checkSizeConstraint(ViewRect* rect) override;

    int32_t referenceCount() const noexcept { return _refCount.load(); }

private:
    // Under the lock: the client's editor, made (and handed to the audio thread) on first need.
    IGraphics* editor() noexcept;
    bool hasEditor() const noexcept;

    std::atomic<int32_t> _refCount{1};
    VST3Client* _owner;
    UncheckedMutex _lock;
    IPlugFrame* _frame = nullptr; // not referenced and never called
    bool _open = false;
};

} // namespace nemra::vst3

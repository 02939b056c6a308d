// The editor view as a host drives it: made by createView, sized, attached and removed, released in
// any order; the editor it opens belongs to the client and is made once.

#include "nemra/vst3/view.h"

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "nemra/client/params.h"
#include "nemra/client/preset.h"
#include "nemra/core/nogc.h"
#include "nemra/vst3/client.h"

namespace nemra::vst3 {
namespace {

// Shared by a test and its editor: made counts editors created, calls holds each open and close in
// order, and refusedOpens counts down.
struct EditorLog
{
    int made = 0;
    std::vector<std::string> calls;
    int refusedOpens = 0; // the next opens that make no window, as when the platform refuses one
};

// Records opens and closes in the log instead of making a window, so made-up parent handles such
// as 0x10 are never used beyond a null check.
class RecordingEditor final : public IGraphics
{
public:
    explicit RecordingEditor(EditorLog* log) noexcept : _log(log) {}
    void* openUI(void* parent, void*, DAW, GraphicsBackend backend) noexcept override
    {
        // Entries read like "open 1 parent": the backend as a number, then " parent" only for a
        // non-null parent.
        _log->calls.push_back("open " + std::to_string(int(backend)) + (parent != nullptr ? " parent" : ""));
        // Each refused open uses up one count, so refusedOpens 1 fails just the next open and
        // later ones succeed.
        if (_log->refusedOpens > 0)
        {
            --_log->refusedOpens;
            return nullptr;
        }
        return this; // the new view's handle
    }
    void closeUI() noexcept override { _log->calls.push_back("close"); }
    // Fixed size that the getSize test expects as right 626 and bottom 487, with left and top 0.
    void getGUISize(int* w, int* h) noexcept override
    {
        *w = 626;
        *h = 487;
    }

private:
    EditorLog* _log;
};

// Small client for the VST3 wrapper: one gain parameter from -10 to 10, one default preset, one
// two-in two-out layout and hasEditor set; the log pointer decides whether an editor can be made.
class EditorClient : public Client
{
public:
    EditorLog* log = nullptr;

    IGraphics* createGraphics() noexcept override
    {
        // With no log there is nothing to record into, so no editor is made.
        if (log == nullptr)
            return nullptr;
        ++log->made;
        return mallocNew<RecordingEditor>(log);
    }
    void reset(double, int, int, int) noexcept override {}
    float tailSizeInSeconds() noexcept override { return 0; }
    int maxFramesInProcess() noexcept override { return 512; }
    int latencySamples(double) noexcept override { return 0; }
    void processAudio(const float* const*, float**, int, TimeInfo) noexcept override {}
    Buffer<Parameter*> buildParameters() noexcept override
    {
        Vec<Parameter*> p;
        p.pushBack(mallocNew<LinearFloatParameter>(0, "Gain", "dB", -10.0, 10.0, 0.0));
        return p.detachData();
    }
    Buffer<Preset*> buildPresets() noexcept override
    {
        Vec<Preset*> p;
        p.pushBack(makeDefaultPreset());
        return p.detachData();
    }
    PluginInfo buildPluginInfo() noexcept override
    {
        PluginInfo info;
        info.vendor = "Test Vendor";
        std::memcpy(info.vendorCode, "Orvl", 4);
        info.productName = "View";
        std::memcpy(info.productCode, "Viw1", 4);
        info.hasEditor = true;
        return info;
    }
    Buffer<LegalIO> buildLegalIO() noexcept override
    {
        Vec<LegalIO> l;
        l.pushBack({2, 2});
        return l.detachData();
    }
};

// The log is set before wrapping so every later createGraphics call sees it.
VST3Client* makePlugin(EditorLog* log)
{
    auto* client = makeClient<EditorClient>();
    client->log = log;
    return mallocNew<VST3Client>(client);
}

// Falls back to "HWND" when the build has no window type; tests that need a real attach skip in
// that case, so the fallback only picks the expected backend number or feeds an attached call that
// fails anyway.
const char* ownType()
{
    return platformWindowType() != nullptr ? platformWindowType() : "HWND";
}

TEST(VST3View, CreateViewAnswersOnlyTheEditorName)
{
    EditorLog log;
    VST3Client* plugin = makePlugin(&log);
    // Names are matched exactly: null, a different case or an extra character gives no view.
    EXPECT_EQ(plugin->createView(nullptr), nullptr);
    EXPECT_EQ(plugin->createView("Editor"), nullptr);
    EXPECT_EQ(plugin->createView("editor2"), nullptr);
    IPlugView* view = plugin->createView("editor");
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(static_cast<NemraView*>(view)->referenceCount(), 1);
    EXPECT_EQ(log.made, 0); // a view alone makes no editor

    void* obj = nullptr;
    EXPECT_EQ(view->queryInterface(iidIPlugView.data(), &obj), kResultOk);
    EXPECT_EQ(obj, view);
    EXPECT_EQ(view->queryInterface(iidIComponent.data(), &obj), kNoInterface);
    EXPECT_EQ(obj, nullptr);
    // The successful query above took a reference, so the count is 2 here: the first release
    // returns 1 and the second ends the view.
    EXPECT_EQ(view->release(), 1u);
    EXPECT_EQ(view->release(), 0u);
    plugin->release();
}

TEST(VST3View, PlatformTypesOfThisBuild)
{
    EditorLog log;
    VST3Client* plugin = makePlugin(&log);
    IPlugView* view = plugin->createView("editor");
    // Only an exact, case-sensitive match of the build's own type is supported, so "hwnd" fails
    // even on Windows and the empty string fails everywhere.
    const char* types[] = {"HWND", "NSView", "X11EmbedWindowID", "", "hwnd"};
    for (const char* type : types)
    {
        const bool own = platformWindowType() != nullptr && std::strcmp(type, platformWindowType()) == 0;
        EXPECT_EQ(view->isPlatformTypeSupported(type), own ? kResultTrue : kResultFalse) << type;
        if (!own)
        {
            // An attach with a type other than the build's fails before any editor opens, which
            // the empty log below confirms.
            EXPECT_EQ(view->attached(reinterpret_cast<void*>(0x10), type), kResultFalse) << type;
        }
    }
    EXPECT_EQ(view->isPlatformTypeSupported(nullptr), kResultFalse);
    EXPECT_TRUE(log.calls.empty());
#if defined(_WIN32)
    EXPECT_STREQ(platformWindowType(), "HWND");
#elif !defined(__APPLE__)
    EXPECT_EQ(platformWindowType(), nullptr); // Linux hosts show their own controls
#endif
    view->release();
    plugin->release();
}

TEST(VST3View, GetSizeBeforeAttachedMakesTheOneEditorThatViewsShare)
{
    EditorLog log;
    VST3Client* plugin = makePlugin(&log);
    Client* client = plugin->client();
    IPlugView* first = plugin->createView("editor");
    ViewRect rect{-1, -1, -1, -1};
    // getSize before any attach makes the editor just to ask its size, and sets the hand-off flag
    // to 1.
    EXPECT_EQ(first->getSize(&rect), kResultOk);
    EXPECT_EQ(rect.left, 0);
    EXPECT_EQ(rect.top, 0);
    EXPECT_EQ(rect.right, 626);
    EXPECT_EQ(rect.bottom, 487);
    EXPECT_EQ(log.made, 1);
    IGraphics* editor = client->graphics();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(client->editorHandOff().load(), 1);
    EXPECT_EQ(first->getSize(nullptr), kResultFalse);

    if (platformWindowType() != nullptr)
    {
        EXPECT_EQ(first->attached(reinterpret_cast<void*>(0x10), platformWindowType()), kResultOk);
        EXPECT_EQ(first->removed(), kResultOk);
    }
    first->release();

    // A second view takes the same editor; the hand-off flag is not set again.
    client->editorHandOff().store(0); // as if the audio thread held the editor now
    IPlugView* second = plugin->createView("editor");
    // The second view reuses the editor, so made stays 1 and the flag keeps the 0 stored above.
    EXPECT_EQ(second->getSize(&rect), kResultOk);
    EXPECT_EQ(log.made, 1);
    EXPECT_EQ(client->graphics(), editor);
    EXPECT_EQ(client->editorHandOff().load(), 0);
    client->editorHandOff().store(1);
    second->release();

    if (platformWindowType() != nullptr)
    {
        // Only the first view attached, so there is one open and one close; getSize alone never
        // opens a window.
        ASSERT_EQ(log.calls.size(), 2u);
        // The expected backend number is 1 when the build's type is HWND and 3 otherwise.
        EXPECT_EQ(log.calls[0], std::string("open ") + (std::strcmp(ownType(), "HWND") == 0 ? "1" : "3") + " parent");
        EXPECT_EQ(log.calls[1], "close");
    }
    plugin->release();
}

// Some hosts attach a second view before removing the first: the editor's one window moves to the
// second view, and each view closes only the window it opened, whichever is removed first.
TEST(VST3View, TwoViewsAttachedAtOnce)
{
    if (platformWindowType() == nullptr)
        GTEST_SKIP() << "no window type in this build";
    const std::string open = std::string("open ") + (std::strcmp(ownType(), "HWND") == 0 ? "1" : "3") + " parent";
    for (bool firstRemovedFirst : {true, false})
    {
        // Runs the scenario once with each view removed first.
        SCOPED_TRACE(firstRemovedFirst);
        EditorLog log;
        VST3Client* plugin = makePlugin(&log);
        IPlugView* first = plugin->createView("editor");
        IPlugView* second = plugin->createView("editor");
        // 0x10 and 0x20 are distinct made-up parents; RecordingEditor ignores their values.
        ASSERT_EQ(first->attached(reinterpret_cast<void*>(0x10), ownType()), kResultOk);
        ASSERT_EQ(second->attached(reinterpret_cast<void*>(0x20), ownType()), kResultOk);
        // Attaching the second view closes the window the first opened and opens it again for the
        // second: open, close, open.
        EXPECT_EQ(log.calls, (std::vector<std::string>{open, "close", open}));
        log.calls.clear();
        if (firstRemovedFirst)
        {
            EXPECT_EQ(first->removed(), kResultOk);
            EXPECT_TRUE(log.calls.empty()); // the second view's window stays open
            EXPECT_EQ(second->removed(), kResultOk);
        }
        else
        {
            EXPECT_EQ(second->removed(), kResultOk);
            EXPECT_EQ(first->removed(), kResultOk);
        }
        // Whichever order, exactly one close, from the view that holds the window.
        EXPECT_EQ(log.calls, std::vector<std::string>{"close"});

        // The window is free again: the first view attaches and closes it as usual.
        log.calls.clear();
        ASSERT_EQ(first->attached(reinterpret_cast<void*>(0x10), ownType()), kResultOk);
        EXPECT_EQ(first->removed(), kResultOk);
        EXPECT_EQ(log.calls, (std::vector<std::string>{open, "close"}));
        // All attaches share the one editor made on the first attach.
        EXPECT_EQ(log.made, 1);
        first->release();
        second->release();
        plugin->release();
    }
}

// The platform refuses a window (a parent that is no window, no display): attached reports the
// failure, the editor stays closed, and a later attached opens it.
TEST(VST3View, AWindowThatCannotBeMadeFailsAttachedOnly)
{
    if (platformWindowType() == nullptr)
        GTEST_SKIP() << "no window type in this build";
    const std::string open = std::string("open ") + (std::strcmp(ownType(), "HWND") == 0 ? "1" : "3") + " parent";
    EditorLog log;
    VST3Client* plugin = makePlugin(&log);
    IPlugView* first = plugin->createView("editor");
    IPlugView* second = plugin->createView("editor");
    ASSERT_EQ(first->attached(reinterpret_cast<void*>(0x10), ownType()), kResultOk);
    // Fails only the second view's open; the move has already closed the first view's window,
    // hence open, close, open with kResultFalse.
    log.refusedOpens = 1;
    EXPECT_EQ(second->attached(reinterpret_cast<void*>(0x20), ownType()), kResultFalse);
    EXPECT_EQ(log.calls, (std::vector<std::string>{open, "close", open}));
    log.calls.clear();
    // Neither view has a window to close now.
    EXPECT_EQ(first->removed(), kResultOk);
    EXPECT_EQ(second->removed(), kResultOk);
    EXPECT_TRUE(log.calls.empty());

    ASSERT_EQ(second->attached(reinterpret_cast<void*>(0x20), ownType()), kResultOk);
    EXPECT_EQ(second->release(), 0u); // released while attached: closes its window
    EXPECT_EQ(log.calls, (std::vector<std::string>{open, "close"}));
    EXPECT_EQ(log.made, 1);
    first->release();
    plugin->release();
}

TEST(VST3View, WithoutAnEditorEverythingIsRefused)
{
    EditorLog log;
    // Same client except hasEditor is false; its log is still set, so made staying 0 shows the
    // view never asked for an editor.
    struct NoEditorClient : EditorClient
    {
        PluginInfo buildPluginInfo() noexcept override
        {
            PluginInfo info = EditorClient::buildPluginInfo();
            info.hasEditor = false;
            return info;
        }
    };
    auto* plain = makeClient<NoEditorClient>();
    plain->log = &log;
    VST3Client* plugin = mallocNew<VST3Client>(plain);
    // createView still returns a view, but getSize, attached and removed on it each refuse.
    IPlugView* view = plugin->createView("editor");
    ViewRect rect{};
    EXPECT_EQ(view->getSize(&rect), kResultFalse);
    EXPECT_EQ(view->attached(reinterpret_cast<void*>(0x10), ownType()), kResultFalse);
    EXPECT_EQ(view->removed(), kResultFalse);
    EXPECT_EQ(log.made, 0);
    view->release();
    plugin->release();
}

// Keys and wheel are refused, size and focus accepted, resizing is not offered and
// checkSizeConstraint leaves the rect as given; none of these makes the editor.
TEST(VST3View, FixedAnswers)
{
    EditorLog log;
    VST3Client* plugin = makePlugin(&log);
    IPlugView* view = plugin->createView("editor");
    EXPECT_EQ(view->onWheel(1.0f), kResultFalse);
    EXPECT_EQ(view->onKeyDown(u'a', 0, 0), kResultFalse);
    EXPECT_EQ(view->onKeyUp(u'a', 0, 0), kResultFalse);
    ViewRect r{1, 2, 3, 4};
    EXPECT_EQ(view->onSize(&r), kResultOk);
    EXPECT_EQ(view->onFocus(1), kResultOk);
    EXPECT_EQ(view->canResize(), kResultFalse);
    EXPECT_EQ(view->checkSizeConstraint(&r), kResultOk);
    EXPECT_EQ(r.left, 1);
    EXPECT_EQ(r.bottom, 4);
    EXPECT_EQ(view->setFrame(nullptr), kResultOk);
    EXPECT_EQ(log.made, 0);
    view->release();
    plugin->release();
}

TEST(VST3View, EveryReleaseOrderEndsEverything)
{
    // The view keeps the plug-in alive: releasing the plug-in first and the attached view last
    // closes the window and then ends the plug-in with its editor.
    for (int order = 0; order < 2; ++order)
    {
        EditorLog log;
        VST3Client* plugin = makePlugin(&log);
        IPlugView* view = plugin->createView("editor");
        ViewRect rect{};
        EXPECT_EQ(view->getSize(&rect), kResultOk);
        // Without a window type the view is only sized, never attached, and no close is expected.
        const bool canAttach = platformWindowType() != nullptr;
        if (canAttach)
        {
            EXPECT_EQ(view->attached(reinterpret_cast<void*>(0x10), platformWindowType()), kResultOk);
        }
        if (order == 0)
        {
            // The view holds a reference to the plug-in, so releasing the plug-in first leaves 1
            // and the view's release ends both.
            EXPECT_EQ(plugin->release(), 1u);
            EXPECT_EQ(view->release(), 0u);
        }
        else
        {
            // The other way round, the view goes first and the plug-in's own release reaches 0.
            EXPECT_EQ(view->release(), 0u);
            EXPECT_EQ(plugin->release(), 0u);
        }
        if (canAttach)
        {
            ASSERT_FALSE(log.calls.empty());
            // In both orders the window's close is the last call.
            EXPECT_EQ(log.calls.back(), "close");
        }
    }
}

TEST(VST3View, HostCommandReachesTheHandlerOnly)
{
    struct Handler final : IComponentHandler
    {
        std::vector<std::string> calls;
        tresult NEMRA_VST3_API queryInterface(const TUID, void** obj) override
        {
            *obj = nullptr;
            return kNoInterface;
        }
        uint32 NEMRA_VST3_API addRef() override { return 2; }
        uint32 NEMRA_VST3_API release() override { return 1; }
        tresult NEMRA_VST3_API beginEdit(ParamID id) override
        {
            calls.push_back("begin " + std::to_string(id));
            return kResultOk;
        }
        tresult NEMRA_VST3_API performEdit(ParamID id, ParamValue v) override
        {
            calls.push_back("perform " + std::to_string(id) + " " + std::to_string(v));
            return kResultOk;
        }
        tresult NEMRA_VST3_API endEdit(ParamID id) override
        {
            calls.push_back("end " + std::to_string(id));
            return kResultOk;
        }
        tresult NEMRA_VST3_API restartComponent(int32) override { return kResultOk; }
    };
    EditorLog log;
    VST3Client* plugin = makePlugin(&log);
    // Host commands from the client go through the plug-in to whatever component handler is set on
    // it.
    IHostCommand* host = plugin->client()->hostCommands();
    ASSERT_NE(host, nullptr);
    // No handler: edits go nowhere and change nothing.
    host->beginParamEdit(0);
    host->paramAutomate(0, 0.75f);
    host->endParamEdit(0);
    EXPECT_FALSE(host->requestResize(10, 10));

    Handler handler;
    plugin->setComponentHandler(&handler);
    host->beginParamEdit(0);
    host->paramAutomate(0, 0.75f);
    host->endParamEdit(0);
    // std::to_string prints a floating value with six decimals, and 0.75 is exact as a float, so
    // the text is "0.750000".
    const std::vector<std::string> want = {"begin 0", "perform 0 0.750000", "end 0"};
    // The edits reach the handler in the order sent, one call each.
    EXPECT_EQ(handler.calls, want);
    plugin->setComponentHandler(nullptr);
    plugin->release();
}

} // namespace
} // namespace nemra::vst3

#pragma once
// The root element of an editor and the editor as the format clients see it. It owns the window while
// the editor is open, the thread pool, the context, the editor-sized diffuse, depth and material maps
// with their pyramids, the compositor and the two window-sized pixel buffers. Each paint runs the draw
// pipeline over the dirty areas only: PBR elements draw in parallel batches, the pyramids are refilled
// under the dirty areas, the lit picture is composited in 128 x 128 tiles on the pool, raw elements
// draw over it and the result is put in the window's channel order.

#include <cstdint>

#include "nemra/client/client.h"
#include "nemra/client/daw.h"
#include "nemra/core/thread.h"
#include "nemra/core/vec.h"
#include "nemra/graphics/color.h"
#include "nemra/graphics/image.h"
#include "nemra/graphics/mipmap.h"
#include "nemra/gui/compositor.h"
#include "nemra/gui/context.h"
#include "nemra/gui/element.h"
#include "nemra/window/window.h"
#include "vek/math/box.h"

namespace nemra {

class GUIGraphics : public UIElement, public IGraphics
{
public:
    // Turns the window's calls into dispatch on the tree and paints into runs of the pipeline.
    // User-interface thread.
    class WindowListener : public IWindowListener
    {
    public:
        explicit WindowListener(GUIGraphics* graphics) noexcept : graphics(graphics) {}

        bool onMouseClick(int x, int y, MouseButton mb, bool isDoubleClick, MouseState mstate) noexcept override;
        bool onMouseRelease(int x, int y, MouseButton mb, MouseState mstate) noexcept override;
        bool onMouseWheel(int x, int y, int wheelDeltaX, int wheelDeltaY, MouseState mstate) noexcept override;
        void onMouseMove(int x, int y, int dx, int dy, MouseState mstate) noexcept override;
        bool onKeyDown(Key key) noexcept override;
        bool onKeyUp(Key key) noexcept override;
        void onDraw(WindowPixelFormat pf) noexcept override;
        ImageRef<RGBA> onResized(int width, int height) noexcept override;
        void recomputeDirtyAreas() noexcept override;
        vek::box2i getDirtyRectangle() noexcept override;
        void onMouseCaptureCancelled() noexcept override;
        void onAnimate(double dt, double time) noexcept override;

        GUIGraphics* graphics;
    };

    GUIGraphics(int width, int height, uint32_t flags) noexcept;
    ~GUIGraphics() noexcept override;

    // IGraphics. User-interface thread.
    void* openUI(void* parentInfo, void* controlInfo, DAW daw, GraphicsBackend backend) noexcept override;
    void closeUI() noexcept override;
    void getGUISize(int* width, int* height) noexcept override;

    virtual void setUpdateMargin(int margin) noexcept;
    virtual void recomputeDrawLists() noexcept;
    // One frame: draws every pending dirty area into the window buffer in the channel order pf.
    virtual void doDraw(WindowPixelFormat pf) noexcept;
    // Gathers the rectangles marked dirty since the last call and derives the composite and display lists.
    virtual void recomputeDirtyAreas() noexcept;
    // New size: reflows, resizes the pyramids and buffers, marks the whole editor dirty; returns the
    // view of the window buffer.
    virtual ImageRef<RGBA> doResize(int width, int height) noexcept;
    virtual void redrawElementsRaw() noexcept;
    virtual void redrawElementsPBR() noexcept;
    virtual void compositeGUI(ImageRef<RGBA> wfb, WindowPixelFormat pf) noexcept;
    virtual void regenerateMipmaps() noexcept;
    virtual void reorderComponents(WindowPixelFormat pf) noexcept;

    // The window buffer (what the window shows) and the lit buffer, as views; empty before a resize.
    ImageRef<RGBA> windowBufferView() const noexcept;
    ImageRef<RGBA> litBufferView() const noexcept;

    ICompositor* compositor = nullptr; // a PBRCompositor unless replaced
    UIContext* ownedContext = nullptr; // the same object as context
    WindowListener* windowListener = nullptr;
    IWindow* window = nullptr; // between openUI and closeUI
    ThreadPool* threadPool = nullptr;
    int32_t requestedWidth = 0;
    int32_t requestedHeight = 0;
    Mipmap<RGBA>* diffuseMap = nullptr;  // base colour; alpha the emissive amount
    Mipmap<L16>* depthMap = nullptr;     // larger is nearer the viewer
    Mipmap<RGBA>* materialMap = nullptr; // red roughness, green metalness, blue specular
    Vec<vek::box2i> rawRects;
    Vec<vek::box2i> pbrRects;
    Vec<vek::box2i> scratchRects;
    Vec<vek::box2i> mipmapRectsDiffuse;
    Vec<vek::box2i> mipmapRectsDepth;
    Vec<vek::box2i> compositeRects;
    Vec<vek::box2i> compositeRectsDisjoint;
    Vec<vek::box2i> compositeTiles;
    Vec<vek::box2i> displayRects;
    Vec<vek::box2i> displayRectsDisjoint;
    Vec<UIElement*> rawDrawList;
    Vec<UIElement*> pbrDrawList;
    int32_t updateMargin = 20;
    // A parallel step that covers fewer pixels than this runs on the calling thread: waking the workers
    // and waiting for them costs more processor time than they would save. 0 hands every step of two
    // or more tasks to the pool.
    int64_t minParallelPixels = kMinParallelPixels;
    static constexpr int64_t kMinParallelPixels = int64_t(1) << 17;
    RGBA* litBuffer = nullptr;    // 16-byte aligned, width x height
    RGBA* windowBuffer = nullptr; // 16-byte aligned, width x height

private:
    template <class Draw>
    void drawInBatches(Vec<UIElement*>& list, BoxArray areas, Draw&& draw) noexcept;
    template <class Task>
    void runStep(int count, int64_t pixels, Task&& task) noexcept;
    void clipToEditor(Vec<vek::box2i>& rects) const noexcept;

    int32_t _bufferWidth = 0; // the size litBuffer and windowBuffer were made for
    int32_t _bufferHeight = 0;
};

} // namespace nemra

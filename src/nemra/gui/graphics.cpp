#include "nemra/gui/graphics.h"

#include "nemra/core/nogc.h"

namespace nemra {

using vek::box2i;

GUIGraphics::GUIGraphics(int width, int height, uint32_t flags) noexcept : UIElement(nullptr, flags)
{
    ownedContext = mallocNew<UIContext>();
    context = ownedContext;
    compositor = mallocNew<PBRCompositor>();
    windowListener = mallocNew<WindowListener>(this);
    requestedWidth = width;
    requestedHeight = height;
    threadPool = mallocNew<ThreadPool>(0, 2, 0);
    diffuseMap = mallocNew<Mipmap<RGBA>>();
    depthMap = mallocNew<Mipmap<L16>>();
    materialMap = mallocNew<Mipmap<RGBA>>();
}

GUIGraphics::~GUIGraphics() noexcept
{
    closeUI();
    for (UIElement* child : children)
        destroyAndFree(child);
    children.clear();
    destroyAndFree(ownedContext);
    ownedContext = nullptr;
    context = nullptr;
    destroyAndFree(threadPool);
    destroyAndFree(compositor);
    destroyAndFree(diffuseMap);
    destroyAndFree(materialMap);
    destroyAndFree(depthMap);
    destroyAndFree(windowListener);
    alignedRelease(litBuffer, 16);
    alignedRelease(windowBuffer, 16);
}

void* GUIGraphics::openUI(void*, void*, DAW, GraphicsBackend) noexcept { return nullptr; }
void GUIGraphics::closeUI() noexcept {}
void GUIGraphics::getGUISize(int* width, int* height) noexcept
{
    *width = requestedWidth;
    *height = requestedHeight;
}
void GUIGraphics::setUpdateMargin(int margin) noexcept { updateMargin = margin; }
void GUIGraphics::recomputeDrawLists() noexcept {}
void GUIGraphics::doDraw(WindowPixelFormat) noexcept {}
void GUIGraphics::recomputeDirtyAreas() noexcept {}
ImageRef<RGBA> GUIGraphics::doResize(int, int) noexcept { return {}; }
void GUIGraphics::redrawElementsRaw() noexcept {}
void GUIGraphics::redrawElementsPBR() noexcept {}
void GUIGraphics::compositeGUI(ImageRef<RGBA>, WindowPixelFormat) noexcept {}
void GUIGraphics::regenerateMipmaps() noexcept {}
void GUIGraphics::reorderComponents(WindowPixelFormat) noexcept {}
ImageRef<RGBA> GUIGraphics::windowBufferView() const noexcept { return {}; }
ImageRef<RGBA> GUIGraphics::litBufferView() const noexcept { return {}; }

bool GUIGraphics::WindowListener::onMouseClick(int, int, MouseButton, bool, MouseState) noexcept { return false; }
bool GUIGraphics::WindowListener::onMouseRelease(int, int, MouseButton, MouseState) noexcept { return true; }
bool GUIGraphics::WindowListener::onMouseWheel(int, int, int, int, MouseState) noexcept { return false; }
void GUIGraphics::WindowListener::onMouseMove(int, int, int, int, MouseState) noexcept {}
bool GUIGraphics::WindowListener::onKeyDown(Key) noexcept { return false; }
bool GUIGraphics::WindowListener::onKeyUp(Key) noexcept { return false; }
void GUIGraphics::WindowListener::onDraw(WindowPixelFormat) noexcept {}
ImageRef<RGBA> GUIGraphics::WindowListener::onResized(int, int) noexcept { return {}; }
void GUIGraphics::WindowListener::recomputeDirtyAreas() noexcept {}
box2i GUIGraphics::WindowListener::getDirtyRectangle() noexcept { return {}; }
void GUIGraphics::WindowListener::onMouseCaptureCancelled() noexcept {}
void GUIGraphics::WindowListener::onAnimate(double, double) noexcept {}

} // namespace nemra

// AppKit stand-in: NSApplication, NSResponder, NSWindow, NSView, NSEvent, NSCursor,
// NSGraphicsContext, NSColorSpace and NSApplicationLoad.

#include "appkit/appkitstandin.h"
#include "foundation/foundationstandin.h"

#include <algorithm>
#include <cstdio>

extern "C" {
// C entry points used only by Setup to create the sRGB colour space. The colour space type is only
// ever handled through pointers.
struct CGColorSpaceStandin;
typedef const void* CFStringRef;
CFStringRef CFStringCreateWithCString(const void* allocator, const char* text, uint32_t encoding);
void CFRelease(const void*);
CGColorSpaceStandin* CGColorSpaceCreateWithName(CFStringRef name);
}

namespace standin::appkit {
namespace {

// Per-view data, reached with stateOf. Each entry in subviews holds a retain, which is dropped by
// removeFromSuperview or dealloc. The superview and window pointers are not retained.
struct ViewState
{
    NSRect frame{};
    id superview = nullptr;
    std::vector<id> subviews; // retained
    id window = nullptr;
    // Rects from setNeedsDisplayInRect: pile up here, overlapping or repeated, until display or
    // takeNeedsDisplay empties the list.
    std::vector<NSRect> needsDisplay;
    // display resizes this surface whenever the frame's integer size changes.
    coreimage::Surface surface;
};
// The window owns its contentView, which initWithContentRect creates. firstResponder is not
// retained. events is a first-in, first-out queue; each entry is retained by queueEvent.
struct WindowState
{
    NSRect contentRect{};
    unsigned long styleMask = 0, backing = 0;
    bool defer = false, keyAndFront = false, acceptsMouseMoved = false;
    id contentView = nullptr; // retained
    id firstResponder = nullptr;
    std::vector<id> events; // retained
};
struct EventState
{
    EventFields fields;
};
struct ApplicationState
{
    // The policy stays -1 until setActivationPolicy: is called, so applicationState shows whether
    // it ever was.
    long policy = -1;
    bool activated = false;
    int eventsSent = 0;
};

// The constructor of the static Setup object fills these. Every method here relies on them.
Class responderClass, viewClass, windowClass, eventClass, applicationClass, cursorClass, graphicsContextClass, colorSpaceClass;
id theApplication, theArrowCursor, theColorSpace, currentGraphicsContext;
CGColorSpaceStandin* sRGB;
// pressedButtons is what the class method pressedMouseButtons reports. eventMask keeps the last
// mask passed to nextEventMatchingMask:.
unsigned long pressedButtons = 0, eventMask = 0;
// push raises cursorPushes and pop lowers it, so it can go below zero. refusedViewInits is how
// many of the next initWithFrame: calls fail.
int cursorPushes = 0, loads = 0, refusedViewInits = 0;
// Key codes of each keyDown: that reached NSResponder's own method, in the order they arrived.
std::vector<unsigned short> unhandled;

// These go through message sending, so any overriding retain or release is used.
id retain(id o) { return objc::send<id>(o, "retain"); }
void release(id o) { objc::send(o, "release"); }

// NSResponder: what reaches it is what nobody handled.
void responderKeyDown(id, SEL, id event) { unhandled.push_back(stateOf<EventState>(event)->fields.keyCode); }
// Every other responder event selector registered in Setup is accepted and ignored.
void responderNothing(id, SEL, id) {}

// NSView
id viewInitWithFrame(id self, SEL, NSRect frame)
{
    // A refused initialiser releases the object and answers nil, as AppKit's do.
    if (refusedViewInits > 0)
    {
        // The count falls by one on each refusal, so exactly the requested number of inits fail.
        --refusedViewInits;
        release(self);
        return nullptr;
    }
    stateOf<ViewState>(self)->frame = frame;
    return self;
}
// Sets the window through the whole subtree, depth first, and sends viewDidMoveToWindow to each
// view whose window changes. A view already at that window ends the walk for its branch. Iterating
// over a copy of subviews lets an override add or remove subviews while the walk is under way.
void notifyWindowChange(id view, id window)
{
    auto* st = stateOf<ViewState>(view);
    if (st->window == window)
        return;
    st->window = window;
    objc::send(view, "viewDidMoveToWindow");
    for (id sub : std::vector<id>(st->subviews))
        notifyWindowChange(sub, window);
}
// The view is first removed from any old parent, so it is never in two subview lists. The window
// notice is sent after the superview is set, so overrides see the new tree. Adding a view to its
// own superview moves it to the end.
void viewAddSubview(id self, SEL, id sub)
{
    auto* sst = stateOf<ViewState>(sub);
    if (sst->superview != nullptr)
        objc::send(sub, "removeFromSuperview");
    stateOf<ViewState>(self)->subviews.push_back(retain(sub));
    sst->superview = self;
    notifyWindowChange(sub, stateOf<ViewState>(self)->window);
}
void viewRemoveFromSuperview(id self, SEL)
{
    auto* st = stateOf<ViewState>(self);
    id super = st->superview;
    if (super == nullptr)
        return;
    auto& subs = stateOf<ViewState>(super)->subviews;
    // self must be in the parent's list, where addSubview: put it.
    subs.erase(std::find(subs.begin(), subs.end(), self));
    st->superview = nullptr;
    // The extra retain keeps the view alive through viewDidMoveToWindow even if the parent held
    // the last reference. The release at the end balances it and may deallocate the view.
    retain(self);
    release(self); // the superview's reference
    notifyWindowChange(self, nullptr);
    release(self);
}
void viewSetNeedsDisplayInRect(id self, SEL, NSRect r) { stateOf<ViewState>(self)->needsDisplay.push_back(r); }
NSRect viewBounds(id self, SEL)
{
    NSRect f = stateOf<ViewState>(self)->frame;
    return {{0, 0}, f.size};
}
NSRect viewFrame(id self, SEL) { return stateOf<ViewState>(self)->frame; }
id viewWindow(id self, SEL) { return stateOf<ViewState>(self)->window; }
// Sums frame origins up to the root view, with no flipping and no bounds offset. The content
// view's origin is 0,0, as set in windowInit.
NSPoint originInWindow(id view)
{
    NSPoint o{0, 0};
    for (id v = view; v != nullptr; v = stateOf<ViewState>(v)->superview)
    {
        o.x += stateOf<ViewState>(v)->frame.origin.x;
        o.y += stateOf<ViewState>(v)->frame.origin.y;
    }
    return o;
}
// A nil from means p is already in window coordinates. Example: from at (10,20), self at (30,5)
// and p = (1,1) give (11,21) in the window and (-19,16) in self.
NSPoint viewConvertPointFromView(id self, SEL, NSPoint p, id from)
{
    NSPoint inWindow = p;
    if (from != nullptr)
    {
        NSPoint o = originInWindow(from);
        inWindow = {p.x + o.x, p.y + o.y};
    }
    NSPoint o = originInWindow(self);
    return {inWindow.x - o.x, inWindow.y - o.y};
}
void viewDidMoveToWindow(id, SEL) {}
void viewDrawRect(id, SEL, NSRect) {}
// Answers NO for isOpaque, acceptsFirstResponder and acceptsFirstMouse:.
BOOL viewNo(id, SEL) { return 0; }
void viewDealloc(id self, SEL)
{
    auto* st = stateOf<ViewState>(self);
    for (id sub : st->subviews)
    {
        // Clearing the child's superview stops a child that outlives this view from pointing at a
        // freed parent. The child's window field is left as it is.
        stateOf<ViewState>(sub)->superview = nullptr;
        release(sub);
    }
    st->subviews.clear();
    // The state is deleted and detached before the superclass's dealloc runs.
    delete st;
    attachState<ViewState>(self, nullptr);
    deallocSuper(self, viewClass);
}

// NSWindow
id windowInit(id self, SEL, NSRect contentRect, unsigned long styleMask, unsigned long backing, BOOL defer)
{
    auto* st = stateOf<WindowState>(self);
    st->contentRect = contentRect;
    st->styleMask = styleMask;
    st->backing = backing;
    st->defer = defer != 0;
    // The window builds its own content view through alloc and initWithFrame:, at the content
    // rect's size with a zero origin.
    id view = objc::send<id>(reinterpret_cast<id>(viewClass), "alloc");
    view = objc::send<id, NSRect>(view, "initWithFrame:", NSRect{{0, 0}, contentRect.size});
    st->contentView = view;
    notifyWindowChange(view, self);
    return self;
}
id windowContentView(id self, SEL) { return stateOf<WindowState>(self)->contentView; }
void windowMakeKeyAndOrderFront(id self, SEL, id) { stateOf<WindowState>(self)->keyAndFront = true; }
BOOL windowMakeFirstResponder(id self, SEL, id responder)
{
    stateOf<WindowState>(self)->firstResponder = responder;
    return 1;
}
void windowSetAcceptsMouseMovedEvents(id self, SEL, BOOL yes) { stateOf<WindowState>(self)->acceptsMouseMoved = yes != 0; }
// Events come out in the order they were queued. The mask is recorded but filters nothing. With an
// empty queue the answer is nil. The queue's retain passes to the autorelease pool.
id windowNextEvent(id self, SEL, unsigned long mask)
{
    eventMask = mask;
    auto& q = stateOf<WindowState>(self)->events;
    if (q.empty())
        return nullptr;
    id e = q.front();
    q.erase(q.begin());
    return autoreleased(e);
}
// If this was the last reference, windowDealloc follows at once.
void windowClose(id self, SEL) { release(self); } // released when closed, as AppKit's default
void windowDealloc(id self, SEL)
{
    auto* st = stateOf<WindowState>(self);
    if (st->contentView != nullptr)
    {
        // The content view is told it has no window before it is released, so its overrides see
        // the detachment.
        notifyWindowChange(st->contentView, nullptr);
        release(st->contentView);
    }
    for (id e : st->events)
        release(e);
    delete st;
    attachState<WindowState>(self, nullptr);
    deallocSuper(self, windowClass);
}

// NSEvent
NSPoint eventLocation(id self, SEL) { return stateOf<EventState>(self)->fields.locationInWindow; }
unsigned long eventModifierFlags(id self, SEL) { return stateOf<EventState>(self)->fields.modifierFlags; }
long eventClickCount(id self, SEL) { return stateOf<EventState>(self)->fields.clickCount; }
long eventButtonNumber(id self, SEL) { return stateOf<EventState>(self)->fields.buttonNumber; }
double eventDeltaX(id self, SEL) { return stateOf<EventState>(self)->fields.deltaX; }
double eventDeltaY(id self, SEL) { return stateOf<EventState>(self)->fields.deltaY; }
unsigned short eventKeyCode(id self, SEL) { return stateOf<EventState>(self)->fields.keyCode; }
id eventCharacters(id self, SEL)
{
    const EventFields& s = stateOf<EventState>(self)->fields;
    // An event made without characters answers nil.
    return s.hasCharacters ? foundation::makeString(s.characters) : nullptr;
}
// One value shared by all events, set with setPressedMouseButtons.
unsigned long eventPressedMouseButtons(id, SEL) { return pressedButtons; }

// NSApplication
id applicationShared(id, SEL) { return theApplication; }
BOOL applicationSetActivationPolicy(id self, SEL, long policy)
{
    stateOf<ApplicationState>(self)->policy = policy;
    return 1;
}
void applicationActivate(id self, SEL, BOOL flag) { stateOf<ApplicationState>(self)->activated = flag != 0; }
// Only counts events. Nothing is passed on to windows or views.
void applicationSendEvent(id self, SEL, id) { ++stateOf<ApplicationState>(self)->eventsSent; }

// NSCursor
id cursorArrow(id, SEL) { return theArrowCursor; }
void cursorPush(id, SEL) { ++cursorPushes; }
// pop is registered as a class method and push as an instance method.
void cursorPop(id, SEL) { --cursorPushes; }

// NSGraphicsContext, NSColorSpace
struct GraphicsContextState
{
    id ciContext = nullptr;
};
id graphicsContextCurrent(id, SEL) { return currentGraphicsContext; }
id graphicsContextCIContext(id self, SEL) { return stateOf<GraphicsContextState>(self)->ciContext; }
id colorSpaceSRGB(id, SEL) { return theColorSpace; }
CGColorSpaceStandin* colorSpaceCG(id, SEL) { return sRGB; }

// Its constructor registers every class during static initialisation of this file. NSResponder is
// finished first because NSView, NSWindow and NSApplication name it as their superclass. Each
// class is finished only after all of its methods are added.
struct Setup
{
    Setup()
    {
        responderClass = objc::defineClass("NSResponder", "NSObject");
        // The type encodings tell the runtime each method's signature. They must match the C
        // function they name.
        objc::addMethod(responderClass, "keyDown:", reinterpret_cast<IMP>(&responderKeyDown), "v@:@");
        for (const char* sel : {"keyUp:", "mouseDown:", "mouseUp:", "rightMouseDown:", "rightMouseUp:", "otherMouseDown:", "otherMouseUp:",
                                "mouseMoved:", "mouseDragged:", "rightMouseDragged:", "otherMouseDragged:", "scrollWheel:", "mouseEntered:",
                                "mouseExited:"})
            objc::addMethod(responderClass, sel, reinterpret_cast<IMP>(&responderNothing), "v@:@");
        objc::finishClass(responderClass);

        viewClass = defineStatefulClass<ViewState>("NSView", "NSResponder");
        objc::addMethod(viewClass, "initWithFrame:", reinterpret_cast<IMP>(&viewInitWithFrame), "@@:{CGRect={CGPoint=dd}{CGSize=dd}}");
        objc::addMethod(viewClass, "addSubview:", reinterpret_cast<IMP>(&viewAddSubview), "v@:@");
        objc::addMethod(viewClass, "removeFromSuperview", reinterpret_cast<IMP>(&viewRemoveFromSuperview));
        objc::addMethod(viewClass, "setNeedsDisplayInRect:", reinterpret_cast<IMP>(&viewSetNeedsDisplayInRect), "v@:{CGRect={CGPoint=dd}{CGSize=dd}}");
        objc::addMethod(viewClass, "bounds", reinterpret_cast<IMP>(&viewBounds), "{CGRect={CGPoint=dd}{CGSize=dd}}@:");
        objc::addMethod(viewClass, "frame", reinterpret_cast<IMP>(&viewFrame), "{CGRect={CGPoint=dd}{CGSize=dd}}@:");
        objc::addMethod(viewClass, "window", reinterpret_cast<IMP>(&viewWindow), "@@:");
        objc::addMethod(viewClass, "convertPoint:fromView:", reinterpret_cast<IMP>(&viewConvertPointFromView), "{CGPoint=dd}@:{CGPoint=dd}@");
        objc::addMethod(viewClass, "viewDidMoveToWindow", reinterpret_cast<IMP>(&viewDidMoveToWindow));
        objc::addMethod(viewClass, "drawRect:", reinterpret_cast<IMP>(&viewDrawRect), "v@:{CGRect={CGPoint=dd}{CGSize=dd}}");
        for (const char* sel : {"isOpaque", "acceptsFirstResponder"})
            objc::addMethod(viewClass, sel, reinterpret_cast<IMP>(&viewNo), "c@:");
        objc::addMethod(viewClass, "acceptsFirstMouse:", reinterpret_cast<IMP>(&viewNo), "c@:@");
        objc::addMethod(viewClass, "dealloc", reinterpret_cast<IMP>(&viewDealloc));
        objc::finishClass(viewClass);

        windowClass = defineStatefulClass<WindowState>("NSWindow", "NSResponder");
        objc::addMethod(windowClass, "initWithContentRect:styleMask:backing:defer:", reinterpret_cast<IMP>(&windowInit),
                        "@@:{CGRect={CGPoint=dd}{CGSize=dd}}QQc");
        objc::addMethod(windowClass, "contentView", reinterpret_cast<IMP>(&windowContentView), "@@:");
        objc::addMethod(windowClass, "makeKeyAndOrderFront:", reinterpret_cast<IMP>(&windowMakeKeyAndOrderFront), "v@:@");
        objc::addMethod(windowClass, "makeFirstResponder:", reinterpret_cast<IMP>(&windowMakeFirstResponder), "c@:@");
        objc::addMethod(windowClass, "setAcceptsMouseMovedEvents:", reinterpret_cast<IMP>(&windowSetAcceptsMouseMovedEvents), "v@:c");
        objc::addMethod(windowClass, "nextEventMatchingMask:", reinterpret_cast<IMP>(&windowNextEvent), "@@:Q");
        objc::addMethod(windowClass, "close", reinterpret_cast<IMP>(&windowClose));
        objc::addMethod(windowClass, "dealloc", reinterpret_cast<IMP>(&windowDealloc));
        objc::finishClass(windowClass);

        eventClass = defineStatefulClass<EventState>("NSEvent", "NSObject");
        objc::addMethod(eventClass, "locationInWindow", reinterpret_cast<IMP>(&eventLocation), "{CGPoint=dd}@:");
        objc::addMethod(eventClass, "modifierFlags", reinterpret_cast<IMP>(&eventModifierFlags), "Q@:");
        objc::addMethod(eventClass, "clickCount", reinterpret_cast<IMP>(&eventClickCount), "q@:");
        objc::addMethod(eventClass, "buttonNumber", reinterpret_cast<IMP>(&eventButtonNumber), "q@:");
        objc::addMethod(eventClass, "deltaX", reinterpret_cast<IMP>(&eventDeltaX), "d@:");
        objc::addMethod(eventClass, "deltaY", reinterpret_cast<IMP>(&eventDeltaY), "d@:");
        objc::addMethod(eventClass, "keyCode", reinterpret_cast<IMP>(&eventKeyCode), "S@:");
        objc::addMethod(eventClass, "charactersIgnoringModifiers", reinterpret_cast<IMP>(&eventCharacters), "@@:");
        objc::addClassMethod(eventClass, "pressedMouseButtons", reinterpret_cast<IMP>(&eventPressedMouseButtons), "Q@:");
        objc::finishClass(eventClass);

        applicationClass = defineStatefulClass<ApplicationState>("NSApplication", "NSResponder");
        objc::addClassMethod(applicationClass, "sharedApplication", reinterpret_cast<IMP>(&applicationShared));
        objc::addMethod(applicationClass, "setActivationPolicy:", reinterpret_cast<IMP>(&applicationSetActivationPolicy), "c@:q");
        objc::addMethod(applicationClass, "activateIgnoringOtherApps:", reinterpret_cast<IMP>(&applicationActivate), "v@:c");
        objc::addMethod(applicationClass, "sendEvent:", reinterpret_cast<IMP>(&applicationSendEvent), "v@:@");
        objc::finishClass(applicationClass);
        // The single NSApplication instance, returned by sharedApplication.
        theApplication = makeInstance(applicationClass);

        cursorClass = objc::defineClass("NSCursor", "NSObject");
        objc::addClassMethod(cursorClass, "arrowCursor", reinterpret_cast<IMP>(&cursorArrow));
        objc::addMethod(cursorClass, "push", reinterpret_cast<IMP>(&cursorPush));
        objc::addClassMethod(cursorClass, "pop", reinterpret_cast<IMP>(&cursorPop), "v@:");
        objc::finishClass(cursorClass);
        theArrowCursor = makeInstance(cursorClass);

        graphicsContextClass = defineStatefulClass<GraphicsContextState>("NSGraphicsContext", "NSObject");
        objc::addClassMethod(graphicsContextClass, "currentContext", reinterpret_cast<IMP>(&graphicsContextCurrent));
        objc::addMethod(graphicsContextClass, "CIContext", reinterpret_cast<IMP>(&graphicsContextCIContext), "@@:");
        objc::finishClass(graphicsContextClass);

        // The colour space is made once by name and kept for the life of the process. The name
        // string is released right after use.
        CFStringRef name = CFStringCreateWithCString(nullptr, "kCGColorSpaceSRGB", 0x08000100);
        sRGB = CGColorSpaceCreateWithName(name);
        CFRelease(name);
        colorSpaceClass = objc::defineClass("NSColorSpace", "NSObject");
        objc::addClassMethod(colorSpaceClass, "sRGBColorSpace", reinterpret_cast<IMP>(&colorSpaceSRGB));
        objc::addMethod(colorSpaceClass, "CGColorSpace", reinterpret_cast<IMP>(&colorSpaceCG), "^{CGColorSpace=}@:");
        objc::finishClass(colorSpaceClass);
        theColorSpace = makeInstance(colorSpaceClass);
    }
};
Setup setup;

} // namespace

// Copies the fields into a new event and returns it autoreleased. A caller that needs it past the
// next pool drain must retain it.
id makeEvent(const EventFields& fields)
{
    id e = makeInstance(eventClass);
    stateOf<EventState>(e)->fields = fields;
    return autoreleased(e);
}
void setPressedMouseButtons(unsigned long buttons) { pressedButtons = buttons; }
// Replaces any count still left, rather than adding to it.
void refuseViewInits(int count) { refusedViewInits = count; }

// Uses the same alloc and init path as client code, so the content view exists and knows its
// window. The origin is fixed at 100,100.
id makeHostWindow(double width, double height)
{
    id w = objc::send<id>(reinterpret_cast<id>(windowClass), "alloc");
    return objc::send<id, NSRect, unsigned long, unsigned long, BOOL>(w, "initWithContentRect:styleMask:backing:defer:",
                                                                       NSRect{{100, 100}, {width, height}}, 15, 2, 0);
}
id contentView(id window) { return stateOf<WindowState>(window)->contentView; }
id windowOf(id view) { return stateOf<ViewState>(view)->window; }
id superviewOf(id view) { return stateOf<ViewState>(view)->superview; }
std::vector<id> subviewsOf(id view) { return stateOf<ViewState>(view)->subviews; }
NSRect frameOf(id view) { return stateOf<ViewState>(view)->frame; }
id firstResponder(id window) { return stateOf<WindowState>(window)->firstResponder; }
bool acceptsMouseMovedEvents(id window) { return stateOf<WindowState>(window)->acceptsMouseMoved; }
bool isKeyAndFront(id window) { return stateOf<WindowState>(window)->keyAndFront; }
// For example, a window from makeHostWindow(400, 300) gives "100 100 400 300 15 2 0".
std::string windowSetup(id window)
{
    auto* st = stateOf<WindowState>(window);
    char buf[160];
    std::snprintf(buf, sizeof buf, "%g %g %g %g %lu %lu %d", st->contentRect.origin.x, st->contentRect.origin.y, st->contentRect.size.width,
                  st->contentRect.size.height, st->styleMask, st->backing, st->defer ? 1 : 0);
    return buf;
}

std::vector<NSRect> takeNeedsDisplay(id view)
{
    std::vector<NSRect> out;
    // The swap hands back the pending rects and leaves the list empty in one step.
    out.swap(stateOf<ViewState>(view)->needsDisplay);
    return out;
}

// Only this view's drawRect: runs; subviews are not drawn. Unless whole is set, the rect passed is
// the union of the pending rects, and the full bounds if none are pending. Example: (0,0,10,10)
// and (20,5,5,20) give (0,0,25,25).
const coreimage::Surface& display(id view, bool whole)
{
    auto* st = stateOf<ViewState>(view);
    NSRect r = {{0, 0}, st->frame.size};
    if (!whole && !st->needsDisplay.empty())
    {
        double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
        for (const NSRect& n : st->needsDisplay)
        {
            x0 = std::min(x0, n.origin.x);
            y0 = std::min(y0, n.origin.y);
            x1 = std::max(x1, n.origin.x + n.size.width);
            y1 = std::max(y1, n.origin.y + n.size.height);
        }
        r = {{x0, y0}, {x1 - x0, y1 - y0}};
    }
    // The pending list is cleared even for a whole redraw.
    st->needsDisplay.clear();
    coreimage::Surface& s = st->surface;
    // The frame size is truncated to whole pixels. The pixels are zeroed only when the size
    // changes; otherwise the last picture stays under the new drawing.
    const int w = static_cast<int>(st->frame.size.width), h = static_cast<int>(st->frame.size.height);
    if (s.width != w || s.height != h)
    {
        s.width = w;
        s.height = h;
        s.pixels.assign(size_t(w) * size_t(h), 0);
    }
    // A temporary graphics context whose CIContext draws into the view's surface. It is current
    // only while drawRect: runs.
    id gc = makeInstance(graphicsContextClass);
    stateOf<GraphicsContextState>(gc)->ciContext = coreimage::makeContext(&s);
    currentGraphicsContext = gc;
    objc::send<void, NSRect>(view, "drawRect:", r);
    currentGraphicsContext = nullptr;
    release(gc);
    // Frees whatever drawRect: autoreleased, along with anything else pending in the pool.
    objc::drainAutoreleasePool();
    return s;
}
// Returns the last drawn surface without drawing again.
const coreimage::Surface& surfaceOf(id view) { return stateOf<ViewState>(view)->surface; }

std::vector<unsigned short> unhandledKeys() { return unhandled; }
int cursorDepth() { return cursorPushes; }
int applicationLoadCount() { return loads; }
std::string applicationState()
{
    auto* st = stateOf<ApplicationState>(theApplication);
    return std::to_string(st->policy) + " " + (st->activated ? "1" : "0") + " " + std::to_string(st->eventsSent);
}
// The window keeps this retain until nextEventMatchingMask: hands the event out or the window is
// deallocated.
void queueEvent(id window, id event) { stateOf<WindowState>(window)->events.push_back(retain(event)); }
unsigned long lastEventMask() { return eventMask; }

} // namespace standin::appkit

// Counts each call and always answers YES.
extern "C" BOOL NSApplicationLoad()
{
    ++standin::appkit::loads;
    return 1;
}

// HIToolbox stand-in: event targets, handlers and parameters, event-loop timers, window attributes,
// user-pane controls and the HIView calls of the Carbon window.

#include "hitoolbox/hitoolboxstandin.h"
#include "coregraphics/coregraphicsstandin.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>

using namespace standin::hitoolbox;

extern "C" {

typedef int32_t OSStatus;
struct HIPointStandin
{
    double x, y;
};
struct HIRectStandin
{
    double x, y, width, height;
};
// Coordinates in top, left, bottom, right order; CreateUserPaneControl turns them into origin and
// size.
struct RectStandin
{
    int16_t top, left, bottom, right;
};
struct EventTypeSpecStandin
{
    uint32_t eventClass, eventKind;
};
struct HIViewIDStandin
{
    uint32_t signature;
    int32_t id;
};
struct EventTargetStandin;
struct EventHandlerStandin;
struct EventLoopTimerStandin;
typedef OSStatus (*EventHandlerUPP)(void* callRef, OpaqueEventStandin* event, void* userData);
typedef void (*EventLoopTimerUPP)(EventLoopTimerStandin* timer, void* userData);

// "window" or "control"; installedHandlers reports it for each handler.
struct EventTargetStandin
{
    std::string kind;
};

// frame is relative to the parent; needsDisplay gathers every invalidation until takeNeedsDisplay
// empties it.
struct OpaqueViewStandin
{
    OpaqueWindowStandin* window = nullptr;
    OpaqueViewStandin* parent = nullptr;
    std::vector<OpaqueViewStandin*> children;
    HIRectStandin frame{};
    uint32_t features = 0;
    bool userPane = false;
    HIViewIDStandin id{};
    EventTargetStandin target{"control"};
    std::vector<NeedsDisplay> needsDisplay;
};

// root is embedded in the window; content is allocated by makeWindow and deleted by destroyWindow,
// while user panes belong to the panes vector.
struct OpaqueWindowStandin
{
    uint32_t attributes = 0;
    OpaqueViewStandin root;
    OpaqueViewStandin* content = nullptr;
    EventTargetStandin target{"window"};
};

// Parameters keyed by name, each holding its type and a copy of its bytes; setting the same name
// again replaces it.
struct OpaqueEventStandin
{
    uint32_t eventClass, kind;
    std::map<uint32_t, std::pair<uint32_t, std::vector<uint8_t>>> params;
};

struct EventHandlerStandin
{
    EventTargetStandin* target;
    EventHandlerUPP handler;
    std::vector<std::pair<uint32_t, uint32_t>> types;
    void* userData;
};

struct EventLoopTimerStandin
{
    double delay, interval;
    EventLoopTimerUPP callback;
    void* userData;
};

} // extern "C"

namespace {

constexpr OSStatus kNoErr = 0, kParamErr = -50, kEventNotHandled = -9874, kParameterNotFound = -9870, kNeedsCompositedWindow = -30598;
constexpr uint32_t kCompositing = 0x80000;

// Handlers are kept in installation order, which is the order dispatch tries them in.
std::vector<std::unique_ptr<EventHandlerStandin>> handlers;
std::vector<std::unique_ptr<EventLoopTimerStandin>> timers;
// Owns every user pane for the life of the process; destroyWindow only detaches them.
std::vector<std::unique_ptr<OpaqueViewStandin>> panes;
// Only its address is used, as the identity of the main event loop.
int mainLoop;

// Matching handlers are gathered before any is called, and the break means a handler listing the
// same type twice is called once; the first result other than kEventNotHandled ends the chain, so
// if A declines and B returns 0, the result is 0 and C is not called.
OSStatus dispatch(EventTargetStandin* target, OpaqueEventStandin* event)
{
    std::vector<EventHandlerStandin*> matching;
    for (auto& h : handlers)
        if (h->target == target)
            for (auto& t : h->types)
                if (t.first == event->eventClass && t.second == event->kind)
                {
                    matching.push_back(h.get());
                    break;
                }
    for (EventHandlerStandin* h : matching)
    {
        const OSStatus r = h->handler(nullptr, event, h->userData);
        if (r != kEventNotHandled)
            return r;
    }
    return kEventNotHandled;
}

// Sums the frames of the view and its ancestors, starting below the title bar: a pane at (10, 20)
// under a root at (0, 0) is at (10, 20 + kTitleBarHeight) in window space.
HIPointStandin originInWindow(OpaqueViewStandin* v)
{
    HIPointStandin o{0, kTitleBarHeight};
    for (; v != nullptr; v = v->parent)
    {
        o.x += v->frame.x;
        o.y += v->frame.y;
    }
    return o;
}

} // namespace

extern "C" {

void* GetMainEventLoop() { return &mainLoop; }

// The type list is copied, so the caller's array need not outlive the call; the handler stays
// until RemoveEventHandler.
OSStatus InstallEventHandler(EventTargetStandin* target, EventHandlerUPP handler, unsigned long numTypes, const EventTypeSpecStandin* list,
                             void* userData, EventHandlerStandin** outRef)
{
    if (target == nullptr || handler == nullptr)
        return kParamErr;
    auto h = std::make_unique<EventHandlerStandin>();
    h->target = target;
    h->handler = handler;
    h->userData = userData;
    for (unsigned long i = 0; i < numTypes; ++i)
        h->types.push_back({list[i].eventClass, list[i].eventKind});
    if (outRef != nullptr)
        *outRef = h.get();
    handlers.push_back(std::move(h));
    return kNoErr;
}

// An unknown or already removed handler gives kParamErr.
OSStatus RemoveEventHandler(EventHandlerStandin* handler)
{
    for (size_t i = 0; i < handlers.size(); ++i)
        if (handlers[i].get() == handler)
        {
            handlers.erase(handlers.begin() + static_cast<long>(i));
            return kNoErr;
        }
    return kParamErr;
}

EventTargetStandin* GetControlEventTarget(OpaqueViewStandin* control) { return control ? &control->target : nullptr; }
EventTargetStandin* GetWindowEventTarget(OpaqueWindowStandin* window) { return window ? &window->target : nullptr; }

OSStatus GetWindowAttributes(OpaqueWindowStandin* window, uint32_t* out)
{
    if (window == nullptr || out == nullptr)
        return kParamErr;
    *out = window->attributes;
    return kNoErr;
}

OpaqueViewStandin* HIViewGetRoot(OpaqueWindowStandin* window) { return window ? &window->root : nullptr; }

// Depth-first from start, start included, with the last child tried first; the first view whose
// signature and id both match is returned.
OSStatus HIViewFindByID(OpaqueViewStandin* start, HIViewIDStandin id, OpaqueViewStandin** out)
{
    if (start == nullptr || out == nullptr)
        return kParamErr;
    std::vector<OpaqueViewStandin*> stack{start};
    while (!stack.empty())
    {
        OpaqueViewStandin* v = stack.back();
        stack.pop_back();
        if (v->id.signature == id.signature && v->id.id == id.id)
        {
            *out = v;
            return kNoErr;
        }
        for (auto* c : v->children)
            stack.push_back(c);
    }
    return -30599; // errUnknownControl
}

// Each call appends a record; nothing is merged or cleared here.
OSStatus HIViewSetNeedsDisplayInRect(OpaqueViewStandin* view, const HIRectStandin* rect, unsigned char needsDisplay)
{
    if (view == nullptr || rect == nullptr)
        return kParamErr;
    view->needsDisplay.push_back({rect->x, rect->y, rect->width, rect->height, needsDisplay != 0});
    return kNoErr;
}

// Fails unless the parent belongs to a compositing window; a child that already has a parent is
// first taken out of that parent's children.
OSStatus HIViewAddSubview(OpaqueViewStandin* parent, OpaqueViewStandin* child)
{
    if (parent == nullptr || child == nullptr)
        return kParamErr;
    if (parent->window == nullptr || !(parent->window->attributes & kCompositing))
        return kNeedsCompositedWindow;
    if (child->parent != nullptr)
    {
        auto& siblings = child->parent->children;
        siblings.erase(std::find(siblings.begin(), siblings.end(), child));
    }
    parent->children.push_back(child);
    child->parent = parent;
    child->window = parent->window;
    return kNoErr;
}

void SizeControl(OpaqueViewStandin* control, int16_t width, int16_t height)
{
    if (control == nullptr)
        return;
    // Only the size changes; the origin stays where it was.
    control->frame.width = width;
    control->frame.height = height;
}

// Spaces: 3 window (structure, top left), 4 view (the view's own, top left).
OSStatus HIPointConvert(HIPointStandin* point, uint32_t sourceSpace, void* sourceObject, uint32_t destinationSpace, void* destinationObject)
{
    if (point == nullptr)
        return kParamErr;
    HIPointStandin p = *point;
    // Converts through window space: a view source adds the view's origin, a view destination
    // subtracts it. Example: (5, 5) in a pane at (10, 20) becomes (15, 25 + kTitleBarHeight) in
    // window space.
    if (sourceSpace == 4)
    {
        HIPointStandin o = originInWindow(static_cast<OpaqueViewStandin*>(sourceObject));
        p = {p.x + o.x, p.y + o.y};
    }
    else if (sourceSpace != 3)
        return kParamErr;
    if (destinationSpace == 4)
    {
        HIPointStandin o = originInWindow(static_cast<OpaqueViewStandin*>(destinationObject));
        p = {p.x - o.x, p.y - o.y};
    }
    else if (destinationSpace != 3)
        return kParamErr;
    *point = p;
    return kNoErr;
}

// The origin is always (0, 0), whatever the frame's position in the parent.
OSStatus HIViewGetBounds(OpaqueViewStandin* view, HIRectStandin* out)
{
    if (view == nullptr || out == nullptr)
        return kParamErr;
    *out = {0, 0, view->frame.width, view->frame.height};
    return kNoErr;
}

// The pane is attached to the root view, not the content view. Example: top 10, left 20, bottom
// 110, right 220 give x 20, y 10, width 200, height 100.
OSStatus CreateUserPaneControl(OpaqueWindowStandin* window, const RectStandin* bounds, uint32_t features, OpaqueViewStandin** out)
{
    if (window == nullptr || bounds == nullptr || out == nullptr)
        return kParamErr;
    auto v = std::make_unique<OpaqueViewStandin>();
    v->window = window;
    v->parent = &window->root;
    v->frame = {double(bounds->left), double(bounds->top), double(bounds->right - bounds->left), double(bounds->bottom - bounds->top)};
    v->features = features;
    v->userPane = true;
    window->root.children.push_back(v.get());
    *out = v.get();
    panes.push_back(std::move(v));
    return kNoErr;
}

uint32_t GetEventClass(OpaqueEventStandin* event) { return event->eventClass; }
uint32_t GetEventKind(OpaqueEventStandin* event) { return event->kind; }

OSStatus GetEventParameter(OpaqueEventStandin* event, uint32_t name, uint32_t desiredType, uint32_t* outActualType, unsigned long bufferSize,
                           unsigned long* outActualSize, void* outData)
{
    auto it = event->params.find(name);
    if (it == event->params.end())
        return kParameterNotFound;
    const auto& [type, bytes] = it->second;
    // The type must match exactly unless the wildcard is asked for.
    if (desiredType != type && desiredType != 0x2A2A2A2A) // typeWildCard '****'
        return -9875;                                   // eventParameterCoercionErr
    if (outActualType != nullptr)
        *outActualType = type;
    // The full size is reported while the copy is cut to bufferSize, so a caller can learn the
    // size with a small buffer; a null outData copies nothing.
    if (outActualSize != nullptr)
        *outActualSize = bytes.size();
    if (outData != nullptr)
        std::memcpy(outData, bytes.data(), std::min<size_t>(bufferSize, bytes.size()));
    return kNoErr;
}

OSStatus InstallEventLoopTimer(void* loop, double delay, double interval, EventLoopTimerUPP callback, void* userData, EventLoopTimerStandin** out)
{
    // Only the main loop's address is accepted.
    if (loop != &mainLoop || callback == nullptr)
        return kParamErr;
    // delay and interval are only stored and reported; fireTimers calls the callbacks without
    // looking at them.
    auto t = std::make_unique<EventLoopTimerStandin>(EventLoopTimerStandin{delay, interval, callback, userData});
    if (out != nullptr)
        *out = t.get();
    timers.push_back(std::move(t));
    return kNoErr;
}

OSStatus RemoveEventLoopTimer(EventLoopTimerStandin* timer)
{
    for (size_t i = 0; i < timers.size(); ++i)
        if (timers[i].get() == timer)
        {
            timers.erase(timers.begin() + static_cast<long>(i));
            return kNoErr;
        }
    return kParamErr;
}

} // extern "C"

namespace standin::hitoolbox {

// The content view fills the window and carries the id ('wind', 1), so HIViewFindByID from the
// root finds it.
WindowRef makeWindow(int width, int height, uint32_t attributes)
{
    auto* w = new OpaqueWindowStandin;
    w->attributes = attributes;
    w->root.window = w;
    w->root.frame = {0, 0, double(width), double(height)};
    w->content = new OpaqueViewStandin;
    w->content->window = w;
    w->content->parent = &w->root;
    w->content->frame = {0, 0, double(width), double(height)};
    w->content->id = {fourCC("wind"), 1};
    w->root.children.push_back(w->content);
    return w;
}

void destroyWindow(WindowRef window)
{
    // This window's panes are detached so that userPanes can still list them without pointing at
    // the deleted window.
    for (auto& p : panes)
        if (p->window == window)
        {
            p->window = nullptr;
            p->parent = nullptr;
        }
    delete window->content;
    delete window;
}

ViewRef contentView(WindowRef window) { return window->content; }

ViewInfo viewInfo(ViewRef v)
{
    return {v->window, v->parent, v->frame.x, v->frame.y, v->frame.width, v->frame.height, v->features, v->userPane};
}

std::vector<ViewRef> userPanes()
{
    std::vector<ViewRef> out;
    for (auto& p : panes)
        out.push_back(p.get());
    return out;
}

// The caller owns the event and frees it with destroyEvent.
EventRef makeEvent(uint32_t eventClass, uint32_t kind) { return new OpaqueEventStandin{eventClass, kind, {}}; }

void setParameter(EventRef event, uint32_t name, uint32_t type, const void* data, size_t size)
{
    const auto* b = static_cast<const uint8_t*>(data);
    event->params[name] = {type, std::vector<uint8_t>(b, b + size)};
}

void destroyEvent(EventRef event) { delete event; }

int32_t sendToWindow(WindowRef window, EventRef event) { return dispatch(&window->target, event); }
int32_t sendToControl(ViewRef control, EventRef event) { return dispatch(&control->target, event); }

int32_t drawControl(ViewRef control, CGContextStandin* context)
{
    EventRef e = makeEvent(fourCC("cntl"), 4);
    // The context travels as the event's 'cntx' parameter, of type 'cntx'.
    setParameter(e, fourCC("cntx"), fourCC("cntx"), context);
    // Each draw event starts from the context's state as the view system set it up.
    standin::coregraphics::saveState(context);
    const int32_t r = sendToControl(control, e);
    standin::coregraphics::restoreState(context);
    destroyEvent(e);
    return r;
}

std::vector<HandlerInfo> installedHandlers()
{
    std::vector<HandlerInfo> out;
    for (auto& h : handlers)
        out.push_back({h->target->kind, h->types});
    return out;
}

std::vector<TimerInfo> installedTimers()
{
    std::vector<TimerInfo> out;
    for (auto& t : timers)
        out.push_back({t->delay, t->interval});
    return out;
}

// Works from a snapshot of the installed timers, calling each once whatever its delay; the count
// is the number installed when the pass began.
int fireTimers()
{
    std::vector<EventLoopTimerStandin*> list;
    for (auto& t : timers)
        list.push_back(t.get());
    for (auto* t : list)
        t->callback(t, t->userData);
    return static_cast<int>(list.size());
}

std::vector<NeedsDisplay> takeNeedsDisplay(ViewRef view)
{
    std::vector<NeedsDisplay> out;
    // The swap leaves the view's list empty, so each invalidation is reported once.
    out.swap(view->needsDisplay);
    return out;
}

} // namespace standin::hitoolbox

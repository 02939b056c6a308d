#pragma once
// Test controls of the HIToolbox stand-in: host windows with a content view, events sent to the
// handlers installed on a window or a control, the control-draw event, and the event-loop timers.

#include <cstdint>
#include <string>
#include <vector>

extern "C" {
struct CGContextStandin;
struct OpaqueWindowStandin;
struct OpaqueViewStandin;
struct OpaqueEventStandin;
}

namespace standin::hitoolbox {

using WindowRef = OpaqueWindowStandin*;
using ViewRef = OpaqueViewStandin*;
using EventRef = OpaqueEventStandin*;

constexpr uint32_t fourCC(const char (&c)[5])
{
    return uint32_t(uint8_t(c[0])) << 24 | uint32_t(uint8_t(c[1])) << 16 | uint32_t(uint8_t(c[2])) << 8 | uint32_t(uint8_t(c[3]));
}

constexpr double kTitleBarHeight = 22; // the content starts this far below the window's top

// A host window whose content area has the given size; attributes as GetWindowAttributes answers.
WindowRef makeWindow(int width, int height, uint32_t attributes);
void destroyWindow(WindowRef window);
ViewRef contentView(WindowRef window);

struct ViewInfo
{
    WindowRef window;
    ViewRef parent;
    double x, y, width, height; // frame in the parent
    uint32_t features;
    bool userPane;
};
ViewInfo viewInfo(ViewRef view);
std::vector<ViewRef> userPanes();

// Events: made by the test, parameters stored as bytes of a type.
EventRef makeEvent(uint32_t eventClass, uint32_t kind);
void setParameter(EventRef event, uint32_t name, uint32_t type, const void* data, size_t size);
template <class T>
void setParameter(EventRef event, uint32_t name, uint32_t type, const T& value)
{
    setParameter(event, name, type, &value, sizeof(T));
}
void destroyEvent(EventRef event);

// Sends the event to the handlers installed on the window's or the control's target; the first
// one that does not answer eventNotHandledErr (-9874) ends the dispatch. Returns the answer.
int32_t sendToWindow(WindowRef window, EventRef event);
int32_t sendToControl(ViewRef control, EventRef event);
// A control-draw event ('cntl', 4) carrying the context in 'cntx'.
int32_t drawControl(ViewRef control, CGContextStandin* context);

struct HandlerInfo
{
    std::string target; // "window" or "control"
    std::vector<std::pair<uint32_t, uint32_t>> types;
};
std::vector<HandlerInfo> installedHandlers();
struct TimerInfo
{
    double delay, interval;
};
std::vector<TimerInfo> installedTimers();
// Fires every installed timer once; returns how many.
int fireTimers();

struct NeedsDisplay
{
    double x, y, width, height;
    bool needs;
};
std::vector<NeedsDisplay> takeNeedsDisplay(ViewRef view);

} // namespace standin::hitoolbox

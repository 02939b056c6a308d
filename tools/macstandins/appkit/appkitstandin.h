#pragma once
// Test controls of the AppKit stand-in: windows and views, events delivered as AppKit would, and
// displaying a view into a captured surface.

#include <string>
#include <vector>

#include "coreimage/coreimagestandin.h"
#include "objc/standinclass.h"

namespace standin::appkit {

struct EventFields
{
    NSPoint locationInWindow{0, 0};
    unsigned long modifierFlags = 0;
    long clickCount = 1;
    long buttonNumber = 0;
    double deltaX = 0, deltaY = 0;
    unsigned short keyCode = 0;
    bool hasCharacters = false;
    std::u16string characters; // charactersIgnoringModifiers (nil when hasCharacters is false)
};
// An autoreleased NSEvent.
id makeEvent(const EventFields& fields);
// What +[NSEvent pressedMouseButtons] answers.
void setPressedMouseButtons(unsigned long buttons);
// The next `count` -[NSView initWithFrame:] (of any view class) fail: the view is released and nil
// answered, as when AppKit cannot make a view.
void refuseViewInits(int count);

// A host window (retained; release it) of the given content size, and its content view.
id makeHostWindow(double width, double height);
id contentView(id window);
id windowOf(id view);
id superviewOf(id view);
std::vector<id> subviewsOf(id view);
NSRect frameOf(id view);
id firstResponder(id window);
bool acceptsMouseMovedEvents(id window);
bool isKeyAndFront(id window);
std::string windowSetup(id window); // "x y w h styleMask backing defer"

// Rectangles given to setNeedsDisplayInRect: since the last call.
std::vector<NSRect> takeNeedsDisplay(id view);
// Displays the view as AppKit does when it redraws: makes a current NSGraphicsContext over the
// view's surface and sends drawRect: with the union of the pending rectangles (the bounds when
// whole is true or nothing is pending). Returns the surface. Drains the autorelease pool.
const coreimage::Surface& display(id view, bool whole);
const coreimage::Surface& surfaceOf(id view);

// Key codes that reached NSResponder's own keyDown: (events no view handled).
std::vector<unsigned short> unhandledKeys();
// Pushes minus pops of NSCursor.
int cursorDepth();
int applicationLoadCount();
std::string applicationState(); // "policy activated events-sent"
// Events that -[NSWindow nextEventMatchingMask:] hands out, in order (retained until handed out).
void queueEvent(id window, id event);
unsigned long lastEventMask();

} // namespace standin::appkit

/*
 * Wraps the AppKit event, view, window, application and cursor objects, plus the Core Image pieces
 * used to draw a bitmap into a view. Each struct derives from NSObject and holds only the id.
 * Results that are objects come back wrapped in the matching struct, so calls chain, as in
 * window.contentView().bounds().
 */
#pragma once
// AppKit and Core Image objects as thin wrappers of their id: each method sends its selector.
// Records larger than 16 bytes (NSRect) come back through objc_msgSend_stret.

#include "dynbind/cocoa/foundation.h"

namespace dynbind {

// NSEvent modifier flags and the buttons of pressedMouseButtons.
constexpr NSUInteger NSShiftKeyMask = 0x20000;
// Each mask is a single distinct bit, so modifierFlags() & mask tests one key.
constexpr NSUInteger NSControlKeyMask = 0x40000;
constexpr NSUInteger NSAlternateKeyMask = 0x80000;

struct NSEvent : NSObject
{
    // Sent to the NSEvent class object rather than an instance, so no event is needed.
    static NSUInteger pressedMouseButtons() noexcept { return sendMessage<NSUInteger>(getClass("NSEvent"), "pressedMouseButtons"); }
    // An NSPoint is two doubles, 16 bytes, so it comes back in registers through plain
    // objc_msgSend.
    NSPoint locationInWindow() const noexcept { return sendMessage<NSPoint>(ptr, "locationInWindow"); }
    NSUInteger modifierFlags() const noexcept { return sendMessage<NSUInteger>(ptr, "modifierFlags"); }
    NSInteger clickCount() const noexcept { return sendMessage<NSInteger>(ptr, "clickCount"); }
    NSInteger buttonNumber() const noexcept { return sendMessage<NSInteger>(ptr, "buttonNumber"); }
    double deltaX() const noexcept { return sendMessage<double>(ptr, "deltaX"); }
    double deltaY() const noexcept { return sendMessage<double>(ptr, "deltaY"); }
    unsigned short keyCode() const noexcept { return sendMessage<unsigned short>(ptr, "keyCode"); }
    // The braces build the NSString wrapper around the returned id without retaining it.
    NSString charactersIgnoringModifiers() const noexcept { return {sendMessage<id>(ptr, "charactersIgnoringModifiers")}; }
};

// Declared ahead so that NSView::window can name its result; that body follows the NSWindow
// definition.
struct NSWindow;

struct NSView : NSObject
{
    // Sent to an allocated instance; the returned id, not the receiver's, is the initialised view
    // to keep.
    NSView initWithFrame(NSRect frame) const noexcept { return {sendMessage<id>(ptr, "initWithFrame:", frame)}; }
    void addSubview(NSView view) const noexcept { sendMessage(ptr, "addSubview:", view.ptr); }
    void removeFromSuperview() const noexcept { sendMessage(ptr, "removeFromSuperview"); }
    void setNeedsDisplayInRect(NSRect rect) const noexcept { sendMessage(ptr, "setNeedsDisplayInRect:", rect); }
    // NSRect is 32 bytes, so the result is returned in memory and needs the stret entry point.
    NSRect bounds() const noexcept { return sendMessageStret<NSRect>(ptr, "bounds"); }
    NSWindow window() const noexcept;
    NSPoint convertPointFromView(NSPoint point, NSView view) const noexcept
    {
        return sendMessage<NSPoint>(ptr, "convertPoint:fromView:", point, view.ptr);
    }
};

struct NSWindow : NSObject
{
    static NSWindow alloc() noexcept { return {sendMessage<id>(getClass("NSWindow"), "alloc")}; }
    // Sent to the result of alloc(). The bool flag becomes the runtime's signed-char BOOL so the
    // cast signature passes the type the method expects.
    NSWindow initWithContentRect(NSRect rect, NSUInteger styleMask, NSUInteger backing, bool defer) const noexcept
    {
        return {sendMessage<id>(ptr, "initWithContentRect:styleMask:backing:defer:", rect, styleMask, backing,
                                static_cast<BOOL>(defer ? YES : NO))};
    }
    void makeKeyAndOrderFront(id sender) const noexcept { sendMessage(ptr, "makeKeyAndOrderFront:", sender); }
    NSView contentView() const noexcept { return {sendMessage<id>(ptr, "contentView")}; }
    // Any non-zero BOOL counts as success.
    bool makeFirstResponder(NSView view) const noexcept { return sendMessage<BOOL>(ptr, "makeFirstResponder:", view.ptr) != NO; }
    void setAcceptsMouseMovedEvents(bool yes) const noexcept
    {
        sendMessage(ptr, "setAcceptsMouseMovedEvents:", static_cast<BOOL>(yes ? YES : NO));
    }
    NSEvent nextEventMatchingMask(NSUInteger mask) const noexcept { return {sendMessage<id>(ptr, "nextEventMatchingMask:", mask)}; }
    void close() const noexcept { sendMessage(ptr, "close"); }
};

// Defined here because NSWindow must be complete before it can be returned by value.
inline NSWindow NSView::window() const noexcept { return {sendMessage<id>(ptr, "window")}; }

struct NSApplication : NSObject
{
    static NSApplication sharedApplication() noexcept { return {sendMessage<id>(getClass("NSApplication"), "sharedApplication")}; }
    bool setActivationPolicy(NSInteger policy) const noexcept { return sendMessage<BOOL>(ptr, "setActivationPolicy:", policy) != NO; }
    void activateIgnoringOtherApps(bool flag) const noexcept
    {
        sendMessage(ptr, "activateIgnoringOtherApps:", static_cast<BOOL>(flag ? YES : NO));
    }
    void sendEvent(NSEvent event) const noexcept { sendMessage(ptr, "sendEvent:", event.ptr); }
};

struct NSCursor : NSObject
{
    static NSCursor arrowCursor() noexcept { return {sendMessage<id>(getClass("NSCursor"), "arrowCursor")}; }
    void push() const noexcept { sendMessage(ptr, "push"); }
    // Sent to the class; it undoes the latest push, so the two calls must pair.
    static void pop() noexcept { sendMessage(getClass("NSCursor"), "pop"); }
};

struct CIImage : NSObject
{
    // format is one of the kCIFormat values from cocoa.h, and bytesPerRow must cover a full row of
    // pixels in that format.
    static CIImage imageWithBitmapData(NSData data, size_t bytesPerRow, CGSize size, int format, CGColorSpaceRef colorSpace) noexcept
    {
        return {sendMessage<id>(getClass("CIImage"), "imageWithBitmapData:bytesPerRow:size:format:colorSpace:", data.ptr, bytesPerRow,
                                size, format, colorSpace)};
    }
};

struct CIContext : NSObject
{
    // Draws fromRect, given in image coordinates, into inRect of the context; both rectangles
    // travel by value.
    void drawImage(CIImage image, NSRect inRect, NSRect fromRect) const noexcept
    {
        sendMessage(ptr, "drawImage:inRect:fromRect:", image.ptr, inRect, fromRect);
    }
};

struct NSGraphicsContext : NSObject
{
    static NSGraphicsContext currentContext() noexcept
    {
        return {sendMessage<id>(getClass("NSGraphicsContext"), "currentContext")};
    }
    CIContext getCIContext() const noexcept { return {sendMessage<id>(ptr, "CIContext")}; }
};

struct NSColorSpace : NSObject
{
    static NSColorSpace sRGBColorSpace() noexcept { return {sendMessage<id>(getClass("NSColorSpace"), "sRGBColorSpace")}; }
    // Answers the underlying CGColorSpaceRef, as taken by imageWithBitmapData.
    CGColorSpaceRef getCGColorSpace() const noexcept { return sendMessage<CGColorSpaceRef>(ptr, "CGColorSpace"); }
};

} // namespace dynbind

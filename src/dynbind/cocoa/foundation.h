/*
 * Wraps Foundation objects. NSObject holds the id and the retain and release sends, and each
 * subclass adds the selectors it uses, returning other objects in their own wrappers.
 */
#pragma once
// Foundation objects as thin wrappers of their id: each method sends its selector.

#include <cstddef>
#include <cstdint>

#include "dynbind/carbon/coregraphics.h"
#include "dynbind/cocoa/cocoa.h"

namespace dynbind {

// On LP64 the NS geometry records are the CG ones.
using NSPoint = CGPoint;
using NSSize = CGSize;
using NSRect = CGRect;

struct NSObject
{
    // Null for a default-constructed wrapper; a message to it is a send with a nil receiver.
    id ptr = nullptr;

    explicit operator bool() const noexcept { return ptr != nullptr; }
    // Returns a copy of this wrapper holding the same id, so .ptr can follow the call.
    NSObject retain() const noexcept
    {
        sendMessage<id>(ptr, "retain");
        return *this;
    }
    void release() const noexcept { sendMessage(ptr, "release"); }
    static Class getClass(const char* name) noexcept { return objc_getClass(name); }
};

struct NSString : NSObject
{
    // An autoreleased string of the UTF-16 text (not retained here). The text need not be terminated.
    static NSString stringWith(const char16_t* text, size_t length) noexcept;

    NSUInteger length() const noexcept { return sendMessage<NSUInteger>(ptr, "length"); }
    // unichar is 16 bits, matching char16_t.
    char16_t characterAtIndex(NSUInteger index) const noexcept { return sendMessage<char16_t>(ptr, "characterAtIndex:", index); }
};

struct NSData : NSObject
{
    // With freeWhenDone set, the NSData frees bytes with free() when it is deallocated, so they
    // must come from malloc.
    static NSData dataWithBytesNoCopy(void* bytes, NSUInteger length, bool freeWhenDone) noexcept
    {
        return {sendMessage<id>(getClass("NSData"), "dataWithBytesNoCopy:length:freeWhenDone:", bytes, length,
                                static_cast<BOOL>(freeWhenDone ? YES : NO))};
    }
};

struct NSDate : NSObject
{
    static double timeIntervalSinceReferenceDate() noexcept
    {
        return sendMessage<double>(getClass("NSDate"), "timeIntervalSinceReferenceDate");
    }
};

struct NSTimer : NSObject
{
    // A timer made this way is not scheduled; it fires only after addTimer puts it on a run loop.
    static NSTimer timerWithTimeInterval(double seconds, id target, SEL selector, id userInfo, bool repeats) noexcept
    {
        return {sendMessage<id>(getClass("NSTimer"), "timerWithTimeInterval:target:selector:userInfo:repeats:", seconds, target,
                                selector, userInfo, static_cast<BOOL>(repeats ? YES : NO))};
    }
    void invalidate() const noexcept { sendMessage(ptr, "invalidate"); }
};

struct NSRunLoop : NSObject
{
    static NSRunLoop currentRunLoop() noexcept { return {sendMessage<id>(getClass("NSRunLoop"), "currentRunLoop")}; }
    // mode is a run-loop mode string such as NSRunLoopCommonModes.
    void addTimer(NSTimer timer, NSString mode) const noexcept { sendMessage(ptr, "addTimer:forMode:", timer.ptr, mode.ptr); }
};

} // namespace dynbind

#pragma once
// Test controls of the Foundation stand-in: strings, data, the reference-date clock, timers and the
// run loop.

#include <string>
#include <vector>

#include "objc/objcstandin.h"

namespace standin::foundation {

// An autoreleased NSString of the text, and the text of an NSString.
id makeString(const std::u16string& text);
std::u16string stringText(id string);

// The bytes and length an NSData covers.
const void* dataBytes(id data);
unsigned long dataLength(id data);

// What +[NSDate timeIntervalSinceReferenceDate] answers.
void setReferenceTime(double seconds);
double referenceTime();

struct TimerInfo
{
    id timer;
    double interval;
    id target;
    std::string selector;
    bool repeats;
    bool valid;
    std::vector<std::u16string> modes; // of addTimer:forMode: on the current run loop
};
std::vector<TimerInfo> timers();
// Fires every valid timer of the current run loop once (as one run-loop pass does), then drains the
// autorelease pool. Returns how many fired.
int fireTimers();

// Messages NSLog printed, in order.
std::vector<std::string> logLines();
long memoryPagesAllocated();

} // namespace standin::foundation

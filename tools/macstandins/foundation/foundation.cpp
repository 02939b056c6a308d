// Foundation stand-in: NSString, NSData, NSDate, NSTimer, NSRunLoop, NSLog and the memory-page calls.

#include "foundation/foundationstandin.h"
#include "objc/standinclass.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace standin::foundation {
namespace {

// Guards logs, pages and referenceSeconds only; the object states below are used without a lock.
std::mutex lock;
std::vector<std::string> logs;
// Incremented by each NSAllocateMemoryPages and decremented by each NSDeallocateMemoryPages.
long pages = 0;
double referenceSeconds = 820000000.0; // late 2026: the milliseconds do not fit 32 bits

// text is the UTF-16 contents; utf8 is rebuilt on each UTF8String call, so the returned pointer
// holds only until the next call or the string's destruction.
struct StringState
{
    std::u16string text;
    std::string utf8;
};
// The bytes are borrowed, not copied; they are passed to std::free only when freeWhenDone was set,
// so such buffers must come from the malloc family.
struct DataState
{
    void* bytes = nullptr;
    unsigned long length = 0;
    bool freeWhenDone = false;
    ~DataState()
    {
        if (freeWhenDone)
            std::free(bytes);
    }
};
// valid goes false once, on the first invalidate; modes grows by one entry for each
// addTimer:forMode: call, repeats included.
struct TimerState
{
    double interval = 0;
    id target = nullptr;
    SEL selector = nullptr;
    bool repeats = false;
    bool valid = true;
    std::vector<std::u16string> modes;
};
struct RunLoopState
{
    std::vector<id> timers; // retained
};

Class stringClass, dataClass, timerClass, runLoopClass;
// The one run loop that currentRunLoop returns, whichever thread asks.
id theRunLoop;

id stringWithCharacters(id cls, SEL, const uint16_t* chars, unsigned long length)
{
    id s = makeInstance(reinterpret_cast<Class>(cls));
    auto* st = stateOf<StringState>(s);
    st->text.assign(reinterpret_cast<const char16_t*>(chars), length);
    return autoreleased(s);
}
unsigned long stringLength(id self, SEL) { return stateOf<StringState>(self)->text.size(); }
// std::u16string::at throws std::out_of_range for an index at or past the length.
uint16_t stringCharacterAt(id self, SEL, unsigned long i) { return stateOf<StringState>(self)->text.at(i); }
const char* stringUTF8(id self, SEL)
{
    auto* st = stateOf<StringState>(self);
    st->utf8.clear();
    for (char16_t c : st->text)
        st->utf8.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    return st->utf8.c_str();
}

id dataWithBytesNoCopy(id cls, SEL, void* bytes, unsigned long length, BOOL freeWhenDone)
{
    id d = makeInstance(reinterpret_cast<Class>(cls));
    auto* st = stateOf<DataState>(d);
    st->bytes = bytes;
    st->length = length;
    st->freeWhenDone = freeWhenDone != 0;
    return autoreleased(d);
}
const void* dataBytesImp(id self, SEL) { return stateOf<DataState>(self)->bytes; }
unsigned long dataLengthImp(id self, SEL) { return stateOf<DataState>(self)->length; }

double timeIntervalSinceReferenceDate(id, SEL)
{
    // Read under the lock because a test may change it through setReferenceTime.
    std::lock_guard<std::mutex> g(lock);
    return referenceSeconds;
}

// The new timer is not scheduled; it reaches the run loop only through addTimer:forMode:. userInfo
// is neither kept nor retained.
id timerWith(id cls, SEL, double interval, id target, SEL selector, id userInfo, BOOL repeats)
{
    (void)userInfo;
    id t = makeInstance(reinterpret_cast<Class>(cls));
    auto* st = stateOf<TimerState>(t);
    st->interval = interval;
    st->target = objc::send<id>(target, "retain"); // a timer keeps its target until invalidated
    st->selector = selector;
    st->repeats = repeats != 0;
    return autoreleased(t);
}
void timerInvalidate(id self, SEL)
{
    auto* st = stateOf<TimerState>(self);
    // A second invalidate returns here, so the target and the run loop's reference are each
    // released once.
    if (!st->valid)
        return;
    st->valid = false;
    id target = st->target;
    st->target = nullptr;
    objc::send(target, "release");
    // The run loop lets go of it.
    auto* rl = stateOf<RunLoopState>(theRunLoop);
    // The run loop's reference is dropped last; if it was the only one, self may be freed by that
    // release, which is why the loop breaks and st is not touched afterwards.
    for (size_t i = 0; i < rl->timers.size(); ++i)
        if (rl->timers[i] == self)
        {
            rl->timers.erase(rl->timers.begin() + static_cast<long>(i));
            objc::send(self, "release");
            break;
        }
}
BOOL timerIsValid(id self, SEL) { return stateOf<TimerState>(self)->valid ? 1 : 0; }

id currentRunLoop(id, SEL) { return theRunLoop; }
// The mode is recorded on every call, but the timer is retained only the first time, so adding one
// timer in two modes gives two mode entries and one run-loop reference.
void addTimerForMode(id self, SEL, id timer, id mode)
{
    auto* rl = stateOf<RunLoopState>(self);
    stateOf<TimerState>(timer)->modes.push_back(stringText(mode));
    for (id t : rl->timers)
        if (t == timer)
            return;
    rl->timers.push_back(objc::send<id>(timer, "retain"));
}

struct Setup
{
    Setup()
    {
        stringClass = defineStatefulClass<StringState>("NSString", "NSObject");
        objc::addClassMethod(stringClass, "stringWithCharacters:length:", reinterpret_cast<IMP>(&stringWithCharacters), "@@:r^SQ");
        objc::addMethod(stringClass, "length", reinterpret_cast<IMP>(&stringLength), "Q@:");
        objc::addMethod(stringClass, "characterAtIndex:", reinterpret_cast<IMP>(&stringCharacterAt), "S@:Q");
        objc::addMethod(stringClass, "UTF8String", reinterpret_cast<IMP>(&stringUTF8), "r*@:");
        objc::finishClass(stringClass);

        dataClass = defineStatefulClass<DataState>("NSData", "NSObject");
        objc::addClassMethod(dataClass, "dataWithBytesNoCopy:length:freeWhenDone:", reinterpret_cast<IMP>(&dataWithBytesNoCopy), "@@:^vQc");
        objc::addMethod(dataClass, "bytes", reinterpret_cast<IMP>(&dataBytesImp), "r^v@:");
        objc::addMethod(dataClass, "length", reinterpret_cast<IMP>(&dataLengthImp), "Q@:");
        objc::finishClass(dataClass);

        Class date = objc::defineClass("NSDate", "NSObject");
        objc::addClassMethod(date, "timeIntervalSinceReferenceDate", reinterpret_cast<IMP>(&timeIntervalSinceReferenceDate), "d@:");
        objc::finishClass(date);

        timerClass = defineStatefulClass<TimerState>("NSTimer", "NSObject");
        objc::addClassMethod(timerClass, "timerWithTimeInterval:target:selector:userInfo:repeats:", reinterpret_cast<IMP>(&timerWith), "@@:d@:@c");
        objc::addMethod(timerClass, "invalidate", reinterpret_cast<IMP>(&timerInvalidate));
        objc::addMethod(timerClass, "isValid", reinterpret_cast<IMP>(&timerIsValid), "c@:");
        objc::finishClass(timerClass);

        runLoopClass = defineStatefulClass<RunLoopState>("NSRunLoop", "NSObject");
        objc::addClassMethod(runLoopClass, "currentRunLoop", reinterpret_cast<IMP>(&currentRunLoop));
        objc::addMethod(runLoopClass, "addTimer:forMode:", reinterpret_cast<IMP>(&addTimerForMode), "v@:@@");
        objc::finishClass(runLoopClass);
        theRunLoop = makeInstance(runLoopClass); // lives as long as the process
    }
};
Setup setup;

} // namespace

id makeString(const std::u16string& text)
{
    // The selector argument is ignored by the implementation, so null is passed.
    return stringWithCharacters(reinterpret_cast<id>(stringClass), nullptr, reinterpret_cast<const uint16_t*>(text.data()), text.size());
}

std::u16string stringText(id string)
{
    if (string == nullptr)
        return u"<nil>";
    // Compares the exact class, so an instance of any other class, subclasses included, reads as
    // not an NSString.
    if (object_getClass(string) != stringClass)
        return u"<not an NSString>";
    return stateOf<StringState>(string)->text;
}

const void* dataBytes(id data) { return stateOf<DataState>(data)->bytes; }
unsigned long dataLength(id data) { return stateOf<DataState>(data)->length; }

void setReferenceTime(double seconds)
{
    std::lock_guard<std::mutex> g(lock);
    referenceSeconds = seconds;
}
double referenceTime()
{
    std::lock_guard<std::mutex> g(lock);
    return referenceSeconds;
}

std::vector<TimerInfo> timers()
{
    std::vector<TimerInfo> out;
    // Copies each timer's fields out; the selector is turned into its name with sel_getName.
    for (id t : stateOf<RunLoopState>(theRunLoop)->timers)
    {
        auto* st = stateOf<TimerState>(t);
        out.push_back({t, st->interval, st->target, sel_getName(st->selector), st->repeats, st->valid, st->modes});
    }
    return out;
}

int fireTimers()
{
    // Works on a copy because firing can invalidate timers and erase them from the run loop's
    // vector; the extra retain keeps every listed timer alive until the final release, even one
    // invalidated by another timer's callback.
    std::vector<id> list = stateOf<RunLoopState>(theRunLoop)->timers;
    for (id t : list)
        objc::send(t, "retain");
    int fired = 0;
    for (id t : list)
    {
        auto* st = stateOf<TimerState>(t);
        // A timer invalidated earlier in this pass is skipped and not counted.
        if (st->valid)
        {
            // objc_msgSend is cast to the callback's signature, so the target receives the
            // selector with the timer as its one argument.
            reinterpret_cast<void (*)(id, SEL, id)>(&objc_msgSend)(st->target, st->selector, t);
            ++fired;
            // A one-shot timer is invalidated after it fires, which releases its target and
            // removes it from the run loop.
            if (!st->repeats)
                timerInvalidate(t, nullptr);
        }
    }
    for (id t : list)
        objc::send(t, "release");
    // Objects autoreleased by the callbacks are released here rather than left for a later drain.
    objc::drainAutoreleasePool();
    return fired;
}

std::vector<std::string> logLines()
{
    std::lock_guard<std::mutex> g(lock);
    return logs;
}

long memoryPagesAllocated()
{
    std::lock_guard<std::mutex> g(lock);
    return pages;
}

} // namespace standin::foundation

using namespace standin;

extern "C" {

// The format's own text goes to the log; its arguments are not expanded.
void NSLog(id format, ...)
{
    std::u16string t = foundation::stringText(format);
    // Each UTF-16 unit is narrowed to one char, so only ASCII text comes through unchanged.
    std::string line(t.begin(), t.end());
    std::fprintf(stderr, "NSLog: %s\n", line.c_str());
    std::lock_guard<std::mutex> g(foundation::lock);
    foundation::logs.push_back(line);
}

void* NSAllocateMemoryPages(unsigned long bytes)
{
    // A request for 0 bytes still allocates one; the memory is zero-filled.
    void* p = std::calloc(1, bytes ? bytes : 1);
    std::lock_guard<std::mutex> g(foundation::lock);
    ++foundation::pages;
    return p;
}

void NSDeallocateMemoryPages(void* ptr, unsigned long bytes)
{
    (void)bytes;
    // The size is ignored; each call lowers the counter by one, whatever was allocated.
    std::free(ptr);
    std::lock_guard<std::mutex> g(foundation::lock);
    --foundation::pages;
}

} // extern "C"

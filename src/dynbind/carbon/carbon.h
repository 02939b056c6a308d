/*
 * Declares the Carbon calls a plug-in window uses as function pointers generated from one X-macro
 * list, along with the plain types, structs and four-character constants their parameters take,
 * and the loader that binds them. The types follow LP64 sizes because each pointer is called with
 * exactly these arguments. The Mach clock sits outside the namespace and is declared for ordinary
 * linking.
 */
#pragma once
// HIToolbox through the Carbon umbrella, bound at run time: event handlers, parameters and timers,
// window attributes and the HIView calls that embed a user-pane control in a host window. Declared
// from Apple's published signatures and constants (LP64). Also the Mach clock of the system library.

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "dynbind/carbon/coregraphics.h"
#include "nemra/core/fourcc.h"
#include "nemra/core/sharedlib.h"

namespace dynbind {

using OSStatus = int32_t;
using OSType = uint32_t;
using ItemCount = unsigned long;
using ByteCount = unsigned long;
using EventParamName = OSType;
using EventParamType = OSType;
using WindowAttributes = uint32_t;
using HICoordinateSpace = uint32_t;
using EventTimerInterval = double;
using WindowRef = struct OpaqueWindowPtr*;
using ControlRef = struct OpaqueControlRef*;
using HIViewRef = ControlRef;
using EventRef = struct OpaqueEventRef*;
using EventTargetRef = struct OpaqueEventTargetRef*;
using EventHandlerRef = struct OpaqueEventHandlerRef*;
using EventHandlerCallRef = struct OpaqueEventHandlerCallRef*;
using EventLoopRef = struct OpaqueEventLoopRef*;
using EventLoopTimerRef = struct OpaqueEventLoopTimerRef*;
using HIPoint = CGPoint;
using HIRect = CGRect;
using EventHandlerUPP = OSStatus (*)(EventHandlerCallRef, EventRef, void*);
using EventLoopTimerUPP = void (*)(EventLoopTimerRef, void*);

// Passed to InstallEventHandler as an array with one entry for each class and kind the handler is
// to receive.
struct EventTypeSpec
{
    OSType eventClass;
    uint32_t eventKind;
};
struct HIViewID
{
    OSType signature;
    int32_t id;
};
// QuickDraw rectangle.
struct Rect
{
    // Uses the field order top, left, bottom, right in 16-bit integers, unlike the origin and size
    // of HIRect. CreateUserPaneControl takes its bounds in this form.
    int16_t top, left, bottom, right;
};
// Each struct is two 32-bit fields or four 16-bit ones, so any padding or wrong field type shows
// up here as a size other than 8, and not as garbled arguments at run time.
static_assert(sizeof(EventTypeSpec) == 8 && sizeof(HIViewID) == 8 && sizeof(Rect) == 8);

using nemra::fourCharCode;

// A handler returns noErr when it consumes an event and eventNotHandledErr to let the event go on
// to the next handler.
constexpr OSStatus noErr = 0;
constexpr OSStatus eventNotHandledErr = -9874;
// A single bit in the mask that GetWindowAttributes fills. Test it with &, because other
// attributes share the mask.
constexpr WindowAttributes kWindowCompositingAttribute = 0x80000;
constexpr HICoordinateSpace kHICoordSpaceWindow = 3;
constexpr HICoordinateSpace kHICoordSpaceView = 4;
// fourCharCode is usable in constexpr initializers, so these class codes can serve as case labels
// when switching on GetEventClass.
constexpr OSType kEventClassMouse = fourCharCode("mous");
constexpr OSType kEventClassKeyboard = fourCharCode("keyb");
constexpr OSType kEventClassControl = fourCharCode("cntl");
// Kinds are numbered within their class: 1 is both mouse-down and raw key-down. Match GetEventKind
// only together with GetEventClass.
constexpr uint32_t kEventMouseDown = 1, kEventMouseUp = 2, kEventMouseMoved = 5, kEventMouseDragged = 6, kEventMouseWheelMoved = 10;
constexpr uint32_t kEventRawKeyDown = 1, kEventRawKeyUp = 3;
constexpr uint32_t kEventControlDraw = 4;
constexpr EventParamName kEventParamWindowMouseLocation = fourCharCode("wmou");
constexpr EventParamName kEventParamKeyModifiers = fourCharCode("kmod");
constexpr EventParamName kEventParamMouseButton = fourCharCode("mbtn");
constexpr EventParamName kEventParamClickCount = fourCharCode("ccnt");
constexpr EventParamName kEventParamMouseWheelAxis = fourCharCode("mwax");
constexpr EventParamName kEventParamMouseWheelDelta = fourCharCode("mwdl");
constexpr EventParamName kEventParamKeyCode = fourCharCode("kcod");
constexpr EventParamName kEventParamKeyMacCharCodes = fourCharCode("kchr");
constexpr EventParamName kEventParamCGContextRef = fourCharCode("cntx");
// These are the types requested from GetEventParameter. The buffer passed with one must hold that
// type; for example, typeHIPoint needs 16 bytes, two doubles.
constexpr EventParamType typeHIPoint = fourCharCode("hipt");
constexpr EventParamType typeUInt32 = fourCharCode("magn");
constexpr EventParamType typeSInt32 = fourCharCode("long");
constexpr EventParamType typeMouseButton = fourCharCode("mbtn");
constexpr EventParamType typeMouseWheelAxis = fourCharCode("mwax");
constexpr EventParamType typeChar = fourCharCode("TEXT");
constexpr EventParamType typeCGContextRef = fourCharCode("cntx");
// Identifies a window's content view, for HIViewFindByID starting from the view that HIViewGetRoot
// returns.
constexpr HIViewID kHIViewWindowContentID = {fourCharCode("wind"), 1};

#define DYNBIND_CARBON_SYMBOLS(X)                                                                                  \
    X(GetMainEventLoop, EventLoopRef, (void))                                                                     \
    X(InstallEventHandler, OSStatus, (EventTargetRef, EventHandlerUPP, ItemCount, const EventTypeSpec*, void*, EventHandlerRef*)) \
    X(GetControlEventTarget, EventTargetRef, (ControlRef))                                                        \
    X(GetWindowEventTarget, EventTargetRef, (WindowRef))                                                          \
    X(GetWindowAttributes, OSStatus, (WindowRef, WindowAttributes*))                                              \
    X(HIViewGetRoot, HIViewRef, (WindowRef))                                                                      \
    X(HIViewFindByID, OSStatus, (HIViewRef, HIViewID, HIViewRef*))                                                \
    X(HIViewSetNeedsDisplayInRect, OSStatus, (HIViewRef, const HIRect*, Boolean))                                 \
    X(HIViewAddSubview, OSStatus, (HIViewRef, HIViewRef))                                                         \
    X(SizeControl, void, (ControlRef, int16_t, int16_t))                                                          \
    X(GetEventClass, uint32_t, (EventRef))                                                                        \
    X(GetEventKind, uint32_t, (EventRef))                                                                         \
    X(GetEventParameter, OSStatus, (EventRef, EventParamName, EventParamType, EventParamType*, ByteCount, ByteCount*, void*)) \
    X(RemoveEventLoopTimer, OSStatus, (EventLoopTimerRef))                                                        \
    X(RemoveEventHandler, OSStatus, (EventHandlerRef))                                                            \
    X(InstallEventLoopTimer, OSStatus,                                                                            \
      (EventLoopRef, EventTimerInterval, EventTimerInterval, EventLoopTimerUPP, void*, EventLoopTimerRef*))       \
    X(HIPointConvert, OSStatus, (HIPoint*, HICoordinateSpace, void*, HICoordinateSpace, void*))                   \
    X(HIViewGetBounds, OSStatus, (HIViewRef, HIRect*))                                                            \
    X(CreateUserPaneControl, OSStatus, (WindowRef, const Rect*, uint32_t, ControlRef*))

#define DYNBIND_DECLARE(name, ret, args) extern ret(*name) args;
DYNBIND_CARBON_SYMBOLS(DYNBIND_DECLARE)
#undef DYNBIND_DECLARE

// Binds the HIToolbox list, then CreateUserPaneControl, which the Carbon window needs as well.
class DynCarbonLoader final : public nemra::SharedLibLoader
{
public:
    DynCarbonLoader() noexcept;

protected:
    void loadSymbols() noexcept override;
};

// This is the global slot for the shared loader. The pointers above stay null until
// acquireCarbonFunctions has bound them through it.
extern std::atomic<DynCarbonLoader*> DynCarbon;
void acquireCarbonFunctions() noexcept;

} // namespace dynbind

// The Mach clock, from the system C library (linked, not bound).
extern "C" {
// This fraction turns mach_absolute_time ticks into nanoseconds as ticks * numer / denom. For
// example, numer 125 and denom 3 turn 3 ticks into 125 ns.
struct mach_timebase_info
{
    uint32_t numer;
    uint32_t denom;
};
// The parameter needs the struct keyword because this function's name hides the struct's plain
// name. extern "C" leaves both names unmangled.
int mach_timebase_info(struct mach_timebase_info* info);
// Returns a raw tick count. Scale differences by the fraction above before treating them as time.
uint64_t mach_absolute_time(void);
}

/*
 * Declares the AudioUnit and AudioToolbox calls as function pointers generated from two X-macro
 * lists, one per framework, along with the opaque types their signatures use and one loader class
 * and global atomic slot per framework. Each list is expanded here into extern declarations, and
 * in the source into null definitions and bind calls. Adding one entry to a list therefore
 * declares, defines and binds a new call.
 */
#pragma once
// AudioUnit and AudioToolbox, bound at run time: the calls a plug-in makes into its host's unit and
// the parameter-event notification. Declared from Apple's published signatures (LP64).

#include <atomic>
#include <cstdint>

#include "nemra/core/sharedlib.h"

namespace dynbind {

using OSStatus = int32_t;
using AudioUnit = struct ComponentInstanceRecord*;
using AudioUnitPropertyID = uint32_t;
using AudioUnitScope = uint32_t;
using AudioUnitElement = uint32_t;
using AudioUnitRenderActionFlags = uint32_t;
using AUEventListenerRef = struct AUListenerBase*;
// Only declared, never defined: the bound calls take these by pointer, so their layout is never
// needed here.
struct AudioTimeStamp;
struct AudioBufferList;
struct AudioUnitEvent;

// Each entry has the form X(name, return type, parameter list). The parameter list keeps its
// parentheses so that it can follow (*name) directly.
#define DYNBIND_AUDIOUNIT_SYMBOLS(X)                                                                                 \
    X(AudioUnitGetProperty, OSStatus, (AudioUnit, AudioUnitPropertyID, AudioUnitScope, AudioUnitElement, void*, uint32_t*)) \
    X(AudioUnitRender, OSStatus,                                                                                     \
      (AudioUnit, AudioUnitRenderActionFlags*, const AudioTimeStamp*, uint32_t, uint32_t, AudioBufferList*))

#define DYNBIND_AUDIOTOOLBOX_SYMBOLS(X) X(AUEventListenerNotify, OSStatus, (AUEventListenerRef, void*, const AudioUnitEvent*))

#define DYNBIND_DECLARE(name, ret, args) extern ret(*name) args;
DYNBIND_AUDIOUNIT_SYMBOLS(DYNBIND_DECLARE)
DYNBIND_AUDIOTOOLBOX_SYMBOLS(DYNBIND_DECLARE)
#undef DYNBIND_DECLARE

class DynAudioUnitLoader final : public nemra::SharedLibLoader
{
public:
    DynAudioUnitLoader() noexcept;

protected:
    void loadSymbols() noexcept override;
};

class DynAudioToolboxLoader final : public nemra::SharedLibLoader
{
public:
    DynAudioToolboxLoader() noexcept;

protected:
    void loadSymbols() noexcept override;
};

extern std::atomic<DynAudioUnitLoader*> DynAudioUnit;
extern std::atomic<DynAudioToolboxLoader*> DynAudioToolbox;
void acquireAudioUnitFunctions() noexcept;
void acquireAudioToolboxFunctions() noexcept;

} // namespace dynbind

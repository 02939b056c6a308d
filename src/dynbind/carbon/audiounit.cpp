/*
 * Defines each AudioUnit and AudioToolbox function pointer as null and gives each framework a
 * loader whose loadSymbols binds that framework's list by name. acquireAudioUnitFunctions and
 * acquireAudioToolboxFunctions pass the matching global slot to nemra::acquireLoader, and a
 * pointer stays null until its loader has bound it.
 */
#include "dynbind/carbon/audiounit.h"

#include "dynbind/frameworkroot.h"

namespace dynbind {

// Expands each list entry into the definition of its pointer, starting at nullptr, to match the
// extern declarations in the header.
#define DYNBIND_DEFINE(name, ret, args) ret(*name) args = nullptr;
DYNBIND_AUDIOUNIT_SYMBOLS(DYNBIND_DEFINE)
DYNBIND_AUDIOTOOLBOX_SYMBOLS(DYNBIND_DEFINE)
#undef DYNBIND_DEFINE

std::atomic<DynAudioUnitLoader*> DynAudioUnit{nullptr};
std::atomic<DynAudioToolboxLoader*> DynAudioToolbox{nullptr};

DynAudioUnitLoader::DynAudioUnitLoader() noexcept
    : SharedLibLoader(DYNBIND_FRAMEWORK_PATH("/System/Library/Frameworks/AudioUnit.framework/AudioUnit"))
{
}

void DynAudioUnitLoader::loadSymbols() noexcept
{
// #name turns each entry into its symbol string, which bindSymbol receives together with the
// pointer to fill.
#define DYNBIND_BIND(name, ret, args) bindSymbol(name, #name);
    DYNBIND_AUDIOUNIT_SYMBOLS(DYNBIND_BIND)
#undef DYNBIND_BIND
}

DynAudioToolboxLoader::DynAudioToolboxLoader() noexcept
    : SharedLibLoader(DYNBIND_FRAMEWORK_PATH("/System/Library/Frameworks/AudioToolbox.framework/AudioToolbox"))
{
}

void DynAudioToolboxLoader::loadSymbols() noexcept
{
#define DYNBIND_BIND(name, ret, args) bindSymbol(name, #name);
    DYNBIND_AUDIOTOOLBOX_SYMBOLS(DYNBIND_BIND)
#undef DYNBIND_BIND
}

void acquireAudioUnitFunctions() noexcept { nemra::acquireLoader(DynAudioUnit); }
void acquireAudioToolboxFunctions() noexcept { nemra::acquireLoader(DynAudioToolbox); }

} // namespace dynbind

#pragma once
// The component-framework entry points of the AAX library, the description of the effect that the
// host records when it registers the plug-in, the two create procedures, and the factory-preset
// export. The library's bundle file exports these under their C names.

#include <cstdint>

#include "nemra/aax/aax.h"
#include "nemra/aax/aax_collection.h"
#include "nemra/client/client.h"
#include "nemra/client/preset.h"

namespace nemra::aax {

// Makes a new effect client with its build hooks run. The bundle hands its maker in with each entry
// that makes a client (acfRegisterPlugin, enumerateTFX), as the other formats' entries take theirs;
// the create procedures and describeEffect use the one given last (test programs give it with
// useEffectMaker). Without one, nothing is made.
using ClientMaker = Client* (*)();
void useEffectMaker(ClientMaker maker) noexcept;

// The SDK version the library reports.
inline constexpr uint64_t kSDKVersion = 0x0000020300BF7318ull;

// What a preset-file writer receives for each factory preset: its name, the file bytes and their
// count, and the caller's value. Valid only during the call.
using EnumerateTFXCallback = int32_t (*)(const char* name, const void* data, uint64_t length, void* userData);

// The entry points. Any host thread.
ACFRESULT acfStartup(IACFUnknown* host) noexcept;
ACFRESULT acfShutdown() noexcept;
ACFRESULT acfGetSDKVersion(uint64_t* version) noexcept;
ACFRESULT acfCanUnloadNow() noexcept;
ACFRESULT acfGetClassFactory(IACFUnknown* host, const acfCLSID* classID, const acfIID* iid, void** out) noexcept;
ACFRESULT acfRegisterComponent(IACFUnknown* host, const acfCLSID* componentID, void** out) noexcept;
ACFRESULT acfRegisterPlugin(IACFUnknown* host, IACFUnknown** definition, ClientMaker maker) noexcept;
void enumerateTFX(EnumerateTFXCallback callback, void* userData, ClientMaker maker) noexcept;

// The create procedures the description registers (identifiers 0 and 1). Each returns the new
// object's interface without a reference.
IACFUnknown* createEffectParameters();
IACFUnknown* createEffectGUI();

// Describes the effect of a temporary client into the collection; 0 or the OR of the failed steps.
AAX_Result describeEffect(AAX_VCollection& collection) noexcept;
// The same with the effect descriptor the collection made; without one, -20004 and nothing set.
AAX_Result describeEffectInto(AAX_VCollection& collection, AAX_VEffectDescriptor* descriptor) noexcept;

// The category bits of a description category number; -1 stops the process.
uint32_t categoryBitsFor(int32_t categoryCode) noexcept;
// The type identifiers of a component with i inputs and o outputs.
uint32_t nativeTypeID(const char productCode[4], int inputs, int outputs) noexcept;
uint32_t secondTypeID(const char productCode[4], int inputs, int outputs) noexcept;

} // namespace nemra::aax

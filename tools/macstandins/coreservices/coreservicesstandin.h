#pragma once
// Test controls of the CoreServices stand-in.

#include <cstdint>

namespace standin::coreservices {

// The description GetComponentInfo gives for the instance from now on (flags 0), as the Component
// Manager knows the component a host opened; forgetComponent goes back to the default 'aufx' one.
void registerComponent(const void* instance, uint32_t type, uint32_t subtype, uint32_t manufacturer);
void forgetComponent(const void* instance);

} // namespace standin::coreservices

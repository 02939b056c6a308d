#pragma once
// Between the stand-in AAX host's object tables (hostobjects.cpp) and its session code (session.cpp).

#include "host.h"

namespace ah {

// The stem format of a channel count (mono, stereo, ... 7.1), or "none" for any other count.
int32_t stemFor(int channels);

// Slot 2 of every host object: one reference fewer; the count left.
uint32_t hostRelease(HostObject* self);

// The table of a host object that answers only queryInterface, addRef and release.
const void* const* plainUnknownTable();

// Component factory: slot 3 creates host objects.
struct Factory : HostObject
{
    Session* session;
    Factory(Session* s) : HostObject(nullptr, "factory"), session(s) {}
};
const void* const* factoryTable();

} // namespace ah

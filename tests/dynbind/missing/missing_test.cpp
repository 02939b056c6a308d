// A framework that lacks one name of its list: the process stops at that name, before any later
// name of the list is looked up. This program binds against a root whose CoreServices has no
// GetComponentInstanceStorage.

#include <gtest/gtest.h>

#include <cstdio>

#include "dynbind/carbon/coreservices.h"

extern "C" void* __real_dlsym(void* handle, const char* name);
extern "C" void* __wrap_dlsym(void* handle, const char* name)
{
    std::fprintf(stderr, "lookup %s\n", name);
    std::fflush(stderr);
    return __real_dlsym(handle, name);
}

TEST(MissingSymbolTest, StopsAtTheMissingNameBeforeLaterOnes)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(dynbind::acquireCoreServicesFunctions(),
                 "lookup SetComponentInstanceStorage\nlookup GetComponentInstanceStorage\n"
                 "nemra: fatal: symbol GetComponentInstanceStorage not found in [^\n]*/macroot-missing/System/Library/"
                 "Frameworks/CoreServices.framework/CoreServices\n$");
}

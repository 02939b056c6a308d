#pragma once
// Frameworks are opened by their absolute paths. Only the test builds prefix those paths with a
// folder of stand-in frameworks, fixed at compile time; nothing is read from the environment.

#ifndef NEMRA_MACOS_FRAMEWORK_ROOT
#define NEMRA_MACOS_FRAMEWORK_ROOT ""
#endif

#define DYNBIND_FRAMEWORK_PATH(path) NEMRA_MACOS_FRAMEWORK_ROOT path

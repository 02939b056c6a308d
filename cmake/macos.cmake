# The macOS build, compiled natively here (same x86-64 calling convention) against stand-in
# frameworks: the framework bindings, the Cocoa and Carbon windows, the macOS window factory and the
# Audio Unit client. Only this test build sets a framework root; the product opens the frameworks'
# absolute paths. The tests of this code are in tests/ (bindings, windows) and tools/auhost (the
# Audio Unit through the stand-in host).

set(NEMRA_MACOS_FRAMEWORK_ROOT "${CMAKE_BINARY_DIR}/macroot" CACHE INTERNAL "Folder of the stand-in frameworks")
enable_language(ASM) # the message-send trampolines of the stand-in Objective-C runtime
# What the preset builds: every macOS library, tool and test program.
add_custom_target(macos_all)
add_subdirectory(tools/macstandins)
add_dependencies(macos_all standin_coreservices_missing)

file(GLOB_RECURSE dynbind_sources CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/src/dynbind/*.cpp")
# dynbind_library(<target> <framework root>): the bindings, opening the frameworks under the root.
function(dynbind_library target root)
  add_library(${target} STATIC ${dynbind_sources})
  target_include_directories(${target} PUBLIC "${PROJECT_SOURCE_DIR}/src")
  target_compile_definitions(${target} PRIVATE "NEMRA_MACOS_FRAMEWORK_ROOT=\"${root}\"")
  target_link_libraries(${target} PUBLIC nemra_core ${CMAKE_DL_LIBS})
endfunction()
dynbind_library(dynbind "${NEMRA_MACOS_FRAMEWORK_ROOT}")
# The same bindings over the root whose CoreServices lacks a symbol.
dynbind_library(dynbind_missing "${NEMRA_MACOS_BROKEN_FRAMEWORK_ROOT}")

# The window module is the macOS one: its Cocoa and Carbon back-ends and factory are compiled in, and
# the factory without back-ends is renamed out of the way.
target_compile_definitions(nemra_window PUBLIC NEMRA_MACOS=1)
target_link_libraries(nemra_window PUBLIC dynbind standin_system)
set_property(SOURCE "${PROJECT_SOURCE_DIR}/src/nemra/window/window.cpp" APPEND PROPERTY
  COMPILE_DEFINITIONS createWindow=createWindowWithoutBackend)

# The Audio Unit client (its library libquiltra is one of the formats in the top CMakeLists.txt).
nemra_module(nemra_au src/nemra/au DEPS nemra_client nemra_core dynbind)

# macos_test(<program> <folder> LIBS <libraries>): every *_test.cpp of the folder (relative to the
# calling folder), labelled macos and built by the preset.
function(macos_test name dir)
  cmake_parse_arguments(T "" "" "LIBS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*_test.cpp")
  nemra_gtest(${name} SOURCES ${srcs} LIBS ${T_LIBS} LABELS macos)
  target_include_directories(${name} PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/${dir}" "${PROJECT_SOURCE_DIR}/tests")
  add_dependencies(macos_all ${name})
endfunction()

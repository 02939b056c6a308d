# The macOS build, compiled natively here (same x86-64 calling convention) against stand-in
# frameworks: the framework bindings, the Cocoa and Carbon windows and the macOS window factory.
# Only this test build sets a framework root; the product opens the frameworks' absolute paths.

set(NEMRA_MACOS_FRAMEWORK_ROOT "${CMAKE_BINARY_DIR}/macroot" CACHE INTERNAL "Folder of the stand-in frameworks")
enable_language(ASM) # the message-send trampolines of the stand-in Objective-C runtime
add_subdirectory(tools/macstandins)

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

# macos_test(<program> <folder> LIBS <libraries>): every *_test.cpp of tests/<folder>, labelled macos.
function(macos_test name dir)
  cmake_parse_arguments(T "" "" "LIBS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/tests/${dir}/*_test.cpp")
  add_executable(${name} ${srcs})
  target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}/tests/${dir}" "${PROJECT_SOURCE_DIR}/tests")
  target_link_libraries(${name} PRIVATE ${T_LIBS} gtest gtest_main)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120 PROPERTIES LABELS "macos")
  add_dependencies(macos_all ${name})
endfunction()

add_custom_target(macos_all)
add_dependencies(macos_all standin_coreservices_missing)
macos_test(dynbind_tests dynbind LIBS dynbind mac_standins)
target_link_options(dynbind_tests PRIVATE -Wl,--wrap=dlopen,--wrap=dlsym)
macos_test(dynbind_missing_tests dynbind/missing LIBS dynbind_missing)
target_link_options(dynbind_missing_tests PRIVATE -Wl,--wrap=dlsym)
target_compile_definitions(dynbind_tests PRIVATE "NEMRA_TEST_FRAMEWORK_ROOT=\"${NEMRA_MACOS_FRAMEWORK_ROOT}\"")
macos_test(macos_window_tests macos LIBS nemra_window nemra_gui nemra_offscreen_window mac_standins)
target_include_directories(macos_window_tests SYSTEM PRIVATE "${NEMRA_STB_DIR}")

# The Audio Unit client and the library libquiltra built from the macOS code path, exporting only the
# component entry and the Carbon view entry; driven by the stand-in host's tests.
nemra_module(nemra_au src/nemra/au DEPS nemra_client nemra_core dynbind)
add_library(quiltra_au MODULE src/nemra/au/bundle/quiltra.cpp)
target_link_libraries(quiltra_au PRIVATE nemra_au quiltra_editor)
set_target_properties(quiltra_au PROPERTIES OUTPUT_NAME quiltra PREFIX "lib" SUFFIX ".so" CXX_VISIBILITY_PRESET hidden
  LIBRARY_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/au" LINK_DEPENDS "${PROJECT_SOURCE_DIR}/src/nemra/au/bundle/quiltra.map")
target_link_options(quiltra_au PRIVATE "-Wl,--version-script=${PROJECT_SOURCE_DIR}/src/nemra/au/bundle/quiltra.map")
add_dependencies(macos_all quiltra_au)
macos_test(au_tests au LIBS mac_standins quiltra_engine nemra_au ${CMAKE_DL_LIBS})
target_include_directories(au_tests PRIVATE "${PROJECT_SOURCE_DIR}/tools/auhost")
target_compile_definitions(au_tests PRIVATE "QUILTRA_AU_LIBRARY=\"$<TARGET_FILE:quiltra_au>\"")
add_dependencies(au_tests quiltra_au)

# The stand-in host as a tool (auhost info/render), on the host tools' shared code; its render is
# compared with the VST3 host's render of the same settings, built in this same build.
add_executable(auhost tools/auhost/main.cpp)
target_include_directories(auhost PRIVATE "${PROJECT_SOURCE_DIR}/tools/auhost")
target_link_libraries(auhost PRIVATE hosttool mac_standins ${CMAKE_DL_LIBS})
add_dependencies(auhost quiltra_au)
add_dependencies(macos_all auhost vst3host quiltra_vst3)
add_dependencies(au_tests auhost vst3host quiltra_vst3)
# The host tools' family test with the Audio Unit host as its member.
add_executable(auhost_family_tests tools/common/tests/family_test.cpp)
target_link_libraries(auhost_family_tests PRIVATE hosttool gtest gtest_main)
gtest_discover_tests(auhost_family_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120 PROPERTIES LABELS "macos")
add_dependencies(macos_all auhost_family_tests)
target_compile_definitions(auhost_family_tests PRIVATE "AUHOST_TOOL=\"$<TARGET_FILE:auhost>\""
  "QUILTRA_AU_LIBRARY=\"$<TARGET_FILE:quiltra_au>\"")
add_dependencies(auhost_family_tests auhost)
target_compile_definitions(au_tests PRIVATE "AUHOST_TOOL=\"$<TARGET_FILE:auhost>\"" "VST3HOST_TOOL=\"$<TARGET_FILE:vst3host>\""
  "QUILTRA_VST3_BUNDLE=\"${CMAKE_BINARY_DIR}/quiltra.vst3\"" "QUILTRA_DRUMLOOP=\"${PROJECT_SOURCE_DIR}/data/drumloop.wav\""
  "QUILTRA_RENDERS=\"${CMAKE_BINARY_DIR}/au-renders\"")

# The editor view tests write PNGs; they also load the same client around a test effect without an
# editor, for the view refusals.
target_include_directories(au_tests SYSTEM PRIVATE "${NEMRA_STB_DIR}")
add_library(au_noeditor MODULE tests/au/noeditor/noeditor.cpp)
target_include_directories(au_noeditor PRIVATE "${PROJECT_SOURCE_DIR}/tests")
target_link_libraries(au_noeditor PRIVATE nemra_au nemra_client)
set_target_properties(au_noeditor PROPERTIES PREFIX "lib" SUFFIX ".so" CXX_VISIBILITY_PRESET hidden LIBRARY_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/au")
target_link_options(au_noeditor PRIVATE "-Wl,--version-script=${PROJECT_SOURCE_DIR}/src/nemra/au/bundle/quiltra.map")
target_compile_definitions(au_tests PRIVATE "AU_NOEDITOR_LIBRARY=\"$<TARGET_FILE:au_noeditor>\"")
add_dependencies(au_tests au_noeditor)

# A recording client that takes MIDI, for the MIDI and note selectors and the render's channel paths.
add_library(au_recorder MODULE tests/au/recorder/recorder.cpp)
target_include_directories(au_recorder PRIVATE "${PROJECT_SOURCE_DIR}/tests")
target_link_libraries(au_recorder PRIVATE nemra_au nemra_client)
set_target_properties(au_recorder PROPERTIES PREFIX "lib" SUFFIX ".so" CXX_VISIBILITY_PRESET hidden
  LIBRARY_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/au" LINK_DEPENDS "${PROJECT_SOURCE_DIR}/tests/au/recorder/recorder.map")
target_link_options(au_recorder PRIVATE "-Wl,--version-script=${PROJECT_SOURCE_DIR}/tests/au/recorder/recorder.map")
target_compile_definitions(au_tests PRIVATE "AU_RECORDER_LIBRARY=\"$<TARGET_FILE:au_recorder>\"")
add_dependencies(au_tests au_recorder)

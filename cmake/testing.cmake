# The helpers that turn test sources into GoogleTest programs registered with CTest.
#
# Labels: "unit" for native tests of code, "host" for tests that load a built plug-in library (or run
# a built tool) as a host does, "wine" for any test of a Windows build (run under wine64), "stress"
# added to the long, threaded ones.

if(WIN32)
  set(NEMRA_TEST_LABEL wine)
  set(NEMRA_HOST_TEST_LABEL wine)
  # How a Windows test program under wine names a file of the build machine.
  set(NEMRA_HOST_PATH_PREFIX "Z:")
else()
  set(NEMRA_TEST_LABEL unit)
  set(NEMRA_HOST_TEST_LABEL host)
  set(NEMRA_HOST_PATH_PREFIX "")
endif()

# The shared test helpers (tests/support: the test random generator, planar buffers).
set(NEMRA_TEST_SUPPORT_DIR "${PROJECT_SOURCE_DIR}/tests/support")

# nemra_gtest(<program> SOURCES <files> LIBS <libraries> [LABELS <labels>])
# One GoogleTest program, its tests registered when this build runs tests (NEMRA_RUN_TESTS).
function(nemra_gtest name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_include_directories(${name} PRIVATE "${NEMRA_TEST_SUPPORT_DIR}")
  target_link_libraries(${name} PRIVATE ${T_LIBS} gtest gtest_main)
  if(NEMRA_RUN_TESTS)
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120 PROPERTIES LABELS "${T_LABELS}")
  endif()
endfunction()

# nemra_test(<program> <folder> LIBS <libraries> [LABELS <extra labels>])
# Builds every *_test.cpp of the folder into one program; *_stress_test.cpp files go into a second
# program <program>_stress labelled "stress".
function(nemra_test name dir)
  cmake_parse_arguments(T "" "" "LIBS;LABELS" ${ARGN})
  nemra_sources(all "${dir}" "*_test.cpp")
  set(unit "")
  set(stress "")
  foreach(f IN LISTS all)
    if(f MATCHES "_stress_test\\.cpp$")
      list(APPEND stress "${f}")
    else()
      list(APPEND unit "${f}")
    endif()
  endforeach()
  foreach(kind IN ITEMS unit stress)
    if(NOT ${kind})
      continue()
    endif()
    set(exe ${name})
    set(labels ${NEMRA_TEST_LABEL} ${T_LABELS})
    if(kind STREQUAL "stress")
      set(exe ${name}_stress)
      list(APPEND labels stress)
    endif()
    nemra_gtest(${exe} SOURCES ${${kind}} LIBS ${T_LIBS} LABELS ${labels})
    target_include_directories(${exe} PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}")
  endforeach()
endfunction()

# nemra_host_tests(<program> SOURCES <files> LIBS <libraries> [PATHS <MACRO> <path> ...]
#                  [DEPENDS <targets>])
# A host-level test program, labelled "host" ("wine" for a Windows build). Each PATHS pair becomes
# the definition MACRO="<path>", the path as the program sees it (under wine, on drive Z:); DEPENDS
# are built first (the plug-ins and tools the program loads or runs).
function(nemra_host_tests name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;PATHS;DEPENDS" ${ARGN})
  nemra_gtest(${name} SOURCES ${T_SOURCES} LIBS ${T_LIBS} LABELS ${NEMRA_HOST_TEST_LABEL})
  nemra_host_paths(${name} ${T_PATHS})
  if(T_DEPENDS)
    add_dependencies(${name} ${T_DEPENDS})
  endif()
endfunction()

# nemra_count_heap_calls(<program>): the program counts each thread's heap calls, those of the plug-in
# libraries it loads included (tests/support/heapcount.h).
function(nemra_count_heap_calls name)
  target_sources(${name} PRIVATE "${NEMRA_TEST_SUPPORT_DIR}/heapcount.cpp")
endfunction()

# nemra_host_paths(<program> <MACRO> <path> ...): more MACRO="<path>" definitions, as in nemra_host_tests.
function(nemra_host_paths name)
  set(pairs ${ARGN})
  list(LENGTH pairs n)
  while(n GREATER 1)
    list(POP_FRONT pairs macro path)
    target_compile_definitions(${name} PRIVATE "${macro}=\"${NEMRA_HOST_PATH_PREFIX}${path}\"")
    math(EXPR n "${n} - 2")
  endwhile()
  if(n EQUAL 1)
    message(FATAL_ERROR "nemra_host_paths(${name}): ${pairs} has no path")
  endif()
endfunction()

# nemra_exports_test(<test> <plug-in target>): the built library exports exactly the entries of its
# export list (nemra_export_only), nothing more and nothing less.
function(nemra_exports_test name target)
  if(NOT NEMRA_RUN_TESTS)
    return()
  endif()
  if(WIN32)
    set(lister "${CMAKE_OBJDUMP}")
  else()
    set(lister nm)
  endif()
  add_test(NAME ${name} COMMAND "${PROJECT_SOURCE_DIR}/scripts/check-exports.sh" "${lister}"
    $<TARGET_FILE:${target}> "${CMAKE_BINARY_DIR}/exports/${target}.names")
  set_tests_properties(${name} PROPERTIES LABELS ${NEMRA_HOST_TEST_LABEL})
endfunction()

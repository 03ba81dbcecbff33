# Helpers shared by every folder's CMakeLists.txt.

# Unity builds: a test executable compiles its folder's files as one translation unit, so the
# headers and the templates they instantiate (GoogleTest, JSON, the standard library, the engine's)
# are compiled once a folder instead of once a file: a third of the whole build. The files of a
# folder therefore share one namespace: file-local helpers need names of their own (or a named
# namespace), and a file that cannot share sets SKIP_UNITY_BUILD_INCLUSION. ZP_UNITY_BUILD=OFF
# compiles file by file.
option(ZP_UNITY_BUILD "Compile each test folder as one translation unit" ON)
# Test files whose file-local names clash with a neighbour's (kRate, g_log), compiled on their
# own until those names are their own; a name here that no longer exists is ignored.
set(ZP_UNITY_ALONE tests/audio/limiter_test.cpp tests/audio/loudness_test.cpp
                   tests/core/lifecycle_test.cpp)

# zp_library(NAME [DEPS target...]): a static library zp_NAME from every .cpp below the
# calling folder. Headers are included from the project root: "engine/core/scene.h".
# A direct subfolder with its own CMakeLists.txt is a library of its own (server/backend inside server):
# its sources are left out here and the subfolder is added instead.
function(zp_library name)
  cmake_parse_arguments(A "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(GLOB nested RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  foreach(sub ${nested})
    get_filename_component(subdir ${sub} DIRECTORY)
    list(FILTER srcs EXCLUDE REGEX "^${CMAKE_CURRENT_SOURCE_DIR}/${subdir}/")
    add_subdirectory(${CMAKE_CURRENT_SOURCE_DIR}/${subdir} ${CMAKE_CURRENT_BINARY_DIR}/${subdir})
  endforeach()
  if(NOT srcs)
    # A folder whose first sources are still being written: keep the target so users link.
    set(srcs ${CMAKE_CURRENT_BINARY_DIR}/zp_${name}_empty.cpp)
    file(WRITE ${srcs} "// no sources yet\n")
  endif()
  add_library(zp_${name} STATIC ${srcs})
  target_include_directories(zp_${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(zp_${name} PUBLIC ${A_DEPS})
  target_compile_definitions(zp_${name} PRIVATE ZP_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
endfunction()

# zp_test(NAME [LIBS target...] [TIMEOUT s] [PROPERTIES key value...]): one GoogleTest executable
# test_NAME from every .cpp in the calling folder, each test case registered with CTest with the
# given test properties too (e.g. PROCESSORS 2 for cases that run several real-time processes, so
# a two-core ctest -j 2 runs them alone).
function(zp_test name)
  cmake_parse_arguments(A "" "TIMEOUT" "LIBS;PROPERTIES" ${ARGN})
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 300)
  endif()
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_executable(test_${name} ${srcs})
  target_link_libraries(test_${name} PRIVATE ${A_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(test_${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_definitions(test_${name} PRIVATE ZP_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
                                                  ZP_BINARY_DIR="${PROJECT_BINARY_DIR}")
  if(ZP_UNITY_BUILD)
    set_target_properties(test_${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 0)
    foreach(src ${srcs})
      file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${src})
      if(rel IN_LIST ZP_UNITY_ALONE)
        set_source_files_properties(${src} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      endif()
    endforeach()
  endif()
  gtest_discover_tests(test_${name} DISCOVERY_TIMEOUT 120
                       PROPERTIES TIMEOUT ${A_TIMEOUT} ${A_PROPERTIES}
                       WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
endfunction()

# zp_fuzzer(NAME SOURCES file... [HEADERS pattern...] [LINK arg...]): a libFuzzer executable
# NAME_fuzzer compiled by clang++ (the main build may use g++) with AddressSanitizer and
# UndefinedBehaviorSanitizer straight from SOURCES (paths from the project root), with the build's
# warning flags (ZP_WARNING_FLAGS, so -Werror under ZP_WERROR too), rebuilt when
# they or the HEADERS (globs from the project root) change; target fuzz_NAME. CTest's fuzz_NAME
# replays the calling folder's corpus/ and fuzzes on for ZP_FUZZ_SECONDS (new inputs go to the
# build tree, the seed corpus stays as committed): a crash, a leak, an input slower than 10 s or an
# uncaught exception fails it. `./zp fuzz` runs the fuzzers for longer. Nothing is built where
# there is no clang++.
set(ZP_FUZZ_SECONDS 15 CACHE STRING "Seconds each fuzzer runs as a CTest test (./zp fuzz runs longer)")
function(zp_fuzzer name)
  cmake_parse_arguments(A "" "" "SOURCES;HEADERS;LINK" ${ARGN})
  find_program(ZP_CLANGXX NAMES clang++ clang++-14)
  if(NOT ZP_CLANGXX)
    message(STATUS "${name} fuzzer: clang++ not found, not built")
    return()
  endif()
  set(root ${PROJECT_SOURCE_DIR})
  # Line tables are what the sanitizers' reports name; full -g only on request (build_speed.cmake).
  if(ZP_FULL_DEBUG_INFO)
    set(ZP_FUZZ_DEBUG_FLAG -g)
  else()
    set(ZP_FUZZ_DEBUG_FLAG -gline-tables-only)
  endif()
  list(TRANSFORM A_SOURCES PREPEND ${root}/)
  list(TRANSFORM A_HEADERS PREPEND ${root}/)
  file(GLOB headers ${A_HEADERS})
  set(fuzzer ${CMAKE_CURRENT_BINARY_DIR}/${name}_fuzzer)  # not the target name: ninja would see two rules
  add_custom_command(
    OUTPUT ${fuzzer}
    COMMAND ${ZP_CLANGXX} -std=c++20 -O1 ${ZP_FUZZ_DEBUG_FLAG} -fno-omit-frame-pointer ${ZP_WARNING_FLAGS}
            -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all
            -I${root} ${A_SOURCES} ${A_LINK} -o ${fuzzer}
    DEPENDS ${A_SOURCES} ${headers}
    COMMENT "Building the ${name} fuzzer with clang++"
    VERBATIM)
  add_custom_target(fuzz_${name} ALL DEPENDS ${fuzzer})

  file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/corpus)
  add_test(NAME fuzz_${name}
           COMMAND ${fuzzer} -max_total_time=${ZP_FUZZ_SECONDS} -timeout=10 -rss_limit_mb=2048
                   -print_final_stats=1 ${CMAKE_CURRENT_BINARY_DIR}/corpus
                   ${CMAKE_CURRENT_SOURCE_DIR}/corpus)
  set_tests_properties(fuzz_${name} PROPERTIES TIMEOUT 300 LABELS fuzz)
endfunction()

# zp_add_subfolders([BINARY_PREFIX p]): adds every direct subfolder of the calling folder that has
# a CMakeLists.txt, each guarded so that a folder being written never breaks the rest. A
# subfolder's build files go to <p><name>/ in the calling folder's binary folder.
function(zp_add_subfolders)
  cmake_parse_arguments(A "" "BINARY_PREFIX" "" ${ARGN})
  file(GLOB children RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(child ${children})
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child}
       AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child} ${CMAKE_CURRENT_BINARY_DIR}/${A_BINARY_PREFIX}${child})
    endif()
  endforeach()
endfunction()

# Helpers shared by every folder's CMakeLists.txt.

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

# zp_test(NAME [LIBS target...]): one GoogleTest executable test_NAME from every .cpp in the
# calling folder, each test case registered with CTest.
function(zp_test name)
  cmake_parse_arguments(A "" "TIMEOUT" "LIBS" ${ARGN})
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 300)
  endif()
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_executable(test_${name} ${srcs})
  target_link_libraries(test_${name} PRIVATE ${A_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(test_${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_definitions(test_${name} PRIVATE ZP_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
                                                  ZP_BINARY_DIR="${PROJECT_BINARY_DIR}")
  gtest_discover_tests(test_${name} DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT ${A_TIMEOUT}
                       WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
endfunction()

# What keeps the build short on a two-core machine (./zp test builds everything from scratch in CI).
#
# Debug info: RelWithDebInfo keeps line tables only (-g1: backtraces and addr2line still name
# files and lines). Full -g costs a third more compile time (GCC's variable tracking at -O2);
# ZP_FULL_DEBUG_INFO=ON brings it back for a debugging session.
option(ZP_FULL_DEBUG_INFO "RelWithDebInfo with full debug info (-g) instead of line tables (-g1)"
       OFF)
if(NOT ZP_FULL_DEBUG_INFO)
  foreach(lang C CXX)
    string(REGEX REPLACE "(^| )-g( |$)" "\\1-g1\\2" CMAKE_${lang}_FLAGS_RELWITHDEBINFO
                         "${CMAKE_${lang}_FLAGS_RELWITHDEBINFO}")
  endforeach()
endif()

# Linker: mold, else lld, else the compiler's default (ZP_LINKER names one: mold, lld, gold, bfd).
set(ZP_LINKER "" CACHE STRING "Linker to use (mold, lld, gold or bfd); empty picks mold, then lld")
include(CheckLinkerFlag)
if(ZP_LINKER)
  add_link_options(-fuse-ld=${ZP_LINKER})
else()
  foreach(ld mold lld)
    check_linker_flag(CXX -fuse-ld=${ld} ZP_HAVE_LINKER_${ld})
    if(ZP_HAVE_LINKER_${ld})
      add_link_options(-fuse-ld=${ld})
      message(STATUS "Linker: ${ld}")
      break()
    endif()
  endforeach()
endif()

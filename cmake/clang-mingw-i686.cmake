# The second compiler: clang for 32-bit Windows, over the same MinGW-w64
# headers, C++ library and linker as the g++ build.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(KOLVAR_MINGW_TARGET i686-w64-mingw32)
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET ${KOLVAR_MINGW_TARGET})
set(CMAKE_CXX_COMPILER_TARGET ${KOLVAR_MINGW_TARGET})
set(CMAKE_RC_COMPILER ${KOLVAR_MINGW_TARGET}-windres)

# clang does not find Debian's "12-posix" GCC folder by itself.
file(GLOB KOLVAR_MINGW_GCC_DIRS /usr/lib/gcc/${KOLVAR_MINGW_TARGET}/*-posix)
list(GET KOLVAR_MINGW_GCC_DIRS 0 KOLVAR_MINGW_GCC)
set(KOLVAR_CXX_INCLUDE ${KOLVAR_MINGW_GCC}/include/c++)
set(CMAKE_CXX_STANDARD_INCLUDE_DIRECTORIES
  ${KOLVAR_CXX_INCLUDE} ${KOLVAR_CXX_INCLUDE}/${KOLVAR_MINGW_TARGET} ${KOLVAR_CXX_INCLUDE}/backward)
# g++ links the posix thread library by itself; clang names it before the
# unwinder that needs it, so all of it goes in up front.
set(CMAKE_EXE_LINKER_FLAGS_INIT
  "-fuse-ld=bfd -L${KOLVAR_MINGW_GCC} -Wl,--whole-archive -lpthread -Wl,--no-whole-archive")

set(CMAKE_FIND_ROOT_PATH /usr/${KOLVAR_MINGW_TARGET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../tools/wine-run)

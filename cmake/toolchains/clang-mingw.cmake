# The second compiler: clang over the same MinGW-w64 headers, C++ library and
# linker as g++ (posix thread model, for GoogleTest). The including file sets
# CMAKE_SYSTEM_PROCESSOR and KOLVAR_MINGW_TARGET.
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET ${KOLVAR_MINGW_TARGET})
set(CMAKE_CXX_COMPILER_TARGET ${KOLVAR_MINGW_TARGET})

# clang does not find Debian's "NN-posix" GCC folder by itself: take the
# newest one.
file(GLOB KOLVAR_MINGW_GCC_DIRS /usr/lib/gcc/${KOLVAR_MINGW_TARGET}/*-posix)
if(NOT KOLVAR_MINGW_GCC_DIRS)
  message(FATAL_ERROR "No /usr/lib/gcc/${KOLVAR_MINGW_TARGET}/*-posix folder: "
                      "install g++-mingw-w64-*-posix (make deps)")
endif()
list(SORT KOLVAR_MINGW_GCC_DIRS COMPARE NATURAL ORDER DESCENDING)
list(GET KOLVAR_MINGW_GCC_DIRS 0 KOLVAR_MINGW_GCC)
if(NOT KOLVAR_MINGW_GCC_REPORTED)
  message(STATUS "clang uses the MinGW-w64 GCC runtime in ${KOLVAR_MINGW_GCC}")
  set(KOLVAR_MINGW_GCC_REPORTED ON CACHE INTERNAL "")
endif()
set(KOLVAR_CXX_INCLUDE ${KOLVAR_MINGW_GCC}/include/c++)
set(CMAKE_CXX_STANDARD_INCLUDE_DIRECTORIES
  ${KOLVAR_CXX_INCLUDE} ${KOLVAR_CXX_INCLUDE}/${KOLVAR_MINGW_TARGET} ${KOLVAR_CXX_INCLUDE}/backward)
# g++ links the posix thread library by itself; clang's driver does not, so
# the C++ runtime goes at the end of every link with the thread library after
# the unwinder that needs it. (Taking all of winpthread instead would bring in
# its version block, which then clashes with the program's own.)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-fuse-ld=bfd -L${KOLVAR_MINGW_GCC}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${CMAKE_EXE_LINKER_FLAGS_INIT}")  # the tests' marker DLL
set(CMAKE_CXX_STANDARD_LIBRARIES "-lstdc++ -lgcc_eh -lgcc -lpthread" CACHE STRING
  "Libraries every C++ link ends with, before the driver's own")

include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)

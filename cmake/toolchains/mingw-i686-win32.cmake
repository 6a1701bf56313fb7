# The shipped i686 program: Debian's MinGW-w64 g++ with the win32 thread
# model, whose runtime needs no winpthread and so imports nothing newer than
# the system version the program's header names.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(KOLVAR_MINGW_TARGET i686-w64-mingw32)
set(CMAKE_C_COMPILER ${KOLVAR_MINGW_TARGET}-gcc-win32)
set(CMAKE_CXX_COMPILER ${KOLVAR_MINGW_TARGET}-g++-win32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)

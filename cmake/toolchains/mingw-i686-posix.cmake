# The i686 Windows tests: Debian's MinGW-w64 g++ with the posix thread
# model, whose std::mutex GoogleTest needs. Never used for a shipped program.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(KOLVAR_MINGW_TARGET i686-w64-mingw32)
set(CMAKE_C_COMPILER ${KOLVAR_MINGW_TARGET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KOLVAR_MINGW_TARGET}-g++-posix)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)

# What every MinGW-w64 tree shares: Windows as the target, the target's own
# libraries and headers only, and Wine to run what it builds. The including
# file sets KOLVAR_MINGW_TARGET and the compilers.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_RC_COMPILER ${KOLVAR_MINGW_TARGET}-windres)
set(KOLVAR_MESSAGE_COMPILER ${KOLVAR_MINGW_TARGET}-windmc)

set(CMAKE_FIND_ROOT_PATH /usr/${KOLVAR_MINGW_TARGET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../../tools/wine/run.sh)

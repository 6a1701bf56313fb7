# clang for x86_64 Windows.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(KOLVAR_MINGW_TARGET x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/clang-mingw.cmake)

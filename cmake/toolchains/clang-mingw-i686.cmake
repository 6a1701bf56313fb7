# clang for i686 Windows.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(KOLVAR_MINGW_TARGET i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/clang-mingw.cmake)

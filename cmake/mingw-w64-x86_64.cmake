# Cross build for 64-bit Windows with Debian's mingw-w64 (g++-mingw-w64-x86-64);
# the programs run under Wine (Debian's wine64) as the test emulator.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
# The POSIX thread model: GoogleTest needs std::mutex, which the win32 one lacks in GCC 12.
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# One self-contained .exe: no MinGW runtime DLLs to find on the Windows side.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
find_program(SATTAKT_WINE NAMES wine64 wine PATHS /usr/lib/wine)
if(SATTAKT_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${SATTAKT_WINE})
endif()

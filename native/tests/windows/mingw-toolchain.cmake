# 64-bit Windows by Debian's MinGW-w64 cross compiler (the POSIX-threads flavour, which has
# std::thread and std::mutex). MORVANE_WINDOWS_CXX names the C++ compiler; the C compiler beside it
# is derived from it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

if(NOT MORVANE_WINDOWS_CXX)
  set(MORVANE_WINDOWS_CXX x86_64-w64-mingw32-g++-posix)
endif()
string(REGEX REPLACE "g\\+\\+([^/]*)$" "gcc\\1" morvane_windows_cc "${MORVANE_WINDOWS_CXX}")
set(CMAKE_CXX_COMPILER ${MORVANE_WINDOWS_CXX})
set(CMAKE_C_COMPILER ${morvane_windows_cc})

# Only the cross compiler's own headers and libraries, never this machine's.
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

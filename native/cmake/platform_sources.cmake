# The platform layers' sources, relative to native/src. Shared by the native build and by the
# Windows layer's own project (native/tests/windows).
#   MORVANE_POSIX_SOURCES           this platform's layer
#   MORVANE_WINDOWS_RULES_SOURCES   the Windows layer's pure rules (command-line quoting, path
#                                   joins, wide text): built and tested on every platform
#   MORVANE_WINDOWS_CALLS_SOURCES   the Windows layer's system calls
set(MORVANE_POSIX_SOURCES
  platform/posix/clock.cpp
  platform/posix/dpi.cpp
  platform/posix/environment.cpp
  platform/posix/file_handle.cpp
  platform/posix/files.cpp
  platform/posix/folder_listing.cpp
  platform/posix/os_type.cpp
  platform/posix/output_file.cpp
  platform/posix/paths.cpp
  platform/posix/process.cpp
  platform/posix/single_instance.cpp
  platform/posix/system_error.cpp)
set(MORVANE_WINDOWS_RULES_SOURCES
  platform/windows/command_line.cpp
  platform/windows/path_rules.cpp
  platform/windows/wide_text.cpp)
set(MORVANE_WINDOWS_CALLS_SOURCES
  platform/windows/clock_win32.cpp
  platform/windows/dpi_win32.cpp
  platform/windows/environment_win32.cpp
  platform/windows/file_handle_win32.cpp
  platform/windows/files_win32.cpp
  platform/windows/folder_listing_win32.cpp
  platform/windows/os_type_win32.cpp
  platform/windows/output_file_win32.cpp
  platform/windows/paths_win32.cpp
  platform/windows/process_win32.cpp
  platform/windows/system_error_win32.cpp)

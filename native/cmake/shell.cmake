# The desktop shell: the page interface's toolkit-free half, the shell on GTK 3 and WebKitGTK, and
# the launcher executable built on it. The toolkit is this platform's: no Windows build of them.
if(WIN32)
  return()
endif()

pkg_check_modules(MORVANE_GTK REQUIRED IMPORTED_TARGET gtk+-3.0 webkit2gtk-4.1 ayatana-appindicator3-0.1)
find_program(MORVANE_GLIB_COMPILE_RESOURCES glib-compile-resources REQUIRED)

set(MORVANE_SHELL_DIR ${CMAKE_CURRENT_SOURCE_DIR}/src/shell/gtk)

# The C sources that glib-compile-resources writes hold the bundles as string literals longer than
# ISO C asks compilers to take, which the warnings would name for every build.
function(morvane_generated_resources source)
  set_source_files_properties(${source} PROPERTIES COMPILE_OPTIONS -Wno-overlength-strings)
endfunction()

# Compiles the files of a page folder into the target as its page bundle (/morvane/page/...),
# stored compressed. The list of files is taken at build time, after the DEPENDS targets (the
# page build) have run, and again only when a file or folder below DIR changed (the listing's
# dependency file); the compiler's dependency file catches changed contents.
#   morvane_page_resources(<target> NAME <unique name> DIR <folder> [DEPENDS <targets>...])
function(morvane_page_resources target)
  cmake_parse_arguments(ARG "" "NAME;DIR" "DEPENDS" ${ARGN})
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${ARG_NAME})
  set(list_script ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/shell/gresource_xml.cmake)
  add_custom_command(
    OUTPUT ${out}.gresource.xml
    COMMAND ${CMAKE_COMMAND} -DDIR=${ARG_DIR} -DPREFIX=/morvane/page -DOUT=${out}.gresource.xml
            -DDEPFILE=${out}.gresource.d -P ${list_script}
    DEPENDS ${list_script}
    DEPFILE ${out}.gresource.d
    COMMENT "Listing the page files of ${target}"
    VERBATIM)
  add_custom_command(
    OUTPUT ${out}.c
    COMMAND ${MORVANE_GLIB_COMPILE_RESOURCES} --sourcedir=${ARG_DIR} --target=${out}.c --generate-source
            --manual-register --c-name=morvane_page --dependency-file=${out}.d ${out}.gresource.xml
    # The compiler names the list as the rule's target; the build tool wants the output it made.
    COMMAND ${CMAKE_COMMAND} -DDEPFILE=${out}.d -DFROM=${out}.gresource.xml -DTO=${out}.c
            -P ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/shell/depfile_target.cmake
    DEPENDS ${out}.gresource.xml
    DEPFILE ${out}.d
    COMMENT "Compiling the page files of ${target}"
    VERBATIM)
  target_sources(${target} PRIVATE ${out}.c)
  morvane_generated_resources(${out}.c)
  if(ARG_DEPENDS)
    add_dependencies(${target} ${ARG_DEPENDS})
  endif()
endfunction()

# The shell's own bundle: the page interface script and the two icons.
set(MORVANE_ICONS_DIR ${CMAKE_CURRENT_SOURCE_DIR}/icons)
set(shell_bundle ${CMAKE_CURRENT_BINARY_DIR}/shell_resources)
file(WRITE ${shell_bundle}.gresource.xml.in [=[<?xml version="1.0" encoding="UTF-8"?>
<gresources>
  <gresource prefix="/morvane/shell">
    <file compressed="true">init_script.js</file>
    <file compressed="true">icon-32.rgba</file>
    <file compressed="true">icon-512.rgba</file>
  </gresource>
</gresources>
]=])
configure_file(${shell_bundle}.gresource.xml.in ${shell_bundle}.gresource.xml COPYONLY)
add_custom_command(
  OUTPUT ${shell_bundle}.c
  COMMAND ${MORVANE_GLIB_COMPILE_RESOURCES} --sourcedir=${MORVANE_SHELL_DIR} --sourcedir=${MORVANE_ICONS_DIR}
          --target=${shell_bundle}.c --generate-source --manual-register --c-name=morvane_shell
          ${shell_bundle}.gresource.xml
  DEPENDS ${shell_bundle}.gresource.xml ${MORVANE_SHELL_DIR}/init_script.js ${MORVANE_ICONS_DIR}/icon-32.rgba
          ${MORVANE_ICONS_DIR}/icon-512.rgba
  COMMENT "Compiling the shell's resources"
  VERBATIM)

# What the page interface does without a toolkit: its requests and replies, its file operations,
# the rule for addresses it may open, the script of an event, the page origin's rules. Links no
# GUI toolkit; a shell on another web view would take it as it is.
set(MORVANE_SHELL_PAGE_DIR ${CMAKE_CURRENT_SOURCE_DIR}/src/shell/page)
add_library(morvane_shell_page STATIC
  ${MORVANE_SHELL_PAGE_DIR}/app_data_files.cpp
  ${MORVANE_SHELL_PAGE_DIR}/event_script.cpp
  ${MORVANE_SHELL_PAGE_DIR}/page_ops.cpp
  ${MORVANE_SHELL_PAGE_DIR}/page_origin.cpp)
target_link_libraries(morvane_shell_page PRIVATE morvane_warnings)
target_link_libraries(morvane_shell_page PUBLIC morvane_core)

add_library(morvane_shell STATIC
  ${MORVANE_SHELL_DIR}/app.cpp
  ${MORVANE_SHELL_DIR}/asset_scheme.cpp
  ${MORVANE_SHELL_DIR}/gtk_app_handle.cpp
  ${MORVANE_SHELL_DIR}/main_loop.cpp
  ${MORVANE_SHELL_DIR}/page_interface.cpp
  ${MORVANE_SHELL_DIR}/single_instance_guard.cpp
  ${MORVANE_SHELL_DIR}/tray_indicator.cpp
  ${shell_bundle}.c)
morvane_generated_resources(${shell_bundle}.c)
target_link_libraries(morvane_shell PRIVATE morvane_warnings)
target_link_libraries(morvane_shell PUBLIC morvane_shell_page morvane_core PkgConfig::MORVANE_GTK)

add_executable(morvane-launcher src/main.cpp)
target_link_libraries(morvane-launcher PRIVATE morvane_warnings morvane_shell)
morvane_page_resources(morvane-launcher NAME launcher_page DIR ${MORVANE_PAGE_DIST_DIR} DEPENDS morvane_page)

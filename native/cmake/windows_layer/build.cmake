# The build step of the Windows layer's own project (native/tests/windows): configures it with the
# cross toolchain when it has no build yet (the project's build tool configures it again itself
# when its CMake files change), builds it, and writes the step's dependency file: every source and
# header its objects were compiled from, as its build tool recorded them, and the CMake files its
# configuration read. So the step runs again only when one of those changed.
#   cmake -DSOURCE=<project> -DBUILD=<folder> -DTOOLCHAIN=<file> -DWINDOWS_CXX=<compiler>
#         -DNINJA=<ninja> -DTARGET=<the step's output> -DDEPFILE=<file.d> -P build.cmake
include("${CMAKE_CURRENT_LIST_DIR}/../depfile.cmake")

if(NOT EXISTS "${BUILD}/build.ninja")
  set(log "${BUILD}/configure.log")
  file(MAKE_DIRECTORY "${BUILD}")
  execute_process(
    COMMAND "${CMAKE_COMMAND}" -S "${SOURCE}" -B "${BUILD}" -G Ninja "-DCMAKE_MAKE_PROGRAM=${NINJA}"
            "-DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN}" "-DMORVANE_WINDOWS_CXX=${WINDOWS_CXX}"
            -DCMAKE_BUILD_TYPE=Release
    OUTPUT_FILE "${log}" ERROR_FILE "${log}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    file(READ "${log}" text)
    file(REMOVE "${BUILD}/build.ninja")
    message(FATAL_ERROR "configuring the Windows layer's project failed (${log}):\n${text}")
  endif()
endif()

execute_process(COMMAND "${CMAKE_COMMAND}" --build "${BUILD}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "building the Windows layer's project failed")
endif()

# `ninja -t deps`: each object's line, then its inputs indented, one a line. `ninja -t inputs
# build.ninja`: what configuring read, one a line. Relative paths are the project build's own.
execute_process(COMMAND "${NINJA}" -C "${BUILD}" -t deps OUTPUT_VARIABLE deps RESULT_VARIABLE status)
execute_process(COMMAND "${NINJA}" -C "${BUILD}" -t inputs build.ninja OUTPUT_VARIABLE configured
                RESULT_VARIABLE configured_status)
if(NOT status EQUAL 0 OR NOT configured_status EQUAL 0)
  message(FATAL_ERROR "the Windows layer's build tool did not list its inputs")
endif()
string(REGEX MATCHALL "\n    [^\n]+" deps "\n${deps}")
string(REGEX REPLACE "\n    " "" deps "${deps}")
string(REGEX REPLACE "\n$" "" configured "${configured}")
string(REPLACE "\n" ";" configured "${configured}")
set(inputs "")
foreach(path IN LISTS deps configured)
  cmake_path(ABSOLUTE_PATH path BASE_DIRECTORY "${BUILD}" NORMALIZE)
  list(APPEND inputs "${path}")
endforeach()
list(REMOVE_DUPLICATES inputs)
list(SORT inputs)
morvane_write_depfile("${DEPFILE}" "${TARGET}" ${inputs})

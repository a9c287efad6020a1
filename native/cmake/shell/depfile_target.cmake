# Renames the target of a dependency file: glib-compile-resources names the resource list (FROM),
# the build tool wants the output that the rule made (TO).
#   cmake -DDEPFILE=<file.d> -DFROM=<named target> -DTO=<output> -P depfile_target.cmake
include("${CMAKE_CURRENT_LIST_DIR}/../depfile.cmake")
file(READ "${DEPFILE}" text)
morvane_depfile_path(from "${FROM}")
morvane_depfile_path(to "${TO}")
string(LENGTH "${from}:" length)
string(SUBSTRING "${text}" 0 ${length} head)
if(NOT head STREQUAL "${from}:")
  message(FATAL_ERROR "${DEPFILE} does not begin with the target ${FROM}")
endif()
string(SUBSTRING "${text}" ${length} -1 rest)
file(WRITE "${DEPFILE}" "${to}:${rest}")

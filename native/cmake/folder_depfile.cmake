# Writes the dependency file of a build step that reads a whole folder: TARGET depends on FOLDER and
# everything below it (see depfile.cmake). Run after the step, at build time.
#   cmake -DTARGET=<the step's output> -DDEPFILE=<file.d> -DFOLDER=<folder> -P folder_depfile.cmake
include("${CMAKE_CURRENT_LIST_DIR}/depfile.cmake")
morvane_folder_inputs(inputs "${FOLDER}")
morvane_write_depfile("${DEPFILE}" "${TARGET}" ${inputs})

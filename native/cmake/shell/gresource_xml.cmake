# Writes the GResource description of every file below DIR, each stored compressed under PREFIX,
# and the dependency file of that listing: DIR and everything below it. Run as a script at build
# time, after the page build: only then is the file list known.
#   cmake -DDIR=<folder> -DPREFIX=</morvane/page> -DOUT=<file.gresource.xml> -DDEPFILE=<file.d>
#         -P gresource_xml.cmake
include("${CMAKE_CURRENT_LIST_DIR}/../depfile.cmake")
if(NOT IS_DIRECTORY "${DIR}")
  message(FATAL_ERROR "page folder ${DIR} does not exist")
endif()
file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${DIR}" "${DIR}/*")
list(SORT files)
if(NOT files)
  message(FATAL_ERROR "page folder ${DIR} holds no files")
endif()
set(xml "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gresources>\n  <gresource prefix=\"${PREFIX}\">\n")
foreach(file IN LISTS files)
  string(REPLACE "&" "&amp;" escaped "${file}")
  string(REPLACE "<" "&lt;" escaped "${escaped}")
  string(REPLACE ">" "&gt;" escaped "${escaped}")
  string(APPEND xml "    <file compressed=\"true\">${escaped}</file>\n")
endforeach()
string(APPEND xml "  </gresource>\n</gresources>\n")
# Rewritten only when the list changes, so an unchanged page compiles nothing anew.
set(old "")
if(EXISTS "${OUT}")
  file(READ "${OUT}" old)
endif()
if(NOT old STREQUAL xml)
  file(WRITE "${OUT}" "${xml}")
endif()
morvane_folder_inputs(inputs "${DIR}")
morvane_write_depfile("${DEPFILE}" "${OUT}" ${inputs})

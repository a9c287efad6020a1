# Dependency files for the build tool (Makefile syntax, as Ninja reads them), written by build-time
# scripts whose inputs are known only when they run. Usable in script mode (cmake -P).

# <out-var> := <path> as a dependency file names it: blanks and "#" escaped with "\", "$" doubled.
function(morvane_depfile_path out_var path)
  string(REPLACE "$" "$$" path "${path}")
  string(REPLACE "#" "\\#" path "${path}")
  string(REPLACE " " "\\ " path "${path}")
  set(${out_var} "${path}" PARENT_SCOPE)
endfunction()

# Writes <depfile>: <target> depends on each of the paths after it.
function(morvane_write_depfile depfile target)
  morvane_depfile_path(text "${target}")
  string(APPEND text ":")
  foreach(input IN LISTS ARGN)
    morvane_depfile_path(input "${input}")
    string(APPEND text " \\\n  ${input}")
  endforeach()
  file(WRITE "${depfile}" "${text}\n")
endfunction()

# <out-var> := <folder> and every file and folder below it, sorted: what a step that reads the
# whole folder depends on. A folder counts by its own time, which changes when an entry is added or
# removed, so a new or deleted file makes the step run again too.
function(morvane_folder_inputs out_var folder)
  file(GLOB_RECURSE entries LIST_DIRECTORIES true "${folder}/*")
  list(SORT entries)
  set(${out_var} "${folder}" ${entries} PARENT_SCOPE)
endfunction()

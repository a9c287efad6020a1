# Unpacking reads bzip2 entries through libzip, Zstandard entries through libzstd, and checks
# CRC-32 sums with zlib.
find_package(ZLIB REQUIRED)
target_link_libraries(morvane_core PUBLIC ZLIB::ZLIB)

# Tests build their own bzip2 entries.
find_package(BZip2 REQUIRED)
target_link_libraries(core_tests PRIVATE BZip2::BZip2)

# The archives of other projects' test suites lie in the shared folder beside the clone (for a git
# worktree: beside the main checkout). Not found, the fixtures test fails and says where it looked.
set(MORVANE_SHARED_DIR "" CACHE PATH "The shared folder beside the clone; found by itself when empty")
set(morvane_shared_dir "${MORVANE_SHARED_DIR}")
if(NOT morvane_shared_dir)
  set(morvane_shared_candidates "${PROJECT_SOURCE_DIR}/../shared")
  find_package(Git QUIET)
  if(GIT_FOUND)
    execute_process(
      COMMAND ${GIT_EXECUTABLE} rev-parse --path-format=absolute --git-common-dir
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
      OUTPUT_VARIABLE morvane_git_common OUTPUT_STRIP_TRAILING_WHITESPACE
      RESULT_VARIABLE morvane_git_result ERROR_QUIET)
    if(morvane_git_result EQUAL 0)
      list(APPEND morvane_shared_candidates "${morvane_git_common}/../../shared")
    endif()
  endif()
  list(GET morvane_shared_candidates 0 morvane_shared_dir)
  foreach(candidate IN LISTS morvane_shared_candidates)
    if(IS_DIRECTORY "${candidate}/fixtures/zip")
      set(morvane_shared_dir "${candidate}")
      break()
    endif()
  endforeach()
endif()
get_filename_component(morvane_shared_dir "${morvane_shared_dir}" ABSOLUTE)
target_compile_definitions(core_tests PRIVATE
  MORVANE_ZIP_FIXTURES_DIR="${morvane_shared_dir}/fixtures/zip")

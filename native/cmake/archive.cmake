# Unpacking checks CRC-32 sums with zlib (its packages: core_packages.cmake).
target_link_libraries(morvane_core PUBLIC ZLIB::ZLIB)

if(NOT TARGET core_tests)
  return()
endif()

# Tests build their own bzip2 entries.
target_link_libraries(core_tests PRIVATE BZip2::BZip2)

# Real archives from other projects' test suites, kept in the tree with their licences.
target_compile_definitions(core_tests PRIVATE
  MORVANE_ZIP_FIXTURES_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/fixtures/zip")

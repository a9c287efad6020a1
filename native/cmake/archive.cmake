# Unpacking reads bzip2 entries through libzip, Zstandard entries through libzstd, and checks
# CRC-32 sums with zlib.
find_package(ZLIB REQUIRED)
target_link_libraries(morvane_core PUBLIC ZLIB::ZLIB)

# Tests build their own bzip2 entries.
find_package(BZip2 REQUIRED)
target_link_libraries(core_tests PRIVATE BZip2::BZip2)

# Real archives from other projects' test suites, kept in the tree with their licences.
target_compile_definitions(core_tests PRIVATE
  MORVANE_ZIP_FIXTURES_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/fixtures/zip")

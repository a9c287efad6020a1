# The libraries the core links. Imported targets are seen only in the folder that finds them, so
# every folder that builds the core (the native folder, the fuzz targets' second build) includes
# this file.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(CURL REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(fmt REQUIRED)
# Unpacking reads bzip2 entries through libzip, Zstandard entries through libzstd, and checks
# CRC-32 sums with zlib.
find_package(ZLIB REQUIRED)
find_package(BZip2 REQUIRED)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
pkg_check_modules(ZSTD REQUIRED IMPORTED_TARGET libzstd)

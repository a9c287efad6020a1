# The icon pixels that the shell compiles in are checked by the core tests.
target_compile_definitions(core_tests PRIVATE MORVANE_ICONS_DIR="${CMAKE_CURRENT_SOURCE_DIR}/icons")

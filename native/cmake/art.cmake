# The icon pixels that the shell compiles in are checked by the core tests.
if(TARGET core_tests)
  target_compile_definitions(core_tests PRIVATE MORVANE_ICONS_DIR="${CMAKE_CURRENT_SOURCE_DIR}/icons")
endif()

# The page's images must keep the formats and pixel sizes its layout is built for.
find_program(MORVANE_NODE node)
if(MORVANE_NODE)
  add_test(NAME page_assets.formats_and_sizes
           COMMAND ${MORVANE_NODE} ${PROJECT_SOURCE_DIR}/page/src/assets/sources/check_assets.mjs)
endif()

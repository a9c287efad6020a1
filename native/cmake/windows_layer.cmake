# The Windows layer is not part of this platform's build; with a Windows cross compiler at hand, a
# test compiles all of it for Windows (syntax only) so it keeps up with the headers it shares with
# the core.
find_program(MORVANE_WINDOWS_CXX NAMES x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-g++)
if(MORVANE_WINDOWS_CXX AND NOT WIN32)
  add_test(NAME windows_layer_compiles
    COMMAND bash ${PROJECT_SOURCE_DIR}/tools/check-windows-layer.sh ${MORVANE_WINDOWS_CXX}
            ${CMAKE_CURRENT_SOURCE_DIR}/src ${CMAKE_CURRENT_BINARY_DIR}/generated ${MORVANE_WARNING_FLAGS}
            -- ${MORVANE_WINDOWS_RULES_SOURCES} ${MORVANE_WINDOWS_CALLS_SOURCES})
endif()

# With Wine as well, the layer is built for Windows and its tests run under Wine, in a Wine prefix
# of this build folder's own, made once and kept; its wineserver is ended after the tests. The
# layer's project is built by a step of this build that runs only when its inputs changed
# (windows_layer/build.cmake).
find_program(MORVANE_WINE NAMES wine)
find_program(MORVANE_WINESERVER NAMES wineserver)
find_program(MORVANE_NINJA NAMES ninja ninja-build)
# The whole-app tests run this Windows program under Wine as a client started by hand; empty
# where it cannot be built and run.
set(MORVANE_WINE_CLIENT "" CACHE INTERNAL "A Windows program named ClassicUO.exe")
if(MORVANE_WINDOWS_CXX AND MORVANE_WINE AND MORVANE_WINESERVER AND MORVANE_NINJA AND NOT WIN32)
  set(windows_build ${CMAKE_CURRENT_BINARY_DIR}/windows)
  set(windows_tests ${windows_build}/windows_layer_tests.exe)
  add_custom_command(
    OUTPUT ${windows_tests}
    BYPRODUCTS ${windows_build}/wine-client/ClassicUO.exe
    COMMAND ${CMAKE_COMMAND} -DSOURCE=${CMAKE_CURRENT_SOURCE_DIR}/tests/windows -DBUILD=${windows_build}
            -DTOOLCHAIN=${CMAKE_CURRENT_SOURCE_DIR}/tests/windows/mingw-toolchain.cmake
            -DWINDOWS_CXX=${MORVANE_WINDOWS_CXX} -DNINJA=${MORVANE_NINJA} -DTARGET=${windows_tests}
            -DDEPFILE=${windows_build}.d -P ${CMAKE_CURRENT_LIST_DIR}/windows_layer/build.cmake
    DEPENDS ${CMAKE_CURRENT_LIST_DIR}/windows_layer/build.cmake
    DEPFILE ${windows_build}.d
    COMMENT "Building the Windows layer and its tests for Windows"
    VERBATIM)
  add_custom_target(windows_layer_build ALL DEPENDS ${windows_tests})

  set(MORVANE_WINE_CLIENT ${windows_build}/wine-client/ClassicUO.exe CACHE INTERNAL "A Windows program named ClassicUO.exe")

  set(wine_tests bash ${PROJECT_SOURCE_DIR}/tools/wine-tests.sh)
  set(wine_prefix ${windows_build}/wine-prefix)
  add_test(NAME windows_wine_prefix COMMAND ${wine_tests} prefix ${wine_prefix})
  add_test(NAME windows_layer_under_wine
    COMMAND ${wine_tests} run ${wine_prefix} ${windows_build}/windows_layer_tests.exe)
  add_test(NAME windows_wine_stop COMMAND ${wine_tests} stop ${wine_prefix})
  set_tests_properties(windows_wine_prefix PROPERTIES FIXTURES_SETUP wine_prefix TIMEOUT 240)
  set_tests_properties(windows_layer_under_wine PROPERTIES FIXTURES_REQUIRED wine_prefix TIMEOUT 180)
  set_tests_properties(windows_wine_stop PROPERTIES FIXTURES_CLEANUP wine_prefix TIMEOUT 60)
endif()

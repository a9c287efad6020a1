# The Windows layer is not built here; with a Windows cross compiler at hand, a test compiles it
# for Windows (syntax only) so it keeps up with the headers it shares with the core.
find_program(MORVANE_WINDOWS_CXX NAMES x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-g++)
if(MORVANE_WINDOWS_CXX AND NOT WIN32)
  add_test(NAME windows_layer_compiles
    COMMAND bash ${PROJECT_SOURCE_DIR}/tools/check-windows-layer.sh ${MORVANE_WINDOWS_CXX}
            ${CMAKE_CURRENT_SOURCE_DIR}/src ${CMAKE_CURRENT_BINARY_DIR}/generated)
endif()

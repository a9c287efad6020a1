# The token key input: read at configure time from the file named by MORVANE_AUTH_KEY_FILE and
# compiled into morvane_core from a source generated in the build folder. The value is never
# printed: the messages name the file only, and the source is written without echoing it.
include(${CMAKE_CURRENT_LIST_DIR}/auth_key/read_key.cmake)

morvane_read_auth_key("${MORVANE_AUTH_KEY_FILE}" _auth_key_bytes)
# A changed key file configures again.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${MORVANE_AUTH_KEY_FILE}")

set(_auth_key_source "${CMAKE_CURRENT_BINARY_DIR}/generated/auth_key_input.cpp")
# CONFIGURE writes only when the text changed, so an unchanged key rebuilds nothing; it prints
# nothing either.
file(CONFIGURE OUTPUT "${_auth_key_source}" CONTENT
"// Generated from MORVANE_AUTH_KEY_FILE at configure time; do not edit, do not commit.
#include \"game/auth_token.hpp\"

namespace morvane {

const AuthKeyInput& auth_key_input() {
    static constexpr AuthKeyInput key{${_auth_key_bytes}};
    return key;
}

}  // namespace morvane
")
file(CHMOD "${_auth_key_source}" PERMISSIONS OWNER_READ OWNER_WRITE)
unset(_auth_key_bytes)

target_sources(morvane_core PRIVATE "${_auth_key_source}")

add_test(NAME auth_key_configure_checks
  COMMAND ${CMAKE_COMMAND} -DREAD_KEY=${CMAKE_CURRENT_LIST_DIR}/auth_key/read_key.cmake
          -DWORK_DIR=${CMAKE_CURRENT_BINARY_DIR}/auth_key_checks
          -P ${CMAKE_CURRENT_SOURCE_DIR}/tests/auth_key_configure_test.cmake)

# The token key input: 32 bytes read at configure time from the file named by
# MORVANE_AUTH_KEY_FILE (64 hexadecimal digits, surrounding white space ignored) and compiled into
# morvane_core from a source generated in the build folder. The value is never printed: every
# message below names the file only, and the source is written without echoing it.

set(_auth_key_hint "name a file holding the 32-byte token key as 64 hexadecimal digits")
if(NOT MORVANE_AUTH_KEY_FILE)
  message(FATAL_ERROR "MORVANE_AUTH_KEY_FILE is not set: ${_auth_key_hint}")
endif()
if(NOT EXISTS "${MORVANE_AUTH_KEY_FILE}" OR IS_DIRECTORY "${MORVANE_AUTH_KEY_FILE}")
  message(FATAL_ERROR
    "MORVANE_AUTH_KEY_FILE names no readable file (${MORVANE_AUTH_KEY_FILE}): ${_auth_key_hint}")
endif()
# A changed key file configures again.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${MORVANE_AUTH_KEY_FILE}")

file(READ "${MORVANE_AUTH_KEY_FILE}" _auth_key_hex)
string(STRIP "${_auth_key_hex}" _auth_key_hex)
string(LENGTH "${_auth_key_hex}" _auth_key_length)
if(NOT _auth_key_length EQUAL 64 OR NOT _auth_key_hex MATCHES "^[0-9A-Fa-f]+$")
  unset(_auth_key_hex)
  message(FATAL_ERROR
    "MORVANE_AUTH_KEY_FILE (${MORVANE_AUTH_KEY_FILE}) must hold exactly 64 hexadecimal digits, "
    "surrounding white space ignored; its content is not shown")
endif()

set(_auth_key_bytes "")
foreach(_auth_key_index RANGE 0 31)
  math(EXPR _auth_key_offset "${_auth_key_index} * 2")
  string(SUBSTRING "${_auth_key_hex}" ${_auth_key_offset} 2 _auth_key_byte)
  string(APPEND _auth_key_bytes "0x${_auth_key_byte},")
endforeach()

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
unset(_auth_key_hex)
unset(_auth_key_bytes)
unset(_auth_key_byte)

target_sources(morvane_core PRIVATE "${_auth_key_source}")

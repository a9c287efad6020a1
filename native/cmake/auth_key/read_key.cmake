# morvane_read_auth_key(<file> <out-var>): reads the token key input from <file> (64 hexadecimal
# digits, surrounding white space ignored) and sets <out-var> to its 32 bytes as a C initialiser
# list ("0x12,0xab,..."). Any other content stops configuring with a message that names the file
# and never shows its content. Usable in script mode (cmake -P) for the checks of these messages.

function(morvane_read_auth_key file out_var)
  set(hint "name a file holding the 32-byte token key as 64 hexadecimal digits")
  if(NOT file)
    message(FATAL_ERROR "MORVANE_AUTH_KEY_FILE is not set: ${hint}")
  endif()
  if(NOT EXISTS "${file}" OR IS_DIRECTORY "${file}")
    message(FATAL_ERROR "MORVANE_AUTH_KEY_FILE names no readable file (${file}): ${hint}")
  endif()
  file(READ "${file}" hex)
  string(STRIP "${hex}" hex)
  string(LENGTH "${hex}" length)
  if(NOT length EQUAL 64 OR NOT hex MATCHES "^[0-9A-Fa-f]+$")
    message(FATAL_ERROR
      "MORVANE_AUTH_KEY_FILE (${file}) must hold exactly 64 hexadecimal digits, "
      "surrounding white space ignored; its content is not shown")
  endif()
  set(bytes "")
  foreach(index RANGE 0 31)
    math(EXPR offset "${index} * 2")
    string(SUBSTRING "${hex}" ${offset} 2 byte)
    string(APPEND bytes "0x${byte},")
  endforeach()
  set(${out_var} "${bytes}" PARENT_SCOPE)
endfunction()

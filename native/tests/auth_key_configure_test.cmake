# Checks of the token key file's reading at configure time: accepted forms give the right bytes;
# every refusal stops with a message that names the problem and never shows the file's content.
# Run as: cmake -DREAD_KEY=<read_key.cmake> -DWORK_DIR=<folder> -P auth_key_configure_test.cmake
cmake_minimum_required(VERSION 3.25)
include(${READ_KEY})
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")

set(failures 0)
macro(fail text)
  message(SEND_ERROR "${text}")
  math(EXPR failures "${failures} + 1")
endmacro()

# Accepted: 64 digits, either letter case, white space around them.
set(digits "00112233445566778899aabbccddeeffF0E1D2C3B4A5968778695A4B3C2D1E0F")
set(expected_bytes "0x00,0x11,0x22,0x33,0x44,0x55,0x66,0x77,0x88,0x99,0xaa,0xbb,0xcc,0xdd,0xee,0xff,0xF0,0xE1,0xD2,0xC3,0xB4,0xA5,0x96,0x87,0x78,0x69,0x5A,0x4B,0x3C,0x2D,0x1E,0x0F,")
foreach(wrapping "plain" "spaced" "lines")
  if(wrapping STREQUAL "plain")
    set(content "${digits}")
  elseif(wrapping STREQUAL "spaced")
    set(content "  \t${digits}  ")
  else()
    set(content "\n${digits}\r\n")
  endif()
  file(WRITE "${WORK_DIR}/good-${wrapping}.key" "${content}")
  morvane_read_auth_key("${WORK_DIR}/good-${wrapping}.key" bytes)
  if(NOT bytes STREQUAL expected_bytes)
    fail("${wrapping} key file read as the wrong bytes")
  endif()
endforeach()

# Refused: each case runs in a separate CMake, since a refusal ends configuring.
file(WRITE "${WORK_DIR}/driver.cmake" "include(\"${READ_KEY}\")\nmorvane_read_auth_key(\"\${KEY_FILE}\" bytes)\n")
set(secret "5ec4e75ec4e75ec4e75ec4e75ec4e75ec4e75ec4e75ec4e75ec4e75ec4e75ec")  # 63 digits
set(cases
  "unset||is not set"
  "missing|${WORK_DIR}/no-such.key|names no readable file"
  "folder|${WORK_DIR}|names no readable file"
  "short|${WORK_DIR}/short.key|must hold exactly 64 hexadecimal digits"
  "long|${WORK_DIR}/long.key|must hold exactly 64 hexadecimal digits"
  "not-hex|${WORK_DIR}/not-hex.key|must hold exactly 64 hexadecimal digits"
  "inner-space|${WORK_DIR}/inner-space.key|must hold exactly 64 hexadecimal digits"
  "empty|${WORK_DIR}/empty.key|must hold exactly 64 hexadecimal digits")
file(WRITE "${WORK_DIR}/short.key" "${secret}")
file(WRITE "${WORK_DIR}/long.key" "${secret}77")
file(WRITE "${WORK_DIR}/not-hex.key" "${secret}g")
file(WRITE "${WORK_DIR}/inner-space.key" "5ec4e75ec4e75ec4e75ec4e75ec4e75e c4e75ec4e75ec4e75ec4e75ec4e75ec")
file(WRITE "${WORK_DIR}/empty.key" "")

foreach(case IN LISTS cases)
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 name)
  list(GET parts 1 key_file)
  list(GET parts 2 expected_text)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -DKEY_FILE=${key_file} -P ${WORK_DIR}/driver.cmake
    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  # CMake wraps long messages: compare with white space folded, and look for the content with
  # white space removed.
  string(REGEX REPLACE "[ \t\r\n]+" " " all "${out}${err}")
  string(REGEX REPLACE "[ \t\r\n]+" "" squeezed "${out}${err}")
  if(result EQUAL 0)
    fail("${name}: accepted")
  endif()
  string(FIND "${all}" "${expected_text}" at)
  if(at LESS 0)
    fail("${name}: message lacks '${expected_text}': ${all}")
  endif()
  string(FIND "${squeezed}" "5ec4e7" leaked)
  if(NOT leaked LESS 0)
    fail("${name}: the message shows the file's content")
  endif()
endforeach()

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} key file check(s) failed")
endif()

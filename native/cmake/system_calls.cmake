# The system is called by the platform layer alone: no other file of the native side includes a
# system header.
add_test(NAME system_calls_in_platform
  COMMAND bash ${PROJECT_SOURCE_DIR}/tools/check-system-calls.sh ${CMAKE_CURRENT_SOURCE_DIR}/src)

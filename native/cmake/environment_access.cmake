# The process environment is touched only by the platform layer's environment module.
add_test(NAME environment_access_in_one_place
  COMMAND bash ${PROJECT_SOURCE_DIR}/tools/check-environment-access.sh ${CMAKE_CURRENT_SOURCE_DIR}/src)

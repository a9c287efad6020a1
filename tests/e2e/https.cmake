# The release road over HTTPS (test_https.py): a test build of the launcher whose shard address is
# an https one on loopback. It is the launcher's own start-up, shell and core; only its deployment
# values differ (the native ones in one translation unit, the page built once more with that
# address). It is never installed or shipped, and the launcher target takes nothing from it.
if(NOT BUILD_TESTING)
  message(STATUS "HTTPS whole-app tests not registered: no test build")
  return()
endif()

# A fixed port of its own, apart from the demo's and the other whole-app tests'.
set(MORVANE_HTTPS_TEST_BASE_URL "https://127.0.0.1:47832/")

set(_https_dir ${CMAKE_CURRENT_BINARY_DIR}/https-test)
morvane_launcher_test_build(morvane-launcher-https-test FOLDER "${_https_dir}"
                            API_BASE_URL "${MORVANE_HTTPS_TEST_BASE_URL}"
                            AFTER morvane-launcher-whole-app-test_page)

set(_https_env ${_e2e_env}
  MORVANE_E2E_HTTPS_LAUNCHER=$<TARGET_FILE:morvane-launcher-https-test>
  MORVANE_E2E_HTTPS_BASE_URL=${MORVANE_HTTPS_TEST_BASE_URL})

# The certificates themselves, against the shard: no launcher, no display, an ephemeral port.
add_test(NAME e2e.https.certificates
  COMMAND ${Python3_EXECUTABLE} -m unittest -v test_https.ShardCertificates
  WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
set_tests_properties(e2e.https.certificates PROPERTIES ENVIRONMENT "${_https_env}" TIMEOUT 120
  LABELS e2e)

# The launcher against them. Each starts or may start a ClassicUO.exe, so they hold that lock too.
foreach(case
    TrustedShard.test_whole_road_works
    RefusedShard.test_other_name
    RefusedShard.test_expired
    RefusedShard.test_unknown_authority
    Redirects.test_redirects_to_another_https_server_are_followed
    Redirects.test_redirects_to_plain_http_are_refused)
  string(REGEX REPLACE "^.*\\.test_" "" _name ${case})
  add_test(NAME e2e.https.${_name}
    COMMAND ${Python3_EXECUTABLE} -m unittest -v test_https.${case}
    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
  set_tests_properties(e2e.https.${_name} PROPERTIES
    ENVIRONMENT "${_https_env}"
    TIMEOUT 900
    LABELS e2e
    RESOURCE_LOCK "classicuo_process;https_shard_port"
    # Where private mount namespaces are refused, the cases say so and count as skipped.
    SKIP_REGULAR_EXPRESSION "OK \\(skipped=")
endforeach()

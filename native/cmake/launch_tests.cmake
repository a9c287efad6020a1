# The launch's tests. Those that start or look for a process named ClassicUO.exe live in their own
# binary, whose tests never overlap with each other or with other users of that name.
if(NOT GTest_FOUND)
  return()
endif()
add_executable(launch_tests tests/launch/client_check_test.cpp tests/launch/launch_test.cpp)
target_include_directories(launch_tests PRIVATE tests tests/launch)
target_link_libraries(launch_tests PRIVATE morvane_warnings morvane_core test_shard GTest::gtest
                                           GTest::gtest_main)
target_compile_definitions(launch_tests PRIVATE
  MORVANE_STANDIN_CLIENT="$<TARGET_FILE:standin-client>")
add_dependencies(launch_tests standin-client)
# Each test in a private PID namespace where the system allows it (MORVANE_PRIVATE_PIDS). CMake
# before 3.29 prefixes test commands with the emulator alone.
set_target_properties(launch_tests PROPERTIES TEST_LAUNCHER "${MORVANE_PRIVATE_PIDS}")
if(CMAKE_VERSION VERSION_LESS 3.29)
  set_target_properties(launch_tests PROPERTIES CROSSCOMPILING_EMULATOR "${MORVANE_PRIVATE_PIDS}")
endif()
gtest_discover_tests(launch_tests WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR} DISCOVERY_TIMEOUT 60
                     PROPERTIES RESOURCE_LOCK classicuo_process TIMEOUT 120)

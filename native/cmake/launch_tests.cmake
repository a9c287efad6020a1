# The launch's tests. Those that start or look for a process named ClassicUO.exe live in their own
# binary, whose tests never overlap with each other or with other users of that name.
file(GLOB MORVANE_LAUNCH_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/launch/*_test.cpp)
add_executable(launch_tests ${MORVANE_LAUNCH_TESTS})
target_include_directories(launch_tests PRIVATE tests tests/launch)
target_compile_options(launch_tests PRIVATE ${MORVANE_WARNINGS})
target_link_libraries(launch_tests PRIVATE morvane_core test_shard GTest::gtest
                                           GTest::gtest_main)
target_compile_definitions(launch_tests PRIVATE
  MORVANE_STANDIN_CLIENT="$<TARGET_FILE:standin-client>")
add_dependencies(launch_tests standin-client)
gtest_discover_tests(launch_tests WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR} DISCOVERY_TIMEOUT 60
                     PROPERTIES RESOURCE_LOCK classicuo_process TIMEOUT 120)

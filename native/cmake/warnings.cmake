# The warnings every target of ours compiles with: each links morvane_warnings. Included by the
# native build and by the Windows layer's own project (native/tests/windows), and passed to the
# Windows layer's compile check.
set(MORVANE_WARNING_FLAGS -Wall -Wextra -Wpedantic)
add_library(morvane_warnings INTERFACE)
target_compile_options(morvane_warnings INTERFACE $<$<COMPILE_LANGUAGE:C,CXX>:${MORVANE_WARNING_FLAGS}>)

# Morvane Launcher: one entry point for building, testing and running.
#   make run    install what the demo needs, build the demo's programs, start the demo shard and the
#               launcher (the test suites and benches are left for make test and make bench)
#   make test   install what is missing, build everything, run every test
#   make build  build everything
#   make bench  run the benchmarks
#   make fuzz   run each fuzz target for FUZZ_SECONDS (default 120) and print what it found
# JOBS: how many build steps (and tests) run at once, by default one a processor.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
FUZZ_SECONDS ?= 120

# Paths are quoted in every recipe: a checkout or a build folder may hold blanks.
CONFIGURE = bash tools/configure-build.sh "$(BUILD_DIR)" $(CMAKE_FLAGS)

.PHONY: deps configure build test run bench fuzz clean

deps:
	@bash tools/install-deps.sh all

configure: deps
	@$(CONFIGURE)

build: configure
	@cmake --build "$(BUILD_DIR)" -j $(JOBS)

test: build
	@cd "$(BUILD_DIR)" && ctest --output-on-failure -j $(JOBS) --timeout 600

# One step after another: what the demo cannot run without (a display, a build folder for a local
# shard) is told before anything is installed, configured or built; then only the demo's packages
# and programs.
run:
	@bash tools/run-demo.sh --check-display
	@bash tools/run-demo.sh --check-build "$(BUILD_DIR)"
	@bash tools/install-deps.sh demo
	@$(CONFIGURE)
	@bash tools/run-demo.sh --check-build "$(BUILD_DIR)"
	@cmake --build "$(BUILD_DIR)" -j $(JOBS) --target demo
	@bash tools/run-demo.sh "$(BUILD_DIR)"

bench: build
	@bash bench/run.sh "$(BUILD_DIR)"

fuzz: build
	@bash tests/fuzz/run.sh "$(BUILD_DIR)" $(FUZZ_SECONDS)

clean:
	rm -rf "$(BUILD_DIR)"

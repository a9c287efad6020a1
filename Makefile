# Morvane Launcher: one entry point for building, testing and running.
#   make run    install what is missing, build the demo's programs, start the demo shard and the
#               launcher (the test suites and benches are left for make test and make bench)
#   make test   install what is missing, build everything, run every test
#   make build  build everything
#   make bench  run the benchmarks
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: deps configure build test run bench clean

deps:
	@bash tools/install-deps.sh

$(BUILD_DIR)/demo-auth.key:
	@mkdir -p $(BUILD_DIR)
	@umask 077 && openssl rand -hex 32 > $@

configure: deps $(BUILD_DIR)/demo-auth.key
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DMORVANE_AUTH_KEY_FILE=$(abspath $(BUILD_DIR)/demo-auth.key) $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	@cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS) --timeout 600

# One step after another: what the demo cannot run without (a display, a build for a local shard)
# is told before anything is installed or built.
run:
	@bash tools/run-demo.sh --check-display
	@$(MAKE) --no-print-directory configure
	@bash tools/run-demo.sh --check-build $(BUILD_DIR)
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target demo
	@bash tools/run-demo.sh $(BUILD_DIR)

bench: build
	@bash bench/run.sh $(BUILD_DIR)

clean:
	rm -rf $(BUILD_DIR)

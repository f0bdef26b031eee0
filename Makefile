# The two commands of the project: `make demo` and `make test`. Both install what
# is missing, configure and build; then one starts the program, the other runs
# every test.

BUILD_DIR ?= build
JOBS ?= $(shell nproc)

BUILD_PACKAGES := cmake make g++ libcli11-dev nlohmann-json3-dev
TEST_PACKAGES := libgtest-dev libbenchmark-dev

.PHONY: demo test bench build packages clean

demo: build
	scripts/demo $(BUILD_DIR)

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

bench: build
	$(BUILD_DIR)/bench/engine_bench

build: packages
	cmake -S . -B $(BUILD_DIR)
	cmake --build $(BUILD_DIR) -j $(JOBS)

packages:
	scripts/install-packages $(BUILD_PACKAGES) $(TEST_PACKAGES)

clean:
	rm -rf $(BUILD_DIR)

# The two commands of the project: `make demo` and `make test`. Both install what
# is missing, configure and build; then one starts the program, the other runs
# every test.

BUILD_DIR ?= build
JOBS ?= $(shell nproc)

# Everything the build and the tests need; the window's tests run offscreen and under
# Xvfb, driven by xdotool and checked with ImageMagick; the fuzz targets need clang.
PACKAGES := cmake make g++ libcli11-dev nlohmann-json3-dev libfreetype-dev fonts-liberation \
            qt6-base-dev libgtest-dev libbenchmark-dev qt6-qpa-plugins xvfb xdotool imagemagick \
            clang libclang-rt-14-dev
FUZZ_SECONDS ?= 60

SANITIZE_DIR ?= build-sanitize

.PHONY: demo test test-sanitize bench data build packages clean

demo: build
	cd data && $(abspath $(BUILD_DIR))/app/railnum-demo

# Every test, then each fuzz target for FUZZ_SECONDS (all four at once).
test: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)
	tests/fuzz/run-smoke.sh $(FUZZ_SECONDS)

# The whole suite, the window's tests included, built with AddressSanitizer and
# UndefinedBehaviorSanitizer (and LeakSanitizer, which AddressSanitizer brings).
test-sanitize: packages
	cmake -S . -B $(SANITIZE_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRAILNUM_BUILD_BENCH=OFF \
	    -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
	cmake --build $(SANITIZE_DIR) -j $(JOBS)
	cd $(SANITIZE_DIR) && ctest --output-on-failure -j $(JOBS)

bench: build
	$(BUILD_DIR)/bench/engine_bench

# Rebuilds the shipped data: the twenty captures byte for byte, then the template base
# by two training runs (about 26 minutes on 16 cores).
data: build
	$(BUILD_DIR)/tools/make_captures --number 66730565 --seed 66730565 --count 20 --out data
	$(BUILD_DIR)/tools/train_base --train-seed 1001 --train-count 16000 --steps 24,12,6,3,6,3 --out data/baza.dat
	$(BUILD_DIR)/tools/train_base --init data/baza.dat --train-seed 1003 --train-count 16000 --steps 6,3,2,1 \
	    --out data/baza.dat --shipped data

build: packages
	cmake -S . -B $(BUILD_DIR)
	cmake --build $(BUILD_DIR) -j $(JOBS)

packages:
	scripts/install-packages $(PACKAGES)

clean:
	rm -rf $(BUILD_DIR) $(SANITIZE_DIR)

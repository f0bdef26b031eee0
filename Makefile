# The two commands of the project: `make demo` and `make test`. Both install what
# is missing, configure and build; then one starts the program, the other runs
# every test.

BUILD_DIR ?= build
DEMO_DIR ?= build-demo
SANITIZE_DIR ?= build-sanitize
JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 60

# What the window needs: the compiler, CMake, Qt 6 Widgets, the xcb platform plugin it
# shows itself through and the Liberation fonts that stand in for its layout's fonts.
DEMO_PACKAGES := cmake make g++ qt6-base-dev qt6-qpa-plugins fonts-liberation
# Everything: the command-line tool (CLI11, nlohmann-json, zlib for PNG), its frame
# reader (OpenCV's image processing, libpng and libjpeg for the frames' files, OpenCV's
# video decoding for wagons and the test video make_scenes writes), the data
# tools (FreeType, the condensed bold faces the scenes' numbers are stencilled in, and
# OpenCV's codecs for the scenes they write), GoogleTest, Google Benchmark; the window's
# tests run offscreen and under Xvfb framed by twm, driven by xdotool and checked with
# ImageMagick; the fuzz targets need clang; the Python module is built with pybind11
# and tested with numpy, pytest and Dask; help2man writes the tool's manual page and
# dpkg-dev's dpkg-shlibdeps names the Debian package's dependencies. The line reader
# runs its model with OpenCV's dnn; the model is trained (`make models`, and a few
# steps of it in the tests) with PyTorch on lines drawn with Pillow and OpenCV's Python
# module in the faces of LINE_FACE_PACKAGES. The wagon log is SQLite or PostgreSQL
# (libpq; the tests start a server of their own), served over HTTP with cpp-httplib;
# the page is tested in headless Chromium, driven over its DevTools protocol from
# Python (python3-websocket).
LINE_FACE_PACKAGES := fonts-liberation fonts-dejavu-core fonts-dejavu-extra fonts-paratype fonts-roboto-unhinted \
            fonts-freefont-ttf fonts-opendin fonts-urw-base35 fonts-bebas-neue fonts-yanone-kaffeesatz \
            fonts-adf-universalis fonts-jura fonts-b612 fonts-ocr-b fonts-cabin fonts-league-spartan \
            fonts-crosextra-carlito fonts-croscore fonts-open-sans fonts-noto-core fonts-cantarell fonts-lato \
            fonts-hack fonts-inter fonts-firacode fonts-texgyre
PACKAGES := $(DEMO_PACKAGES) libcli11-dev nlohmann-json3-dev zlib1g-dev libfreetype-dev \
            libopencv-imgproc-dev libopencv-imgcodecs-dev libopencv-videoio-dev libopencv-dnn-dev \
            libpng-dev libjpeg62-turbo-dev \
            python3-torch python3-opencv python3-pil $(LINE_FACE_PACKAGES) \
            fonts-dejavu-extra fonts-paratype fonts-roboto-unhinted fonts-freefont-ttf fonts-opendin \
            libgtest-dev libbenchmark-dev xvfb xdotool twm imagemagick clang libclang-rt-14-dev \
            pybind11-dev python3-dev python3-numpy python3-pytest python3-dask python3-distributed \
            help2man dpkg-dev \
            libsqlite3-dev libpq-dev postgresql libcpp-httplib-dev chromium python3-websocket

# The window alone, configured in a folder of its own so that these options never
# reconfigure (and rebuild) the full build.
WINDOW_ONLY := -DRAILNUM_BUILD_WINDOW=ON -DRAILNUM_BUILD_CLI=OFF -DRAILNUM_BUILD_TOOLS=OFF \
               -DRAILNUM_BUILD_TESTS=OFF -DRAILNUM_BUILD_BENCH=OFF

.PHONY: demo demo-build test test-sanitize bench data models build package bench-packages demo-packages packages clean

demo: demo-build
	cd data && $(abspath $(DEMO_DIR))/app/railnum-demo

demo-build: demo-packages
	cmake -S . -B $(DEMO_DIR) $(WINDOW_ONLY)
	cmake --build $(DEMO_DIR) -j $(JOBS) --target railnum-demo

# Every test, then each fuzz target for FUZZ_SECONDS (all five at once).
test: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)
	tests/fuzz/run-smoke.sh $(FUZZ_SECONDS)

# The whole suite, the window's tests included, built with AddressSanitizer and
# UndefinedBehaviorSanitizer (and LeakSanitizer, which AddressSanitizer brings); all but
# the Python module, which Python could load only with the sanitizers' runtime preloaded,
# and the set-up's checks (setup_*), which configure and build plain builds of their own.
test-sanitize: packages
	cmake -S . -B $(SANITIZE_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRAILNUM_BUILD_BENCH=OFF -DRAILNUM_STATIC_TOOL=OFF \
	    -DRAILNUM_BUILD_PYTHON=OFF \
	    -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
	cmake --build $(SANITIZE_DIR) -j $(JOBS)
	cd $(SANITIZE_DIR) && ctest --output-on-failure -j $(JOBS) -E '^setup_'

# Every figure of the table of speeds in docs/measured.md: the engine's matchers side by side,
# their instructions per picture (valgrind), the tool as a user runs it, training, and
# the frame reader on generated frames beside tesseract.
bench: build bench-packages
	bench/figures.sh $(BUILD_DIR) data

# Rebuilds the shipped data: the twenty captures byte for byte, the test frames, the
# template base by two training runs (about two minutes on 15 cores), then the frame
# reader's bases (about fifteen minutes).
data: build
	$(BUILD_DIR)/tools/make_captures --number 66730565 --seed 66730565 --count 20 --out data
	$(BUILD_DIR)/tools/make_scenes --seed 71 --wagons 4 --frames-per-wagon 4 --size 320x240-800x600 --out tests/data/frames
	$(BUILD_DIR)/tools/make_scenes --seed 73 --wagons 3 --frames-per-wagon 12 --size 320x240 --min-height 28 --max-height 40 \
	    --video tests/data/wagons.avi
	$(BUILD_DIR)/tools/train_base --train-seed 1001 --train-count 16000 --steps 24,12,6,3,6,3 --out data/baza.dat
	$(BUILD_DIR)/tools/train_base --init data/baza.dat --train-seed 1003 --train-count 16000 --steps 6,3,2,1 \
	    --out data/baza.dat --shipped data
	tools/train-frame-bases.sh $(BUILD_DIR) data

# Trains the line reader's model on lines it draws, exports it to data/linenet.onnx with
# its threshold in data/linenet.threshold, and checks OpenCV reads it as PyTorch does.
models: packages
	/usr/bin/python3 training/linenet/train.py --out data --jobs $(JOBS)

build: packages
	cmake -S . -B $(BUILD_DIR)
	cmake --build $(BUILD_DIR) -j $(JOBS)

# The Debian package of everything the build installs, railnum_<version>_<architecture>.deb
# in $(BUILD_DIR), made from the built tree.
package: build
	cd $(BUILD_DIR) && cpack -G DEB

bench-packages:
	scripts/install-packages valgrind tesseract-ocr

demo-packages:
	scripts/install-packages $(DEMO_PACKAGES)

packages:
	scripts/install-packages $(PACKAGES)

clean:
	rm -rf $(BUILD_DIR) $(DEMO_DIR) $(SANITIZE_DIR)

# The two commands: `make demo` and `make test`. Each installs what it needs.

BUILD      ?= build
BUILD_ASAN ?= build-asan
BUILD_WINDOWS ?= build-windows
CMAKE_FLAGS = -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORPEL_WERROR=ON

.PHONY: all deps build demo test test-fast test-asan windows test-windows bench clean

all: build

deps:
	tools/install_deps build

build: deps
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)
	cmake --build $(BUILD)

demo: build
	tools/install_deps window
	tools/demo $(BUILD)/src/vorpel_inspector

# The whole suite: warnings as errors, then once more under ASan + UBSan,
# then the Windows build under Wine.
test: test-fast test-asan test-windows

test-fast: build
	tools/install_deps test
	ctest --test-dir $(BUILD) --output-on-failure

test-asan: deps
	tools/install_deps test
	cmake -S . -B $(BUILD_ASAN) $(CMAKE_FLAGS) -DVORPEL_SANITIZE=ON
	cmake --build $(BUILD_ASAN)
	ctest --test-dir $(BUILD_ASAN) --output-on-failure

# vorpel_inspector.exe, cross-built with MinGW-w64; its tests run under Wine.
windows: deps
	tools/install_deps windows
	cmake -S . -B $(BUILD_WINDOWS) $(CMAKE_FLAGS) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
	cmake --build $(BUILD_WINDOWS)

test-windows: windows
	tools/install_deps windows-test
	ctest --test-dir $(BUILD_WINDOWS) --output-on-failure

bench: deps
	cmake -S . -B build-bench $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=Release -DVORPEL_BUILD_BENCHMARKS=ON
	cmake --build build-bench

clean:
	rm -rf $(BUILD) $(BUILD_ASAN) $(BUILD_WINDOWS) build-bench

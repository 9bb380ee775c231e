# The two commands: `make demo` and `make test`. Each installs what it needs.

BUILD      ?= build
BUILD_ASAN ?= build-asan
BUILD_WINDOWS ?= build-windows
BUILD_LINKED ?= build-linked
CMAKE_FLAGS = -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
# Warnings are errors in the test builds (and so in CI), never in `make` or
# `make demo`: a newer compiler's new warning must not stop a newcomer.
TEST_FLAGS = $(CMAKE_FLAGS) -DVORPEL_WERROR=ON

.PHONY: all deps build demo test test-fast test-asan test-linked windows test-windows bench clean

all: build

deps:
	tools/install_deps build

build: deps
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS) -DVORPEL_WERROR=OFF
	cmake --build $(BUILD)

demo: build
	tools/install_deps window
	tools/demo $(BUILD)/src/vorpel_inspector

# The whole suite: warnings as errors, then once more under ASan + UBSan (with
# the leak check), the GTK path of other processors, and the Windows build under Wine.
test: test-fast test-asan test-linked test-windows

# Reuses ./build, turning warnings into errors even if `make` configured it without.
test-fast: deps
	tools/install_deps test
	cmake -S . -B $(BUILD) $(TEST_FLAGS)
	cmake --build $(BUILD)
	ctest --test-dir $(BUILD) --output-on-failure

test-asan: deps
	tools/install_deps test
	cmake -S . -B $(BUILD_ASAN) $(TEST_FLAGS) -DVORPEL_SANITIZE=ON
	cmake --build $(BUILD_ASAN)
	ctest --test-dir $(BUILD_ASAN) --output-on-failure

# Off x86_64, GTK and WebKitGTK are linked as usual instead of loaded when the
# window opens. Built here on x86_64 too, with the program and the webview probe
# only, and one window test run against it.
test-linked: deps
	tools/install_deps test
	cmake -S . -B $(BUILD_LINKED) $(TEST_FLAGS) -DVORPEL_LINKED_TOOLKIT=ON
	cmake --build $(BUILD_LINKED) --target vorpel_inspector webview_probe
	ctest --test-dir $(BUILD_LINKED) -R '^e2e\.test_webview_routing$$' --output-on-failure

# vorpel_inspector.exe, cross-built with MinGW-w64; its tests run under Wine.
windows: deps
	tools/install_deps windows
	cmake -S . -B $(BUILD_WINDOWS) $(TEST_FLAGS) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
	cmake --build $(BUILD_WINDOWS)

test-windows: windows
	tools/install_deps windows-test
	ctest --test-dir $(BUILD_WINDOWS) --output-on-failure

bench: deps
	cmake -S . -B build-bench $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=Release -DVORPEL_BUILD_BENCHMARKS=ON
	cmake --build build-bench

clean:
	rm -rf $(BUILD) $(BUILD_ASAN) $(BUILD_LINKED) $(BUILD_WINDOWS) build-bench

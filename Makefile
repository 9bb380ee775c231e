# The two commands: `make demo` and `make test`. Each installs what it needs.

BUILD      ?= build
BUILD_ASAN ?= build-asan
BUILD_WINDOWS ?= build-windows
BUILD_LINKED ?= build-linked
CMAKE_FLAGS = -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
# Warnings are errors in the test builds (and so in CI), never in `make` or
# `make demo`: a newer compiler's new warning must not stop a newcomer.
TEST_FLAGS = $(CMAKE_FLAGS) -DVORPEL_WERROR=ON
BUILD_FUZZ ?= build-fuzz
FUZZ_SECONDS ?= 600

.PHONY: all deps build demo test test-fast test-package test-asan test-linked test-fuzz fuzz fuzz-build windows test-windows \
	package package-deb package-zip bench clean

all: build

deps:
	tools/install_deps build

build: deps
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS) -DVORPEL_WERROR=OFF
	cmake --build $(BUILD)

demo: build
	tools/install_deps window
	tools/demo $(BUILD)/src/vorpel_inspector

# The whole suite: warnings as errors, the Debian package installed and run,
# then once more under ASan + UBSan (with the leak check), the GTK path of other
# processors, the Windows build under Wine, then the parsers' fuzzers for 30 s each.
test: test-fast test-package test-asan test-linked test-windows test-fuzz

# Reuses ./build, turning warnings into errors even if `make` configured it without.
test-fast: deps
	tools/install_deps test
	cmake -S . -B $(BUILD) $(TEST_FLAGS)
	cmake --build $(BUILD)
	ctest --test-dir $(BUILD) --output-on-failure

# Installs the .deb on this machine (dpkg -i), runs it from PATH, removes it again.
test-package: package-deb
	python3 tests/package/test_debian_package.py $(BUILD)/packages -v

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

# The libFuzzer harnesses of tests/fuzz/, built with clang 19 under ASan + UBSan.
fuzz-build: deps
	tools/install_deps test
	CC=clang-19 CXX=clang++-19 cmake -S . -B $(BUILD_FUZZ) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DVORPEL_WERROR=ON -DVORPEL_FUZZ=ON
	cmake --build $(BUILD_FUZZ)

test-fuzz: fuzz-build
	ctest --test-dir $(BUILD_FUZZ) --output-on-failure

# Longer runs: FUZZ_SECONDS per harness (default 600), one after the other.
fuzz: fuzz-build
	for name in json http_response; do \
		$(BUILD_FUZZ)/tests/fuzz/$${name}_fuzzer -max_total_time=$(FUZZ_SECONDS) -timeout=10 -rss_limit_mb=2048 \
			-print_final_stats=1 $(BUILD_FUZZ)/tests/fuzz/corpus/$$name tests/fuzz/corpus/$$name || exit 1; \
	done

# vorpel_inspector.exe, cross-built with MinGW-w64; its tests run under Wine.
windows: deps
	tools/install_deps windows
	cmake -S . -B $(BUILD_WINDOWS) $(TEST_FLAGS) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
	cmake --build $(BUILD_WINDOWS)

test-windows: windows
	tools/install_deps windows-test
	ctest --test-dir $(BUILD_WINDOWS) --output-on-failure

# The release: $(BUILD)/packages/vorpel-inspector_<version>_<arch>.deb and
# $(BUILD_WINDOWS)/packages/vorpel-inspector-<version>-win64.zip. The build
# directories keep their own -Werror setting, so that nothing is built twice
# after `make test`.
package: package-deb package-zip

package-deb: deps
	tools/install_deps package
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)
	cmake --build $(BUILD) --target vorpel_inspector
	cd $(BUILD) && cpack -G DEB

package-zip: deps
	tools/install_deps windows
	cmake -S . -B $(BUILD_WINDOWS) $(CMAKE_FLAGS) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
	cmake --build $(BUILD_WINDOWS) --target vorpel_inspector
	cd $(BUILD_WINDOWS) && cpack -G ZIP

bench: deps
	cmake -S . -B build-bench $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=Release -DVORPEL_BUILD_BENCHMARKS=ON
	cmake --build build-bench

clean:
	rm -rf $(BUILD) $(BUILD_ASAN) $(BUILD_LINKED) $(BUILD_WINDOWS) $(BUILD_FUZZ) build-bench

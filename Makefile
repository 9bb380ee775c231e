# The two commands: `make demo` and `make test`. Each installs what it needs.

BUILD      ?= build
BUILD_ASAN ?= build-asan
BUILD_WINDOWS ?= build-windows
BUILD_FUZZ ?= build-fuzz
FUZZ_SECONDS ?= 600
CMAKE_FLAGS = -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORPEL_WERROR=ON

.PHONY: all deps build demo test test-fast test-asan test-fuzz fuzz fuzz-build windows test-windows bench clean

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
# then the Windows build under Wine, then the parsers' fuzzers for 30 s each.
test: test-fast test-asan test-windows test-fuzz

test-fast: build
	tools/install_deps test
	ctest --test-dir $(BUILD) --output-on-failure

test-asan: deps
	tools/install_deps test
	cmake -S . -B $(BUILD_ASAN) $(CMAKE_FLAGS) -DVORPEL_SANITIZE=ON
	cmake --build $(BUILD_ASAN)
	ctest --test-dir $(BUILD_ASAN) --output-on-failure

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
	cmake -S . -B $(BUILD_WINDOWS) $(CMAKE_FLAGS) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
	cmake --build $(BUILD_WINDOWS)

test-windows: windows
	tools/install_deps windows-test
	ctest --test-dir $(BUILD_WINDOWS) --output-on-failure

bench: deps
	cmake -S . -B build-bench $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=Release -DVORPEL_BUILD_BENCHMARKS=ON
	cmake --build build-bench

clean:
	rm -rf $(BUILD) $(BUILD_ASAN) $(BUILD_WINDOWS) $(BUILD_FUZZ) build-bench

# The two commands: `make demo` and `make test`. Each installs what it needs.

BUILD      ?= build
BUILD_ASAN ?= build-asan
BUILD_WINDOWS ?= build-windows
# ccache, when the machine has it, spares the four build folders recompiling what
# another folder or an earlier clone compiled already.
CCACHE := $(shell command -v ccache 2>/dev/null)
CMAKE_FLAGS = -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	$(if $(CCACHE),-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
# Warnings are errors in the test builds (and so in CI), never in `make` or
# `make demo`: a newer compiler's new warning must not stop a newcomer.
TEST_FLAGS = $(CMAKE_FLAGS) -DVORPEL_WERROR=ON -DVORPEL_LINE_TABLES=ON
BUILD_FUZZ ?= build-fuzz
FUZZ_SECONDS ?= 600
# Tests side by side: most of them wait on a window, a node or Wine rather than
# compute; those that must not share say so (RESOURCE_LOCK, PROCESSORS).
CTEST_JOBS ?= 4
CTEST = ctest --output-on-failure -j $(CTEST_JOBS)

# Each tree and each stage's tests print their time and the load average at their end.
STAGE_CLOCKS = build-stage-clocks
stage_start = @mkdir -p $(STAGE_CLOCKS) && date +%s > $(STAGE_CLOCKS)/$@
stage_end = @echo "== $@: $$(( $$(date +%s) - $$(cat $(STAGE_CLOCKS)/$@) )) s, load average $$(cut -d' ' -f1-3 /proc/loadavg)"

.PHONY: all deps build demo test test-deps tree-fast test-fast test-package tree-asan test-asan test-linked \
	tree-fuzz test-fuzz fuzz fuzz-build tree-windows windows test-windows \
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

# The whole suite: warnings as errors, the Debian package installed and run, the
# GTK path of other processors, then once more under ASan + UBSan (with the leak
# check), the Windows build under Wine, then the parsers' fuzzers for 30 s each.
# tools/test_suite runs the stages in that order and builds the trees of later
# stages beside the tests of earlier ones, at the lowest priority; so run the
# Windows tests, which mostly wait on Wine, beside the ASan tests.
test:
	tools/test_suite

# Every package the suite needs, before any build starts: apt takes one install at a time.
test-deps: deps
	tools/install_deps test windows windows-test package

# Each stage is a tree (tree-<stage>: configure and build) and its tests.
# Warnings are errors in every tree; ./build is reused, turning warnings into
# errors even if `make` configured it without.
tree-fast: deps
	$(stage_start)
	tools/install_deps test
	cmake -S . -B $(BUILD) $(TEST_FLAGS)
	cmake --build $(BUILD)
	$(stage_end)

test-fast: tree-fast
	$(stage_start)
	$(CTEST) --test-dir $(BUILD) -LE linked
	$(stage_end)

# Installs the .deb on this machine (dpkg -i), runs it from PATH, removes it again.
test-package:
	$(stage_start)
	$(MAKE) package-deb
	python3 tests/package/test_debian_package.py $(BUILD)/packages -v
	$(stage_end)

tree-asan: deps
	$(stage_start)
	tools/install_deps test
	cmake -S . -B $(BUILD_ASAN) $(TEST_FLAGS) -DVORPEL_SANITIZE=ON
	cmake --build $(BUILD_ASAN)
	$(stage_end)

test-asan: tree-asan
	$(stage_start)
	$(CTEST) --test-dir $(BUILD_ASAN)
	$(stage_end)

# Off x86_64, GTK and WebKitGTK are linked as usual instead of loaded when the
# window opens. The plain tree builds a webview probe that way too, and the
# webview routing tests run against it (label "linked").
test-linked: tree-fast
	$(stage_start)
	$(CTEST) --test-dir $(BUILD) -L linked
	$(stage_end)

# vorpel_inspector.exe, cross-built with MinGW-w64; its tests run under Wine.
tree-windows: windows
windows: deps
	$(stage_start)
	tools/install_deps windows
	cmake -S . -B $(BUILD_WINDOWS) $(TEST_FLAGS) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
	cmake --build $(BUILD_WINDOWS)
	$(stage_end)

test-windows: windows
	$(stage_start)
	tools/install_deps windows-test
	$(CTEST) --test-dir $(BUILD_WINDOWS)
	$(stage_end)

# The libFuzzer harnesses of tests/fuzz/, built with clang 19 under ASan + UBSan.
tree-fuzz: fuzz-build
fuzz-build: deps
	$(stage_start)
	tools/install_deps test
	CC=clang-19 CXX=clang++-19 cmake -S . -B $(BUILD_FUZZ) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DVORPEL_WERROR=ON -DVORPEL_LINE_TABLES=ON -DVORPEL_FUZZ=ON
	cmake --build $(BUILD_FUZZ)
	$(stage_end)

test-fuzz: fuzz-build
	$(stage_start)
	$(CTEST) --test-dir $(BUILD_FUZZ)
	$(stage_end)

# Longer runs: FUZZ_SECONDS per harness (default 600), one after the other.
fuzz: fuzz-build
	for name in json http_response; do \
		$(BUILD_FUZZ)/tests/fuzz/$${name}_fuzzer -max_total_time=$(FUZZ_SECONDS) -timeout=10 -rss_limit_mb=2048 \
			-print_final_stats=1 $(BUILD_FUZZ)/tests/fuzz/corpus/$$name tests/fuzz/corpus/$$name || exit 1; \
	done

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
	rm -rf $(BUILD) $(BUILD_ASAN) $(BUILD_WINDOWS) $(BUILD_FUZZ) build-bench $(STAGE_CLOCKS) build-stage-logs

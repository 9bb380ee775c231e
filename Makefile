# The two commands: `make demo` and `make test`. Each installs what it needs.

BUILD      ?= build
BUILD_ASAN ?= build-asan
CMAKE_FLAGS = -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORPEL_WERROR=ON

.PHONY: all deps build demo test test-fast test-asan bench clean

all: build

deps:
	tools/install_deps build

build: deps
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)
	cmake --build $(BUILD)

demo: build
	tools/install_deps window
	tools/demo $(BUILD)/src/vorpel_inspector

# The whole suite: warnings as errors, then once more under ASan + UBSan.
test: test-fast test-asan

test-fast: build
	tools/install_deps test
	ctest --test-dir $(BUILD) --output-on-failure

test-asan: deps
	tools/install_deps test
	cmake -S . -B $(BUILD_ASAN) $(CMAKE_FLAGS) -DVORPEL_SANITIZE=ON
	cmake --build $(BUILD_ASAN)
	ctest --test-dir $(BUILD_ASAN) --output-on-failure

bench: deps
	cmake -S . -B build-bench $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=Release -DVORPEL_BUILD_BENCHMARKS=ON
	cmake --build build-bench

clean:
	rm -rf $(BUILD) $(BUILD_ASAN) build-bench

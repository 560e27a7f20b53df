# Thin wrapper over CMake: `make` builds the release binaries into build/,
# `make run` starts the engine, `make test` builds and runs every test.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all build run test debug clean deps signature

all: build

deps:
	@sh tools/install-deps.sh

$(BUILD)/CMakeCache.txt:
	@sh tools/install-deps.sh
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)

build: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

run: build
	./$(BUILD)/vorn_x64

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The search signature: total nodes of fixed-depth searches of the bench positions. A change
# to search or evaluation changes it; record the new number in tests/bench_signature.txt.
signature: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) --target vorn_x64 vorn-signature -j $(JOBS)
	./$(BUILD)/vorn-signature

debug:
	cmake -S . -B build-debug -DCMAKE_BUILD_TYPE=Debug $(CMAKE_FLAGS)
	cmake --build build-debug -j $(JOBS)
	cd build-debug && ctest --output-on-failure -j $(JOBS)

clean:
	rm -rf $(BUILD) build-debug

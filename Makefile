# Thin wrapper over CMake: `make` builds the release binaries into build/,
# `make run` starts the engine, `make test` builds and runs every test.
# `make test-asan` and `make test-tsan` run the tests on sanitizer builds of their own folders,
# `make fuzz SECONDS=N` runs each fuzz target for N seconds (clang, see tools/run-fuzz.sh).
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
# The release build's compiler: with clang the engine is optimised with a profile of its bench.
RELEASE_CXX ?= clang++

.PHONY: all build run test debug clean deps test-asan test-tsan fuzz fuzz-deps signature \
  cross-deps windows linux32 test-cross

all: build

deps:
	@sh tools/install-deps.sh

$(BUILD)/CMakeCache.txt:
	@sh tools/install-deps.sh
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=$(RELEASE_CXX) $(CMAKE_FLAGS)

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

# Sanitizer builds: optimised a little (the suite stays quick) with the debug checks kept,
# and every finding fatal, so it fails the test that caused it.
SANITIZE_CMAKE = -DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-g -O1" \
  -DCMAKE_CXX_FLAGS=-fno-sanitize-recover=all $(CMAKE_FLAGS)
# The engine's own handlers of crash signals remove its shared-memory names (a test checks
# that); a crash still fails its test, without the sanitizer's report.
ASAN_ENV = ASAN_OPTIONS=detect_leaks=1:handle_segv=0:handle_sigbus=0:handle_sigfpe=0:check_initialization_order=1 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
TSAN_ENV = TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:handle_segv=0:handle_sigbus=0:handle_sigfpe=0
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
# ctest arguments of the sanitizer runs: the whole suite under ASan/UBSan (CI may pass a
# selection), the tests that run more than one thread under TSan.
ASAN_TESTS ?=
TSAN_TESTS ?= -R "^(Threads|Platform|TablebaseEngine)\.|^Uci\.(Threads|Restart|Quit|HashOf)|^Tablebases\.ThreadsProbeTogether"

$(ASAN_BUILD)/CMakeCache.txt:
	@sh tools/install-deps.sh
	cmake -S . -B $(ASAN_BUILD) -DVORN_SANITIZE=address,undefined $(SANITIZE_CMAKE)

test-asan: $(ASAN_BUILD)/CMakeCache.txt
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && $(ASAN_ENV) ctest --output-on-failure -j $(JOBS) $(ASAN_TESTS)

$(TSAN_BUILD)/CMakeCache.txt:
	@sh tools/install-deps.sh
	cmake -S . -B $(TSAN_BUILD) -DVORN_SANITIZE=thread $(SANITIZE_CMAKE)

test-tsan: $(TSAN_BUILD)/CMakeCache.txt
	cmake --build $(TSAN_BUILD) -j $(JOBS)
	cd $(TSAN_BUILD) && $(TSAN_ENV) ctest --output-on-failure -j $(JOBS) $(TSAN_TESTS)

# Fuzzing: clang's libFuzzer under ASan/UBSan, coverage over the whole library, optimised so
# that the targets run thousands of inputs a second.
FUZZ_BUILD ?= build-fuzz
SECONDS ?= 60
FUZZ_TARGETS ?= uci fen

fuzz-deps:
	@sh tools/install-fuzz-deps.sh

$(FUZZ_BUILD)/CMakeCache.txt:
	@sh tools/install-fuzz-deps.sh
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ \
	  -DVORN_SANITIZE=address,undefined "-DCMAKE_CXX_FLAGS_DEBUG=-g -O2" \
	  "-DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link -fno-sanitize-recover=all" \
	  -DBUILD_TESTING=OFF -DVORN_FUZZ=ON

fuzz: $(FUZZ_BUILD)/CMakeCache.txt
	cmake --build $(FUZZ_BUILD) --target vorn-fuzz-uci vorn-fuzz-fen -j $(JOBS)
	sh tools/run-fuzz.sh $(FUZZ_BUILD) $(SECONDS) $(FUZZ_TARGETS)

# Cross builds of the same source (tools/install-cross-deps.sh installs the toolchains and Wine):
# `make windows` makes build-win64/vorn_x64.exe and build-win32/vorn_w32.exe, statically linked,
# `make linux32` makes build-linux32/vorn_w32. `make test-cross` builds all three with their
# tests and runs what CI runs (tools/ci-cross.sh; CROSS_ARGS=--reduced for the short set).
WIN64_BUILD ?= build-win64
WIN32_BUILD ?= build-win32
LINUX32_BUILD ?= build-linux32
CROSS_ARGS ?=

cross-deps:
	@sh tools/install-cross-deps.sh

# The toolchains are installed once for all cross targets of one make, however many jobs run:
# the configure steps wait for this stamp (the script itself holds a lock against other makes).
CROSS_DEPS_STAMP ?= build-cross-deps/installed
$(CROSS_DEPS_STAMP):
	@sh tools/install-cross-deps.sh
	@mkdir -p $(@D) && touch $@

$(WIN64_BUILD)/CMakeCache.txt: | $(CROSS_DEPS_STAMP)
	cmake -S . -B $(WIN64_BUILD) -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE=tools/toolchain-mingw64.cmake $(CMAKE_FLAGS)

$(WIN32_BUILD)/CMakeCache.txt: | $(CROSS_DEPS_STAMP)
	cmake -S . -B $(WIN32_BUILD) -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE=tools/toolchain-mingw32.cmake $(CMAKE_FLAGS)

$(LINUX32_BUILD)/CMakeCache.txt: | $(CROSS_DEPS_STAMP)
	cmake -S . -B $(LINUX32_BUILD) -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE=tools/toolchain-linux32.cmake $(CMAKE_FLAGS)

# The engine, the pipe relay that Wine needs to drive it, and the signature tool.
windows: $(WIN64_BUILD)/CMakeCache.txt $(WIN32_BUILD)/CMakeCache.txt
	cmake --build $(WIN64_BUILD) --target vorn_x64 vorn-pipe-relay vorn-signature -j $(JOBS)
	cmake --build $(WIN32_BUILD) --target vorn_x64 vorn-pipe-relay vorn-signature -j $(JOBS)

linux32: $(LINUX32_BUILD)/CMakeCache.txt
	cmake --build $(LINUX32_BUILD) --target vorn_x64 vorn-signature -j $(JOBS)

test-cross:
	NATIVE_BUILD=$(BUILD) WIN64_BUILD=$(WIN64_BUILD) WIN32_BUILD=$(WIN32_BUILD) \
	  LINUX32_BUILD=$(LINUX32_BUILD) JOBS=$(JOBS) bash tools/ci-cross.sh $(CROSS_ARGS)

clean:
	rm -rf $(BUILD) build-debug $(ASAN_BUILD) $(TSAN_BUILD) $(FUZZ_BUILD)

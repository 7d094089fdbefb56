# The two commands a newcomer needs: `make run` and `make test`.
BUILD_DIR ?= build
CMAKE_FLAGS ?=
ifdef CI
CMAKE_FLAGS += -DLANJIE_WERROR=ON
endif

.PHONY: all deps configure build run test bench format clean package

all: build

deps:
	@bash scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD_DIR) -G Ninja $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR)

run: build
	@bash scripts/run.sh

test: build
	@cd $(BUILD_DIR) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j2 --timeout 300

# Debian packages of the program (lanjie) and the web service (lanjie-server) from the build,
# made by cpack in $(BUILD_DIR) (packaging/Packaging.cmake says what they hold).
package: build
	@cd $(BUILD_DIR) && cpack -G DEB
	@ls -l $(BUILD_DIR)/*.deb

# ccache caches compilations that use the precompiled headers only with this sloppiness.
CCACHE_SLOPPINESS ?= pch_defines,time_macros
export CCACHE_SLOPPINESS

# Benchmarks measure the release build in a folder of their own; never part of `make test`.
# Warnings never stop it: GCC 12 at -O3 reports std::string false positives that -O2 does not,
# and the warnings are enforced on the build that `make test` checks.
BENCH_DIR ?= build-release
bench: deps
	@cmake -S . -B $(BENCH_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS) -DLANJIE_WERROR=OFF >/dev/null
	@cmake --build $(BENCH_DIR) --target benchmarks
	@bash scripts/run-benchmarks.sh $(BENCH_DIR)

# Parser fuzzing (clang + libFuzzer, ASan, UBSan) in its own build folder: each target runs
# FUZZ_SECONDS, one after the other; new corpus entries and crash files land under
# $(FUZZ_BUILD_DIR)/corpus and $(FUZZ_BUILD_DIR)/crashes. FUZZ_TARGETS picks some (default all).
.PHONY: fuzz
FUZZ_BUILD_DIR ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_TARGETS ?=
FUZZ_FLAGS = -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer
fuzz: deps
	@cmake -S . -B $(FUZZ_BUILD_DIR) -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
		-DLANJIE_FUZZ=ON -DLANJIE_TESTS=OFF -DCMAKE_C_FLAGS="$(FUZZ_FLAGS)" -DCMAKE_CXX_FLAGS="$(FUZZ_FLAGS)" >/dev/null
	@cmake --build $(FUZZ_BUILD_DIR) --target fuzzers
	@bash scripts/run-fuzzers.sh $(FUZZ_BUILD_DIR) $(FUZZ_SECONDS) $(FUZZ_TARGETS)

format:
	@find src server tools tests bench -name '*.cpp' -o -name '*.h' | xargs clang-format -i

clean:
	@rm -rf $(BUILD_DIR)

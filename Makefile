# The project's front door: `make run` opens the window, `make test` runs every test.
JOBS ?= $(shell nproc)
BUILD ?= build
SETUP = bash scripts/setup.sh
# What the build folder's cache says of the tests: `make run` on a fresh clone builds no test
# (and needs no test tool), and leaves them on once `make test` has turned them on.
TESTS_CACHED = $(shell grep -qs '^VORLIX_TESTS:BOOL=ON' $(BUILD)/CMakeCache.txt && echo ON || echo OFF)
CMAKE_FLAGS ?=
# The project's own builds treat warnings as errors; a plain cmake build (packagers) does not.
OWN_FLAGS = -DVORLIX_WERROR=ON
FUZZ_SECONDS ?= 60
# check-style looks at the files changed since this commit.
STYLE_BASE ?= HEAD~1

.PHONY: all setup setup-test deb test-deb configure build run test test-fast check-style build-clang test-asan test-tsan test-cluster fuzz bench clean install

all: build

# What building and running need; the test tools too.
setup:
	@$(SETUP)

setup-test:
	@$(SETUP) --test

configure: setup-test
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DVORLIX_TESTS=ON $(OWN_FLAGS) $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# Only the two programs, one line while they build, and the compiler's output only when the
# build fails.
run: setup
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DVORLIX_TESTS=$(TESTS_CACHED) $(OWN_FLAGS) $(CMAKE_FLAGS) >/dev/null
	@echo "building vorlix (about a minute the first time)…"
	@cmake --build $(BUILD) -j $(JOBS) --target programs >$(BUILD)/programs.log 2>&1 || { cat $(BUILD)/programs.log; exit 1; }
	@bash scripts/run.sh $(BUILD)

# Plain build, the style of the changed files, the same code and tests built by clang, then the tests
# under ASan+UBSan, the threaded tests under TSan, then the fuzzers.
test: setup-test test-fast check-style build-clang test-asan test-tsan fuzz

# Where the shared test pictures are expected: without them, the tests that need them are skipped.
CORPUS = $(abspath ../shared/corpus)

test-fast: build
	@[ -d "$(CORPUS)" ] || echo "make test: no shared test pictures at $(CORPUS); the tests that need them are skipped"
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# clang-format on the changed lines, clang-tidy on the changed files (with the plain build's compile commands).
check-style: build
	@bash scripts/check-style.sh $(BUILD) $(STYLE_BASE)

# The Release build with the second compiler (libraries, programs and tests; not the window): built, not run.
build-clang: setup-test
	@cmake -S . -B build-clang -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Release \
	  -DVORLIX_QT=OFF $(OWN_FLAGS) >/dev/null
	@cmake --build build-clang -j $(JOBS)

test-asan: setup-test
	@cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DVORLIX_SANITIZE=ON -DVORLIX_QT=OFF $(OWN_FLAGS) -DCMAKE_CXX_FLAGS=-O1 >/dev/null
	@cmake --build build-asan -j $(JOBS)
	@cd build-asan && ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions=$(CURDIR)/scripts/lsan.supp UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j $(JOBS) -LE slow

test-tsan: setup-test
	@cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=Debug -DVORLIX_TSAN=ON -DVORLIX_QT=OFF $(OWN_FLAGS) -DCMAKE_CXX_FLAGS=-O1 >/dev/null
	@cmake --build build-tsan -j $(JOBS) --target test_platform test_reduce test_codecs_gif test_codecs_png test_convert test_app
	@cd build-tsan && TSAN_OPTIONS=halt_on_error=1 ctest --output-on-failure -j $(JOBS) -R 'Painter|WorkQueue|Threads'

fuzz: setup-test
	@cmake -S . -B build-fuzz -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DVORLIX_FUZZ=ON -DVORLIX_TESTS=OFF -DVORLIX_QT=OFF $(OWN_FLAGS) -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined,fuzzer-no-link" >/dev/null
	@cmake --build build-fuzz -j $(JOBS)
	@bash fuzz/run.sh build-fuzz $(FUZZ_SECONDS)

# A one-node Slurm cluster started (and stopped) here converts a folder in four shards;
# the union of their outputs and their merged report must equal one process's.
test-cluster: build
	@timeout --kill-after=10 300 bash tools/cluster/test-cluster.sh $(BUILD)

# The Debian package, built by Debian's own tools (debhelper, dpkg-buildpackage) from a copy of
# the tree in build-deb/, since dpkg-buildpackage writes the package beside the tree it builds:
# build-deb/vorlix_<version>_<arch>.deb.
deb:
	@$(SETUP) --deb
	@rm -rf build-deb && mkdir -p build-deb/vorlix
	@git ls-files -co --exclude-standard -z | tar --null --ignore-failed-read -T - -cf - 2>/dev/null | tar -xf - -C build-deb/vorlix
	@echo "building the Debian package (see build-deb/build.log)…"
	@cd build-deb/vorlix && DEB_BUILD_OPTIONS="parallel=$(JOBS) nocheck" dpkg-buildpackage -b -us -uc >../build.log 2>&1 || \
	  { tail -40 ../build.log; exit 1; }
	@ls build-deb/*.deb

# The package checked (lintian, AppStream, the desktop entry, its files), installed with
# apt-get, used to convert a picture, and removed.
test-deb: deb
	@$(SETUP) --test
	@bash tests/package/test-deb.sh build-deb

bench:
	@$(SETUP) --bench
	@cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DVORLIX_BENCH=ON -DVORLIX_TESTS=OFF -DVORLIX_QT=OFF $(OWN_FLAGS) >/dev/null
	@cmake --build build-bench -j $(JOBS)
	@bash bench/run.sh build-bench

install: build
	@cmake --install $(BUILD)

clean:
	rm -rf build build-clang build-asan build-tsan build-fuzz build-bench build-deb

# Thin wrapper around CMake: `make run` and `make test` are the quick start.
BUILD_DIR ?= build
SANITIZE_DIR ?= build-sanitize
FUZZ_DIR ?= build-fuzz
DEB_DIR ?= build-deb
JOBS ?= $(shell nproc)
SOUND_JOBS ?= 4
CMAKE_FLAGS ?=

.PHONY: all deps deps-tests configure build run test test-sanitize test-package bench fuzz screenshot deb clean

all: build

# What building and running need (the part of scripts/debian-packages.txt
# above [tests]); deps-tests adds what only the tests, benchmarks,
# screenshots, fuzzers and the Debian packages need.
deps:
	@scripts/install-deps

deps-tests: deps
	@scripts/install-deps --tests

# The tests and benchmarks are built here, which a plain build from source
# leaves out, and any warning fails the build.
configure: deps
	cmake -S . -B $(BUILD_DIR) -DPIPIRUN_BUILD_TESTS=ON -DPIPIRUN_BUILD_BENCHMARKS=ON \
		-DPIPIRUN_WERROR=ON $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	$(BUILD_DIR)/bin/pipirun

# Tests labelled "sound" play in real time; they run after the others. Those
# that play through a shared sound server run one at a time, with the machine
# to themselves; those with servers of their own run SOUND_JOBS at once.
test: deps-tests build
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS) -LE sound
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(SOUND_JOBS) -L sound
	$(MAKE) test-sanitize
	$(MAKE) test-package

SANITIZED_TEST = LD_LIBRARY_PATH=$(abspath $(SANITIZE_DIR))/lib \
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
	UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	ctest --test-dir $(SANITIZE_DIR) --output-on-failure

# Every test again, built with AddressSanitizer and UndefinedBehaviorSanitizer;
# any report fails the run. Their dlopen does not see a program's run path, so
# the library path stands in for it.
test-sanitize: deps-tests
	cmake -S . -B $(SANITIZE_DIR) -DCMAKE_BUILD_TYPE=Debug -DPIPIRUN_SANITIZE=ON \
		-DPIPIRUN_BUILD_TESTS=ON -DPIPIRUN_BUILD_BENCHMARKS=OFF -DPIPIRUN_WERROR=ON $(CMAKE_FLAGS)
	cmake --build $(SANITIZE_DIR) -j $(JOBS)
	$(SANITIZED_TEST) -j $(JOBS) -LE sound
	$(SANITIZED_TEST) -j $(SOUND_JOBS) -L sound

bench: deps-tests build
	cmake --build $(BUILD_DIR) --target bench

screenshot: deps-tests build
	scripts/screenshot $(BUILD_DIR)/bin docs

fuzz: deps-tests
	FUZZ_BUILD_DIR=$(abspath $(FUZZ_DIR)) scripts/fuzz

# The Debian source package and its binary packages pipirun, libchimo32-1,
# libchimo32-dev and their -dbgsym in $(DEB_DIR), built by debian/ with
# dpkg-buildpackage, as a build daemon does; the package build runs its own
# tests (those that play sound or show windows are left to debian/tests).
# DEB_BUILD_OPTIONS=nocheck builds without them.
DEB_BUILD_OPTIONS ?=
deb: deps-tests
	DEB_BUILD_OPTIONS="parallel=$(JOBS) $(DEB_BUILD_OPTIONS)" scripts/build-deb . $(DEB_DIR)

# The packages as the archive takes them: those of `make deb` checked by
# packaging/tests and by lintian (source and binaries, pedantic), the
# autopkgtests of debian/tests run against them installed on this machine,
# then built again in another folder to the same bytes.
test-package: deb
	packaging/tests/check-packages.sh $(DEB_DIR) .
	packaging/tests/run-autopkgtest.sh $(DEB_DIR)
	DEB_BUILD_OPTIONS="parallel=$(JOBS)" packaging/tests/check-reproducible.sh . $(DEB_DIR) $(DEB_DIR)-again

clean:
	rm -rf $(BUILD_DIR) $(SANITIZE_DIR) $(DEB_DIR) $(DEB_DIR)-again $(FUZZ_DIR)

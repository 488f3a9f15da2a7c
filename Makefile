# Thin wrapper around CMake: `make run` and `make test` are the quick start.
BUILD_DIR ?= build
SANITIZE_DIR ?= build-sanitize
FUZZ_DIR ?= build-fuzz
DEB_DIR ?= build-deb
JOBS ?= $(shell nproc)
SOUND_JOBS ?= 4
CMAKE_FLAGS ?=

.PHONY: all deps configure build run test test-sanitize bench fuzz screenshot deb clean

all: build

deps:
	@scripts/install-deps

configure: deps
	cmake -S . -B $(BUILD_DIR) $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	$(BUILD_DIR)/bin/pipirun

# Tests labelled "sound" play in real time; they run after the others. Those
# that play through a shared sound server run one at a time, with the machine
# to themselves; those with servers of their own run SOUND_JOBS at once.
test: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS) -LE sound
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(SOUND_JOBS) -L sound
	$(MAKE) test-sanitize

SANITIZED_TEST = LD_LIBRARY_PATH=$(abspath $(SANITIZE_DIR))/lib \
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
	UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	ctest --test-dir $(SANITIZE_DIR) --output-on-failure

# Every test again, built with AddressSanitizer and UndefinedBehaviorSanitizer;
# any report fails the run. Their dlopen does not see a program's run path, so
# the library path stands in for it.
test-sanitize: deps
	cmake -S . -B $(SANITIZE_DIR) -DCMAKE_BUILD_TYPE=Debug -DPIPIRUN_SANITIZE=ON \
		-DPIPIRUN_BUILD_BENCHMARKS=OFF $(CMAKE_FLAGS)
	cmake --build $(SANITIZE_DIR) -j $(JOBS)
	$(SANITIZED_TEST) -j $(JOBS) -LE sound
	$(SANITIZED_TEST) -j $(SOUND_JOBS) -L sound

bench: build
	cmake --build $(BUILD_DIR) --target bench

screenshot: build
	scripts/screenshot $(BUILD_DIR)/bin docs

fuzz: deps
	FUZZ_BUILD_DIR=$(abspath $(FUZZ_DIR)) scripts/fuzz

# The Debian packages pipirun, libchimo32-1 and libchimo32-dev
# (<name>_<version>_<arch>.deb) in $(DEB_DIR), laid out for /usr: a build
# folder of its own, so that the prefix stays out of $(BUILD_DIR).
# Debian's build flags, hardening included (fortified functions, stack
# protector, relocations bound at start and then read-only), as Debian's own
# tools build a package; CMake takes them when $(DEB_DIR) is first configured.
DEB_BUILDFLAGS = DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get
deb: deps
	CXXFLAGS="$$($(DEB_BUILDFLAGS) CPPFLAGS) $$($(DEB_BUILDFLAGS) CXXFLAGS)" \
	LDFLAGS="$$($(DEB_BUILDFLAGS) LDFLAGS)" \
	cmake -S . -B $(DEB_DIR) $(CMAKE_FLAGS) -DCMAKE_INSTALL_PREFIX=/usr \
		-DPIPIRUN_BUILD_TESTS=OFF -DPIPIRUN_BUILD_BENCHMARKS=OFF
	cmake --build $(DEB_DIR) -j $(JOBS)
	cd $(DEB_DIR) && cpack -G DEB

clean:
	rm -rf $(BUILD_DIR) $(SANITIZE_DIR) $(DEB_DIR) $(FUZZ_DIR)

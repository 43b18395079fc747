# make test: install what is missing, build everything, run every test.
# make test-quick: the same without the tests labelled slow (each takes half a minute).
# make run:  install what is missing, build the two programs, start Tessary on the sample picture.
# make install [PREFIX=/usr/local] [DESTDIR=]: install the built programs and their files.
# make deb: the Debian package, written into $(BUILD).
# make test-install: install into a scratch folder, build and lint the package, try it.
BUILD ?= build
PREFIX ?= /usr/local
# Jobs for builds and tests: one a core unless told (make test JOBS=1).
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=
ifeq ($(CI),true)
CMAKE_FLAGS += -DTESSARY_WERROR=ON
endif
GENERATOR := $(shell command -v ninja >/dev/null 2>&1 && echo "-G Ninja")

SANITIZE_BUILD ?= build-sanitize
TSAN_BUILD ?= build-tsan
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
ARM64_BUILD ?= build-arm64
WINDOWS_BUILD ?= build-windows
# The benchmarks time the host's tools: cross builds leave them out.
CROSS_FLAGS := -DTESSARY_BENCH=OFF

.PHONY: all deps build test test-quick run clean test-sanitize test-tsan test-scanners fuzz bench install deb test-install test-arm64 test-windows windows-deps windows-package

all: build

deps:
	@scripts/install-deps

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) $(GENERATOR) $(CMAKE_FLAGS)

build: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) --parallel $(JOBS)

test: build
	QT_QPA_PLATFORM=offscreen ctest --test-dir $(BUILD) --output-on-failure --parallel $(JOBS)

test-quick: build
	QT_QPA_PLATFORM=offscreen ctest --test-dir $(BUILD) --output-on-failure --parallel $(JOBS) -LE slow

# The tests of the programs that read numbers (the text layer, the engine, the
# command line; not those labelled slow) again with each number scanner forced
# that this processor runs: a scanner it cannot run is named and left out.
NUMBER_TESTS := ^(textio|engine|cli)_tests$$
FORCED_SCANNER_CHECK := TripleScannerOverride.TheForcedScannerTakesTheGroupsOfTheWholeRun
test-scanners: build
	@for scanner in portable bit-deposit vector; do \
	  if ! check=$$(TESSARY_FORCE_SCANNER=$$scanner $(BUILD)/tests/textio_tests \
	                  --gtest_filter=$(FORCED_SCANNER_CHECK) 2>&1); then \
	    if echo "$$check" | grep -q "scanner does not run on this processor"; then \
	      echo "The $$scanner scanner does not run on this processor: its tests are left out."; continue; \
	    fi; \
	    echo "$$check"; exit 1; \
	  fi; \
	  echo "The tests that read numbers, with the $$scanner scanner:"; \
	  TESSARY_FORCE_SCANNER=$$scanner QT_QPA_PLATFORM=offscreen ctest --test-dir $(BUILD) --output-on-failure \
	    --parallel $(JOBS) -L '$(NUMBER_TESTS)' || exit 1; \
	done

# Only what it starts: the tests and benchmarks wait for make test.
run: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) --parallel $(JOBS) --target tessary tessary-cli
	@scripts/run $(BUILD)

install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

# Only what the package holds: the tests and benchmarks wait for make test.
deb: deps $(BUILD)/CMakeCache.txt
	@scripts/install-deps package
	cmake --build $(BUILD) --parallel $(JOBS) --target packaged_files
	cd $(BUILD) && cpack -G DEB

test-install: build
	@scripts/install-deps package lint
	tests/install/install_test.sh $(BUILD)

# The text layer, engine and command line under AddressSanitizer and UBSan.
test-sanitize: deps
	cmake -S . -B $(SANITIZE_BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=Debug -DTESSARY_SANITIZE=ON \
	  -DTESSARY_BUILD_UI=OFF -DTESSARY_BENCH=OFF $(CMAKE_FLAGS)
	cmake --build $(SANITIZE_BUILD) --parallel $(JOBS)
	ctest --test-dir $(SANITIZE_BUILD) --output-on-failure --parallel $(JOBS)

# The text layer, engine and command line under ThreadSanitizer: their tests
# but those labelled slow, which count rows to 2^31.
test-tsan: deps
	cmake -S . -B $(TSAN_BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=Debug -DTESSARY_SANITIZE_THREAD=ON \
	  -DTESSARY_BUILD_UI=OFF -DTESSARY_BENCH=OFF $(CMAKE_FLAGS)
	cmake --build $(TSAN_BUILD) --parallel $(JOBS) --target textio_tests engine_tests cli_tests
	TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 $$TSAN_OPTIONS" \
	  ctest --test-dir $(TSAN_BUILD) --output-on-failure --parallel $(JOBS) -L '$(NUMBER_TESTS)'

# 64-bit ARM Linux, run under qemu-user.
test-arm64:
	@scripts/install-deps cross
	cmake -S . -B $(ARM64_BUILD) $(GENERATOR) --toolchain cmake/aarch64-linux-gnu.cmake $(CROSS_FLAGS) $(CMAKE_FLAGS)
	cmake --build $(ARM64_BUILD) --parallel $(JOBS)
	ctest --test-dir $(ARM64_BUILD) --output-on-failure --parallel $(JOBS) --timeout 600

# 64-bit Windows, built with MinGW-w64 and run under Wine, in a Wine prefix of
# its own inside the build folder. One Wine server stays up for all the runs.
# The libraries and Qt are built from Debian's sources once a machine, into
# ~/.cache/tessary (or TESSARY_CACHE): from nothing that takes a while.
# Wine now and then loses a process as it starts (seen once in a CI run: no
# output at all, gone within 0.05 s; not again in 900 starts, never on Linux):
# a test that fails is run once more, and the log shows both runs.
test-windows: export WINEPREFIX := $(abspath $(WINDOWS_BUILD))/wine
test-windows: export WINEDEBUG := -all
test-windows: export WINEDLLOVERRIDES := mscoree,mshtml=
test-windows:
	@scripts/install-deps cross windows
	mkdir -p $$WINEPREFIX
	/usr/lib/wine/wineserver -k 2>/dev/null || true
	/usr/lib/wine/wineserver -p
	/usr/lib/wine/wine64 wineboot --init
	deps=$$(scripts/build-windows-deps) \
	  && cmake -S . -B $(WINDOWS_BUILD) $(GENERATOR) --toolchain cmake/x86_64-w64-mingw32.cmake $(CROSS_FLAGS) \
	       -DTESSARY_WINDOWS_DEPS=$$deps -DTESSARY_BUILD_UI=ON $(CMAKE_FLAGS) \
	  && cmake --build $(WINDOWS_BUILD) --parallel $(JOBS) \
	  && WINEPATH=$$deps/bin ctest --test-dir $(WINDOWS_BUILD) --output-on-failure --parallel $(JOBS) --timeout 600 \
	       --repeat until-pass:2; \
	  status=$$?; /usr/lib/wine/wineserver -k; exit $$status

windows-deps:
	@scripts/install-deps cross windows
	scripts/build-windows-deps

# The portable zip and the installer, from the Windows build, into
# $(WINDOWS_BUILD)/package; then the installer is tried under Wine.
windows-package: test-windows $(BUILD)/CMakeCache.txt
	deps=$$(scripts/build-windows-deps) \
	  && scripts/windows-package $(WINDOWS_BUILD) $$deps $(WINDOWS_BUILD)/package \
	  && cmake --build $(BUILD) --parallel $(JOBS) --target tessary-cli \
	  && tests/install/windows_package_test.sh $(WINDOWS_BUILD)/package/Tessary-*-setup.exe $(BUILD)/cli/tessary-cli $$deps

# Each fuzz target for FUZZ_SECONDS, from the committed seeds.
fuzz:
	@scripts/install-deps fuzz
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) $(GENERATOR) -DTESSARY_FUZZ=ON $(CMAKE_FLAGS)
	cmake --build $(FUZZ_BUILD) --parallel $(JOBS)
	@FUZZ_SECONDS=$(FUZZ_SECONDS) scripts/fuzz $(FUZZ_BUILD)

bench: build
	@scripts/install-deps bench
	@bench/run $(BUILD)

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD) $(TSAN_BUILD) $(FUZZ_BUILD) $(ARM64_BUILD) $(WINDOWS_BUILD)

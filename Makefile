# make test: install what is missing, build, run every test.
# make run:  install what is missing, build, start Tessary.
# make install [PREFIX=/usr/local] [DESTDIR=]: install the built programs and their files.
# make deb: the Debian package, written into $(BUILD).
# make test-install: install into a scratch folder, build and lint the package, try it.
BUILD ?= build
PREFIX ?= /usr/local
CMAKE_FLAGS ?=
ifeq ($(CI),true)
CMAKE_FLAGS += -DTESSARY_WERROR=ON
endif
GENERATOR := $(shell command -v ninja >/dev/null 2>&1 && echo "-G Ninja")

SANITIZE_BUILD ?= build-sanitize
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60

.PHONY: all deps build test run clean test-sanitize fuzz bench install deb test-install

all: build

deps:
	@scripts/install-deps

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) $(GENERATOR) $(CMAKE_FLAGS)

build: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) --parallel

test: build
	QT_QPA_PLATFORM=offscreen ctest --test-dir $(BUILD) --output-on-failure --parallel 2

run: build
	@scripts/run $(BUILD)

install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

deb: build
	@scripts/install-deps package
	cd $(BUILD) && cpack -G DEB

test-install: build
	@scripts/install-deps package
	tests/install/install_test.sh $(BUILD)

# The text layer, engine and command line under AddressSanitizer and UBSan.
test-sanitize: deps
	cmake -S . -B $(SANITIZE_BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=Debug -DTESSARY_SANITIZE=ON \
	  -DTESSARY_BUILD_UI=OFF -DTESSARY_BENCH=OFF $(CMAKE_FLAGS)
	cmake --build $(SANITIZE_BUILD) --parallel
	ctest --test-dir $(SANITIZE_BUILD) --output-on-failure --parallel 2

# Each fuzz target for FUZZ_SECONDS, from the committed seeds.
fuzz:
	@scripts/install-deps fuzz
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) $(GENERATOR) -DTESSARY_FUZZ=ON $(CMAKE_FLAGS)
	cmake --build $(FUZZ_BUILD) --parallel
	@FUZZ_SECONDS=$(FUZZ_SECONDS) scripts/fuzz $(FUZZ_BUILD)

bench: build
	@scripts/install-deps bench
	@bench/run $(BUILD)

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD) $(FUZZ_BUILD)

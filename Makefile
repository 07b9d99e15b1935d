# MuralBoard: build, test and try the door.
JOBS ?= $(shell nproc)
# The builds that cmake runs with make say nothing of the folders they enter.
MAKEFLAGS += --no-print-directory
PREFIX ?= /usr/local
DESTDIR ?=
# Ninja when it is there, else make; a build folder keeps the generator it was made with.
GENERATOR ?= $(if $(shell command -v ninja 2>/dev/null),-G Ninja,-G "Unix Makefiles")
CMAKE_FLAGS ?=
generator = $(if $(wildcard $(1)/CMakeCache.txt),,$(GENERATOR))
# What each target needs from packages.txt; the build installs what the machine lacks.
DEPS = sh tools/install-deps

.PHONY: all build asan test demo demo-telnet bench fuzz fuzz-seeds install uninstall clean

all: build

# The two programs only: nothing of the tests is needed or built.
build:
	@$(DEPS) programs
	@cmake -S . -B build $(call generator,build) $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMURAL_TESTS=OFF >/dev/null
	@cmake --build build -j $(JOBS) --target muraldoor muralsetup

asan:
	@$(DEPS) programs tests
	@cmake -S . -B build-asan $(call generator,build-asan) $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=Debug -DMURAL_SANITIZE=ON -DMURAL_TESTS=ON >/dev/null
	@cmake --build build-asan -j $(JOBS)

# Every test, once in the normal build and once under ASan + UBSan. Both halves always run,
# whatever the other gave, and each is reported; the target fails when either failed.
SANITIZER_OPTIONS = ASAN_OPTIONS=detect_leaks=1:halt_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
test:
	@$(DEPS) programs tests
	@normal=failed; asan=failed; \
	  if cmake -S . -B build $(call generator,build) $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMURAL_TESTS=ON >/dev/null && \
	     cmake --build build -j $(JOBS) && \
	     ctest --test-dir build -j $(JOBS) --output-on-failure; then normal=passed; fi; \
	  if cmake -S . -B build-asan $(call generator,build-asan) $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=Debug -DMURAL_SANITIZE=ON -DMURAL_TESTS=ON >/dev/null && \
	     cmake --build build-asan -j $(JOBS) && \
	     $(SANITIZER_OPTIONS) ctest --test-dir build-asan -j $(JOBS) --output-on-failure; then asan=passed; fi; \
	  echo "make test: the normal build's tests $$normal; the ASan + UBSan build's tests $$asan"; \
	  [ $$normal = passed ] && [ $$asan = passed ]

# The door in local mode on a fresh copy of the sample installation.
demo: build
	@scratch=$$(mktemp -d /tmp/muraldemo.XXXXXX); cp -r examples/. $$scratch/; \
	  echo "Sample installation copied to $$scratch"; \
	  cd $$scratch && $(CURDIR)/build/muraldoor MURAL.CFG /L; \
	  echo "The wall and the log are in $$scratch"

# The same door, as a remote call on COM1 that waits for one telnet caller on 127.0.0.1:
# from a second terminal, "telnet 127.0.0.1 $(DEMO_PORT)" is the caller; DEMO_OPTIONS= (empty)
# for a caller whose terminal shows code page 437 instead of UTF-8.
DEMO_PORT ?= 2323
DEMO_OPTIONS ?= ,utf8
demo-telnet: build
	@scratch=$$(mktemp -d /tmp/muraldemo.XXXXXX); cp -r examples/. $$scratch/; \
	  sed -i '2s/^.*$$/boards\\GAP\\\r/' $$scratch/MURAL.CFG; \
	  sed -i -e '1s/^.*$$/COM1:\r/' -e '2s/^.*$$/38400\r/' $$scratch/boards/GAP/DOOR.SYS; \
	  echo "Sample installation copied to $$scratch; the caller: telnet 127.0.0.1 $(DEMO_PORT)"; \
	  cd $$scratch && MURAL_COM1=listen:127.0.0.1:$(DEMO_PORT)$(DEMO_OPTIONS) $(CURDIR)/build/muraldoor MURAL.CFG; \
	  echo "The wall and the log are in $$scratch"

# Every benchmark, then one table: each figure, its goal, and whether it holds.
bench:
	@$(DEPS) programs tests bench
	@cmake -S . -B build-bench $(call generator,build-bench) $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=Release -DMURAL_BENCH=ON -DMURAL_TESTS=ON >/dev/null
	@cmake --build build-bench -j $(JOBS)
	@bench/run build-bench

# Every fuzz target for FUZZ_SECONDS each (JOBS at a time), with clang's libFuzzer under
# ASan + UBSan; "make fuzz-seeds" then keeps what the runs found as seeds in fuzz/corpus.
FUZZ_SECONDS ?= 60
fuzz:
	@$(DEPS) programs fuzz
	@cmake -S . -B build-fuzz $(call generator,build-fuzz) $(CMAKE_FLAGS) -DCMAKE_CXX_COMPILER=clang++ \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMURAL_FUZZ=ON -DMURAL_TESTS=OFF >/dev/null
	@cmake --build build-fuzz -j $(JOBS)
	@fuzz/run build-fuzz $(FUZZ_SECONDS) $(JOBS)

fuzz-seeds:
	@fuzz/run build-fuzz merge

# What "make" built, with the man pages, the README and the sample installation, under
# $(DESTDIR)$(PREFIX). It only copies: it neither configures nor builds, so that
# "sudo make install" leaves the build folder as the user made it.
install:
	@if [ ! -x build/muraldoor ] || [ ! -x build/muralsetup ] || [ ! -f build/cmake_install.cmake ]; then \
	  echo "make install: nothing is built yet. First run, as yourself: make" >&2; \
	  echo "              then install what it built: sudo make install (or make install PREFIX=... DESTDIR=...)" >&2; \
	  exit 1; fi
	DESTDIR="$(DESTDIR)" cmake --install build --prefix "$(PREFIX)"

uninstall:
	DESTDIR="$(DESTDIR)" cmake -DPREFIX="$(PREFIX)" -P tools/uninstall.cmake

clean:
	rm -rf build build-asan build-bench build-fuzz

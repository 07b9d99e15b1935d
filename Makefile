# MuralBoard: build, test and try the door.
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?= -G Ninja

.PHONY: all build asan test demo demo-telnet bench fuzz fuzz-seeds clean

all: build

build:
	@cmake -S . -B build $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build build -j $(JOBS)

asan:
	@cmake -S . -B build-asan $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=Debug -DMURAL_SANITIZE=ON >/dev/null
	@cmake --build build-asan -j $(JOBS)

# Every test, once in the normal build and once under ASan + UBSan.
test: build asan
	ctest --test-dir build -j $(JOBS) --output-on-failure
	ASAN_OPTIONS=detect_leaks=1:halt_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
	  ctest --test-dir build-asan -j $(JOBS) --output-on-failure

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
	@cmake -S . -B build-bench $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=Release -DMURAL_BENCH=ON -DMURAL_TESTS=ON >/dev/null
	@cmake --build build-bench -j $(JOBS)
	@bench/run build-bench

# Every fuzz target for FUZZ_SECONDS each (JOBS at a time), with clang's libFuzzer under
# ASan + UBSan; "make fuzz-seeds" then keeps what the runs found as seeds in fuzz/corpus.
FUZZ_SECONDS ?= 60
fuzz:
	@command -v clang++ >/dev/null || { echo "make fuzz needs clang: apt-get install clang"; exit 1; }
	@cmake -S . -B build-fuzz $(CMAKE_FLAGS) -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DMURAL_FUZZ=ON -DMURAL_TESTS=OFF >/dev/null
	@cmake --build build-fuzz -j $(JOBS)
	@fuzz/run build-fuzz $(FUZZ_SECONDS) $(JOBS)

fuzz-seeds:
	@fuzz/run build-fuzz merge

clean:
	rm -rf build build-asan build-bench build-fuzz

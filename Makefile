# SPDX-License-Identifier: Apache-2.0
# Front door for the CMake build. `make test` builds and runs every test.
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all build test asan bench clean

all: build

build:
	cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Debug $(CMAKE_FLAGS)
	cmake --build build -j $(JOBS)

# Tests labelled `slow` (minutes each) run with `make slow` alone.
test: build
	ctest --test-dir build --output-on-failure -j $(JOBS) -LE slow

# The same tests under AddressSanitizer and UndefinedBehaviorSanitizer.
asan:
	cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKV_SANITIZE=ON $(CMAKE_FLAGS)
	cmake --build build-asan -j $(JOBS)
	ctest --test-dir build-asan --output-on-failure -j $(JOBS) -LE slow

# The library's tests under ThreadSanitizer (build-tsan/): those of the
# provider library, whose calls threads of a provider share, and of the
# layers under it; of the platform's, those of the locks and the trace
# output (ThreadSanitizer cannot follow the tests that fork or spawn
# scripts). Any race or lock-order report fails.
TSAN_TESTS = cpci_tests foundation_tests xml_tests config_tests platform_tests
TSAN_PLATFORM_FILTER = TicketLock*:TraceOutput*:Deadline*
.PHONY: tsan
tsan:
	cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKV_SANITIZE_THREAD=ON $(CMAKE_FLAGS)
	cmake --build build-tsan -j $(JOBS) --target $(TSAN_TESTS)
	set -e; for t in $(TSAN_TESTS); do \
	  filter='*'; [ $$t != platform_tests ] || filter='$(TSAN_PLATFORM_FILTER)'; \
	  echo "== $$t $$filter"; \
	  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" $$(find build-tsan/tests -name $$t -type f) \
	    --gtest_filter="$$filter" --gtest_brief=1; \
	done

# The tests too long for every run: a cache file over 2 GB streamed end to end.
.PHONY: slow
slow: build
	ctest --test-dir build --output-on-failure -L slow

# Release build and the four measurements of bench/README.md, each figure
# beside its floor (measured in the same run) and its target.
bench:
	cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DKV_BUILD_BENCH=ON -DKV_BUILD_TESTS=OFF $(CMAKE_FLAGS)
	cmake --build build-release -j $(JOBS)
	build-release/bench/collector_bench
	build-release/bench/parse_bench

# The same tests built with clang, whose warnings differ from g++'s.
.PHONY: clang
clang:
	cmake -S . -B build-clang -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ $(CMAKE_FLAGS)
	cmake --build build-clang -j $(JOBS)
	ctest --test-dir build-clang --output-on-failure -j $(JOBS)

clean:
	rm -rf build build-asan build-tsan build-clang build-release build-fuzz build-demo build-package build-windows \
	  build-windows-gtest build-windows-package

# libFuzzer targets (clang, ASan + UBSan): each runs FUZZ_SECONDS from its
# seed corpus in fuzz/corpus/<name>; a crash or sanitizer report fails.
FUZZ_SECONDS ?= 30
.PHONY: fuzz
fuzz:
	cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
	  -DKV_BUILD_FUZZ=ON -DKV_SANITIZE=ON -DKV_BUILD_TESTS=OFF
	cmake --build build-fuzz -j $(JOBS)
	set -e; for f in build-fuzz/fuzz/*_fuzzer; do \
	  name=$$(basename $$f); mkdir -p build-fuzz/corpus/$$name; \
	  echo "== $$name for $(FUZZ_SECONDS)s"; \
	  $$f -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 build-fuzz/corpus/$$name fuzz/corpus/$$name; \
	done

# The collector under the agent simulator on a writable copy of the example
# installation: a whole session from registration to shutdown. Its own
# build folder without tests, so that it needs nothing beyond the compiler.
.PHONY: demo
demo:
	cmake -S . -B build-demo -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKV_BUILD_TESTS=OFF $(CMAKE_FLAGS)
	cmake --build build-demo -j $(JOBS) --target kv_client agent_sim
	examples/run_demo.sh build-demo

# The soak: ten thousand start, data and stop requests against one collector
# built with the sanitizers. It prints the collector's descriptors, children
# and resident memory every thousand requests; LeakSanitizer checks the
# collector at its exit.
.PHONY: soak
soak:
	cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKV_SANITIZE=ON $(CMAKE_FLAGS)
	cmake --build build-asan -j $(JOBS)
	ctest --test-dir build-asan -L soak --output-on-failure -V

# The Debian packages from a Release build without tests, installed under
# /usr: build-package/kv-client_*.deb (programs, manual pages, examples),
# build-package/libcpci0_*.deb (the shared library) and
# build-package/libcpci-dev_*.deb (libraries, header, package files). Built
# with the distribution's flags and every hardening feature (fortify, stack
# protector, PIE, relro, bindnow). -Wno-date-time: each source file's trace
# unit carries its build date and time, on purpose.
DEB_BUILD_FLAGS = DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get
.PHONY: package
package:
	cmake -S . -B build-package -G Ninja -DCMAKE_BUILD_TYPE=Release -DKV_BUILD_TESTS=OFF \
	  -DCMAKE_INSTALL_PREFIX=/usr \
	  "-DCMAKE_CXX_FLAGS=$$($(DEB_BUILD_FLAGS) CPPFLAGS) $$($(DEB_BUILD_FLAGS) CXXFLAGS) -Wno-date-time" \
	  "-DCMAKE_EXE_LINKER_FLAGS=$$($(DEB_BUILD_FLAGS) LDFLAGS)" \
	  "-DCMAKE_SHARED_LINKER_FLAGS=$$($(DEB_BUILD_FLAGS) LDFLAGS)" $(CMAKE_FLAGS)
	cmake --build build-package -j $(JOBS)
	rm -f build-package/*.deb
	cd build-package && cpack -G DEB

# Windows: a cross build with mingw-w64 (posix threads, static), run under
# Wine. `make windows` builds kv_client.exe, agent_sim.exe and the library
# and installs them as the zip lays them out (build-windows/install);
# `make windows-test` adds GoogleTest built for Windows from Debian's
# sources and runs the tests under Wine; `make windows-demo` runs the zip's
# demo.cmd from that installation. Each run that starts Windows programs
# gets a new Wine prefix, ended and removed after it.
WINDOWS_CMAKE = cmake -S . -B build-windows -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/windows/toolchain.cmake $(CMAKE_FLAGS)
WINDOWS_GTEST = $(CURDIR)/build-windows-gtest/install
WINE_PREFIX = $(CURDIR)/build-windows/wine
WINE_SESSION = $(CURDIR)/cmake/windows/wine_session
# Runs $(1) in a new Wine prefix, which is ended and removed whatever $(1)
# gives; one that an interrupted run left is ended first (removing the
# folder alone would leave its server running).
with_wine = [ ! -d $(WINE_PREFIX) ] || $(WINE_SESSION) stop $(WINE_PREFIX); rm -rf $(WINE_PREFIX); \
  $(WINE_SESSION) start $(WINE_PREFIX); \
  WINEPREFIX=$(WINE_PREFIX) $(1); status=$$?; \
  $(WINE_SESSION) stop $(WINE_PREFIX); rm -rf $(WINE_PREFIX); exit $$status

.PHONY: windows windows-test windows-demo
windows:
	$(WINDOWS_CMAKE) -DKV_BUILD_TESTS=OFF
	cmake --build build-windows -j $(JOBS)
	cmake --install build-windows --prefix build-windows/install

$(WINDOWS_GTEST)/lib/libgtest.a:
	cmake -S /usr/src/googletest -B build-windows-gtest -G Ninja -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/windows/toolchain.cmake -DCMAKE_INSTALL_PREFIX=$(WINDOWS_GTEST)
	cmake --build build-windows-gtest -j $(JOBS)
	cmake --install build-windows-gtest

windows-demo: windows
	$(call with_wine,cmake -E chdir build-windows/install $(CURDIR)/cmake/windows/wine_run cmd /c demo.cmd)

windows-test: $(WINDOWS_GTEST)/lib/libgtest.a
	$(WINDOWS_CMAKE) -DKV_BUILD_TESTS=ON -DCMAKE_FIND_ROOT_PATH=$(WINDOWS_GTEST)
	cmake --build build-windows -j $(JOBS)
	$(call with_wine,ctest --test-dir build-windows --output-on-failure -j $(JOBS) -LE 'soak|slow')

# The Windows zip from a Release cross build without tests (README.txt,
# LICENSE.txt, demo.cmd, the programs, the manual as text, the examples, the
# library; see cmake/windows_package.cmake):
# build-windows-package/kv-client-<version>-win64.zip.
.PHONY: windows-package
windows-package:
	cmake -S . -B build-windows-package -G Ninja -DCMAKE_BUILD_TYPE=Release -DKV_BUILD_TESTS=OFF \
	  -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/windows/toolchain.cmake $(CMAKE_FLAGS)
	cmake --build build-windows-package -j $(JOBS)
	cd build-windows-package && cpack -G ZIP

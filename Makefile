# Kolvar: a silent Windows utility that removes the one file named on its
# command line. Built with MinGW-w64, run and tested under Wine. Each tree is
# a CMake preset (CMakePresets.json); these targets only call them.
SHELL := /bin/bash
MAKEFLAGS += --no-print-directory
FILE ?=
PACKAGE ?=
# Two build jobs unless the caller says otherwise; the presets name none.
export CMAKE_BUILD_PARALLEL_LEVEL ?= 2

.PHONY: all deps build build-host build-tests windows-tests build-clang test test-host \
        test-win64 test-win32 test-clang demo run bench fuzz check-fresh lint clean

all: build

deps:
	@tools/install-deps.sh

# The two shipped programs: build/win/Kolvar.exe (32-bit) and build/win64/Kolvar.exe.
build: deps
	cmake --preset win32 && cmake --build --preset win32
	cmake --preset win64 && cmake --build --preset win64

build-host: deps
	cmake --preset host && cmake --build --preset host

# The Windows tests, built apart from the shipped programs and started against them.
build-tests: build
	cmake --preset win64-tests && cmake --build --preset win64-tests
	cmake --preset win32-tests && cmake --build --preset win32-tests

# The Windows tests as a Windows machine gets them (the workflow's artifact):
# build/windows-tests/x64 and x86, each the test programs with their driver
# run_windows_tests.exe and the shipped program of that architecture.
windows-tests: build-tests
	rm -rf build/windows-tests
	cmake --install build/win64-tests --prefix build/windows-tests/x64 >/dev/null
	cmake --install build/win-tests --prefix build/windows-tests/x86 >/dev/null

# The second compiler, every warning an error: the 64-bit program and its
# tests, and a compile-and-link check of the 32-bit program.
# (The linker's "duplicate section" notes, where clang's objects meet GCC's
# C++ library, are harmless and filtered out.)
build-clang: deps
	cmake --preset clang && tools/quiet-notes.sh cmake --build --preset clang
	cmake --preset clang-i686 && tools/quiet-notes.sh cmake --build --preset clang-i686

test: test-host test-win64 test-win32 test-clang

test-host: build-host
	ctest --preset host

test-win64: build-tests
	ctest --preset win64-tests

test-win32: build-tests
	@tools/wine/how-32bit-runs.sh -v || true
	ctest --preset win32-tests

test-clang: build-clang
	ctest --preset clang

demo: build
	@tools/demo.sh

run: build
	@tools/run.sh "$(FILE)"

bench: build
	@bench/bench.sh

fuzz: deps
	cmake --preset fuzz && cmake --build --preset fuzz
	@tools/fuzz.sh

# The release: dist/Kolvar-<version>.zip with both programs, the guide
# (docs/README.txt), their checksums, the licence and BUILDINFO, the same
# bytes from the same commit in any folder; then read back and checked.
.PHONY: dist demo-dist dist-signed check-signing
dist: build
	@release/dist.py
	@release/check-package.py

# The demo with the program taken out of the package (or out of PACKAGE).
demo-dist: dist
	@release/dist-demo.sh "$(PACKAGE)"

# dist/Kolvar-<version>-signed.zip beside the unsigned zip, signed with the
# maintainer's key and timestamped (release/sign.py names the variables).
dist-signed: dist
	@release/sign.py

# Signing checked end to end with a throwaway key and time-stamp authority.
check-signing: dist
	@release/check-signing.sh

# The house style: shellcheck and clang-format over every tracked file.
lint: deps
	@tools/lint.sh

# The README's two commands on a new Debian 12 machine made for the purpose.
check-fresh: deps
	@tools/check-fresh.sh

clean:
	rm -rf build

# Kolvar: a silent Windows utility that removes the one file named on its
# command line. Built with MinGW-w64, run and tested under Wine. Each tree is
# a CMake preset (CMakePresets.json); these targets only call them.
# Each target's summary follows "##" on its line: make help lists them.
SHELL := /bin/bash
MAKEFLAGS += --no-print-directory
FILE ?=
PACKAGE ?=
RELEASES ?=
# Two build jobs unless the caller says otherwise; the presets name none.
export CMAKE_BUILD_PARALLEL_LEVEL ?= 2

.PHONY: all help deps build build-host build-tests windows-tests build-clang test \
        test-scripts test-host test-win64 test-win32 test-clang demo run bench fuzz check-fresh \
        lint clean

all: build ## The same as build

help: ## Lists the make targets and the scripts, each with its summary
	@tools/help.sh

deps: ## Installs what is missing (Debian 12 or 13; root or sudo), then checks every command is there
	@tools/install-deps.sh

build: deps ## The two shipped programs: build/win/Kolvar.exe (32-bit) and build/win64/Kolvar.exe
	cmake --preset win32 && cmake --build --preset win32
	cmake --preset win64 && cmake --build --preset win64

build-host: deps ## The host tests' tree, under AddressSanitizer and UndefinedBehaviorSanitizer
	cmake --preset host && cmake --build --preset host

build-tests: dist ## The Windows tests, built apart from the shipped programs and started against them and their MSIs
	cmake --preset win64-tests && cmake --build --preset win64-tests
	cmake --preset win32-tests && cmake --build --preset win32-tests

# Each of build/windows-tests/x64 and x86 holds the test programs with their
# driver run_windows_tests.exe and the shipped program of that architecture.
windows-tests: build-tests ## The Windows tests as a Windows machine gets them (the workflow's artifact)
	rm -rf build/windows-tests
	cmake --install build/win64-tests --prefix build/windows-tests/x64 >/dev/null
	cmake --install build/win-tests --prefix build/windows-tests/x86 >/dev/null

# The linker's "duplicate section" notes, where clang's objects meet GCC's
# C++ library, are harmless and filtered out.
build-clang: deps ## The second compiler, every warning an error: x64 program and tests, x86 program linked
	cmake --preset clang && tools/quiet-notes.sh cmake --build --preset clang
	cmake --preset clang-i686 && tools/quiet-notes.sh cmake --build --preset clang-i686

test: test-scripts test-host test-release qualify test-win64 test-win32 test-clang ## Every test below

test-scripts: deps ## The scripts' own tests (bats, tests/shell): seconds
	bats tests/shell

test-host: build-host ## The host tests
	ctest --preset host

test-win64: build-tests ## The Windows suite for the 64-bit program, under Wine
	ctest --preset win64-tests

test-win32: build-tests ## The Windows suite for the 32-bit program, after saying how 32-bit code runs here
	@tools/wine/how-32bit-runs.sh -v || true
	ctest --preset win32-tests

test-clang: build-clang ## The clang tree's tests, under Wine
	ctest --preset clang

demo: build ## Removes a read-only demo file under Wine with the program this machine runs
	@tools/demo.sh

run: build ## Runs the program under Wine on one file: make run FILE=path
	@tools/run.sh "$(FILE)"

bench: build ## Times the program under Wine beside del and floor programs: bench/README.md
	@bench/bench.sh

fuzz: deps ## Builds the libFuzzer targets and runs each for FUZZ_SECONDS (default 60)
	cmake --preset fuzz && cmake --build --preset fuzz
	@tools/fuzz.sh

# dist: both programs, the guide (docs/README.txt), their checksums, the
# licence, the third-party notices, a bill of materials per architecture and
# BUILDINFO, the same bytes from the same commit in any folder; then an MSI
# per architecture made from the zip's files, the bills naming the zip and
# MSIs, the winget and Scoop manifests made from the final files, and
# SHA256SUMS over them all.
.PHONY: dist demo-dist dist-signed check-signing check-msi test-release qualify
dist: build ## The release: the zip, an MSI per architecture, bills of materials, winget and Scoop manifests, SHA256SUMS, read back and checked
	@release/dist.py
	@release/msi.py
	@release/sbom.py
	@release/manifests.py >/dev/null
	@release/sums.py
	@release/check-package.py
	@release/check-installers.py
	@release/check-sbom.py

test-release: dist ## The release's checks fed broken notices, link maps and bills (bats tests/release)
	bats tests/release

qualify: dist ## KolvarCheck qualify under Wine on each program of the release's own kit: build/qualify/
	@release/qualify-kit.sh

demo-dist: dist ## The demo with the program taken out of the package (or out of PACKAGE=zip)
	@release/dist-demo.sh "$(PACKAGE)"

# release/sign.py names the variables that give the key and the authority.
dist-signed: dist ## dist/signed/: the programs, the MSIs made from them, their manifests, signed with the maintainer's key
	@release/sign.py
	@release/check-installers.py --signed
	@release/check-sbom.py --signed --dist dist/signed

check-msi: dist ## The MSIs installed, upgraded, refused and removed under Wine, in a prefix of their own
	@release/check-msi.sh

check-signing: dist ## Signing checked end to end with a throwaway key and time-stamp authority
	@release/check-signing.sh

lint: deps ## The house style: ShellCheck, pyflakes, clang-format and each script's first lines
	@tools/lint.sh

check-fresh: deps ## The README's two commands on a new Debian 12 and 13 machine (or RELEASES=trixie)
	@tools/check-fresh.sh $(RELEASES)

clean: ## Removes build/
	rm -rf build

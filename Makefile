# Kolvar: a silent Windows utility that removes the one file named on its
# command line. Built with MinGW-w64, run and tested under Wine.
SHELL := /bin/bash
MAKEFLAGS += --no-print-directory
WIN   := build/win
HOST  := build/host
CLANG := build/clang
FILE  ?=

.PHONY: all deps build build-host build-clang test test-host test-win demo run bench fuzz clean

all: build

deps:
	@tools/install-deps.sh

build: deps
	@cmake -S . -B $(WIN) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake -DCMAKE_BUILD_TYPE=MinSizeRel >/dev/null
	@cmake --build $(WIN) -j2

build-host: deps
	@cmake -S . -B $(HOST) -DCMAKE_BUILD_TYPE=Debug >/dev/null
	@cmake --build $(HOST) -j2

# The second compiler: clang for the same target, every warning an error.
build-clang: deps
	@cmake -S . -B $(CLANG) -DCMAKE_TOOLCHAIN_FILE=cmake/clang-mingw-i686.cmake \
	  -DCMAKE_BUILD_TYPE=MinSizeRel -DCMAKE_CXX_FLAGS=-Werror >/dev/null
	@cmake --build $(CLANG) -j2 2>&1 | grep -v "duplicate section" ; test $${PIPESTATUS[0]} -eq 0

test: test-host test-win build-clang

test-host: build-host
	cd $(HOST) && ctest --output-on-failure

test-win: build
	cd $(WIN) && ctest --output-on-failure

demo: build
	@tools/demo.sh

run: build
	@test -n "$(FILE)" || { echo "usage: make run FILE=path"; exit 2; }
	@tools/wine-run $(WIN)/Kolvar.exe "$$(tools/wine-run winepath -w "$(FILE)" 2>/dev/null || echo "$(FILE)")"; \
	  echo "exit code: $$?"

bench: build
	@tools/bench.sh

fuzz: deps
	@tools/fuzz.sh

clean:
	rm -rf build

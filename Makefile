# The two commands: `make test` and `make run`. Each installs what is missing first.
SHELL := /bin/bash
JOBS ?= $(shell nproc)

.PHONY: bootstrap build test test-default test-asan test-windows test-frontend test-browser test-size run fuzz bench bench-frontend format clean

bootstrap:
	@if [ "$$(id -u)" = 0 ]; then scripts/bootstrap; else sudo scripts/bootstrap; fi

build: bootstrap
	cmake --preset default >/dev/null
	cmake --build --preset default -j $(JOBS)

test-default: build
	ctest --preset default

test-asan: bootstrap
	cmake --preset asan >/dev/null
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan

# The Windows build, cross-compiled with MinGW-w64; its tests run under Wine.
test-windows: bootstrap
	cmake --preset windows >/dev/null
	cmake --build --preset windows -j $(JOBS)
	ctest --preset windows

test-frontend: bootstrap
	@if [ -f frontend/package.json ]; then cd frontend && npm test --silent; fi

# The built page in Debian's chromium, screenshots under the build's artifacts folder.
test-browser: build
	cd frontend && KORVENAL_DIST=$(CURDIR)/build/default/frontend-dist \
	  KORVENAL_GENERATED=$(CURDIR)/build/default/generated \
	  KORVENAL_ARTIFACTS=$(CURDIR)/build/default/artifacts/browser npm run --silent test:browser

test-size: build
	cd frontend && npm run --silent check-size -- $(CURDIR)/build/default/frontend-dist

test: test-default test-asan test-frontend test-browser test-size test-windows

# make run ARGS="--minimized" passes switches to the program.
run: build
	scripts/run $(ARGS)

# Builds only the libFuzzer binaries (clang-16) and runs each for FUZZ_SECONDS (default 60).
fuzz: bootstrap
	cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz --target fuzz_all -j $(JOBS)
	scripts/fuzz build/fuzz

bench: build
	scripts/bench

# Load to first paint of home and the drawing of a 500-server locations list, in chromium.
bench-frontend: build
	cd frontend && npm run --silent bench:paint -- $(CURDIR)/build/default/frontend-dist && \
	  npm run --silent bench:locations -- $(CURDIR)/build/default/frontend-dist

format:
	find src tests bench fuzz -name '*.cpp' -o -name '*.h' | xargs clang-format -i

clean:
	rm -rf build

# The project's commands. `make run` and `make test` work on a fresh Debian 12 machine.
JOBS ?= $(shell nproc)

.PHONY: all deps build build-asan package run test bench fuzz format clean

all: build

deps:
	@scripts/install-deps
	@scripts/install-npm

# The build also builds the page, which the program embeds, from frontend/.
build: deps
	@cmake --preset release >/dev/null
	@cmake --build --preset release -j $(JOBS)

build-asan: deps
	@cmake --preset asan >/dev/null
	@cmake --build --preset asan -j $(JOBS)

# The Debian package, build/harvelo_<version>_<arch>.deb, from the release build.
package: build
	@cd build && cpack

run: build
	./build/harvelo

# Every suite: the C++ tests on the release build and under the sanitizers, the page's unit
# tests, the browser tests against the real service, the window tests under Xvfb and the tests
# of the Debian package.
test: build build-asan package
	ctest --preset release -j $(JOBS)
	ctest --preset asan -j $(JOBS)
	npm --prefix frontend test
	npm --prefix e2e test
	e2e/window/run
	tests/package/run

bench: build
	@bench/run

fuzz:
	@fuzz/run

format:
	@git ls-files '*.cpp' '*.hpp' | xargs clang-format -i

clean:
	rm -rf build build-debug build-asan

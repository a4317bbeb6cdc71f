# SPDX-License-Identifier: MIT
# Thin wrapper over CMake. `make run` builds and starts the gadget;
# `make test` checks the formatting, builds everything with the sanitizers
# and runs all tests; `make deb` builds the Debian package and checks it
# with lintian; `make screenshots` takes the screenshots in
# docs/screenshots. `make run` installs only what building and running
# need, the others what the tests need too.
#
# The desktop harness runs twice: on the sanitizer build and on the release
# build users run; the checks under the other window managers once, on the
# sanitizer build. The sanitizer build is slower and keeps freed memory
# aside, which hides faults only the optimised program shows (Qt writing
# into memory freed under one of its handlers, for one).
JOBS ?= $(shell nproc)
RELEASE_DIR ?= build/release
TEST_DIR ?= build/test

CLANG_DIR ?= build/clang

.PHONY: all deps deps-run build run test build-types deb windows screenshots clean

all: build

deps-run:
	@./tools/dev/install-deps.sh run

deps:
	@./tools/dev/install-deps.sh test

build: deps-run
	cmake -S . -B $(RELEASE_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUOLBRIX_TESTS=OFF -DQUOLBRIX_WERROR=OFF
	cmake --build $(RELEASE_DIR) -j $(JOBS)

run: build
	./resources/desktop/quolbrix-launcher.sh $(CURDIR)/$(RELEASE_DIR)/app/quolbrix $(CURDIR)/$(RELEASE_DIR)/share/quolbrix

test: deps
	./tools/dev/check-format.sh
	cmake -S . -B $(TEST_DIR) -DCMAKE_BUILD_TYPE=Debug -DQUOLBRIX_SANITIZE=ON -DQUOLBRIX_WERROR=ON
	cmake --build $(TEST_DIR) -j $(JOBS)
	cd $(TEST_DIR) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS) --timeout 600
	./tests/desktop/desktop_test.sh $(TEST_DIR)
	./tests/desktop/wm_test.sh $(TEST_DIR)
	cmake -S . -B $(RELEASE_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUOLBRIX_TESTS=OFF -DQUOLBRIX_WERROR=ON
	cmake --build $(RELEASE_DIR) -j $(JOBS)
	./tests/desktop/desktop_test.sh $(RELEASE_DIR)
	$(MAKE) windows JOBS=$(JOBS)
	./tools/dev/wine-check/run.sh $(TEST_DIR)/app/quolbrix $(WINDOWS_DIR)/quolbrix.exe $(WINDOWS_DIR)/quolbrix_probe.exe \
	  $(WINDOWS32_DIR)/quolbrix.exe
	./tools/dev/fuzz/run-fuzzers.sh
	$(MAKE) build-types JOBS=$(JOBS)
	QUOLBRIX_WERROR=ON $(MAKE) deb
	./tests/desktop/package_test.sh build/deb/quolbrix_$$(dpkg-parsechangelog -S Version)_$$(dpkg --print-architecture).deb

# The other build types and compilers a user or a distribution may use, each
# with warnings as errors: GCC's Release in two folders, whose installed
# files must be the same byte for byte; clang with Debian's flags (None and
# dpkg-buildflags) for the program and magtool. GCC with Debian's flags is
# the package's build.
build-types: deps
	./tools/dev/reproducible.sh $(JOBS)
	eval "$$(dpkg-buildflags --export=sh)" && \
	  CC=clang CXX=clang++ CFLAGS="$$CFLAGS $$CPPFLAGS" CXXFLAGS="$$CXXFLAGS $$CPPFLAGS" \
	  cmake -S . -B $(CLANG_DIR) -DCMAKE_BUILD_TYPE=None -DQUOLBRIX_TESTS=OFF -DQUOLBRIX_WERROR=ON
	cmake --build $(CLANG_DIR) -j $(JOBS) --target quolbrix magtool

# The Debian package, built offline from a copy of the tree into build/deb,
# then lintian: any error or warning fails.
deb: deps
	DEB_BUILD_OPTIONS="$${DEB_BUILD_OPTIONS:+$$DEB_BUILD_OPTIONS }parallel=$(JOBS)" ./tools/dev/deb/build.sh

# The Windows build (mingw-w64): build/windows/quolbrix.exe (x86_64) and
# build/windows-i686/quolbrix.exe (i686). Both share one host build of the
# tool that writes the resource script.
WINDOWS_DIR ?= build/windows
WINDOWS32_DIR ?= build/windows-i686
WINDOWS_HOST_DIR ?= $(CURDIR)/build/windows-host
windows: deps
	cmake -S . -B $(WINDOWS_DIR) -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/toolchain-x86_64-w64-mingw32.cmake \
	  -DCMAKE_BUILD_TYPE=Release -DQUOLBRIX_WERROR=ON -DQUOLBRIX_HOST_DIR=$(WINDOWS_HOST_DIR)
	cmake --build $(WINDOWS_DIR) -j $(JOBS)
	cmake -S . -B $(WINDOWS32_DIR) -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/toolchain-i686-w64-mingw32.cmake \
	  -DCMAKE_BUILD_TYPE=Release -DQUOLBRIX_WERROR=ON -DQUOLBRIX_HOST_DIR=$(WINDOWS_HOST_DIR)
	cmake --build $(WINDOWS32_DIR) -j $(JOBS)

# The screenshots in docs/screenshots, taken of the real program on a private
# Xvfb with openbox.
screenshots: build
	./tools/dev/screenshots/take.sh $(CURDIR)/$(RELEASE_DIR)/app/quolbrix $(CURDIR)/$(RELEASE_DIR)/share/quolbrix $(CURDIR)/docs/screenshots

clean:
	rm -rf build

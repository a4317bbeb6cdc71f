# Thin wrapper over CMake. `make run` builds and starts the gadget;
# `make test` checks the formatting, builds everything with the sanitizers
# and runs all tests.
JOBS ?= $(shell nproc)
RELEASE_DIR ?= build/release
TEST_DIR ?= build/test

.PHONY: all deps build run test clean

all: build

deps:
	@./tools/install-deps.sh

build: deps
	cmake -S . -B $(RELEASE_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUOLBRIX_TESTS=OFF
	cmake --build $(RELEASE_DIR) -j $(JOBS)

run: build
	./tools/quolbrix-launcher.sh $(CURDIR)/$(RELEASE_DIR)/app/quolbrix $(CURDIR)/resources

test: deps
	./tools/check-format.sh
	cmake -S . -B $(TEST_DIR) -DCMAKE_BUILD_TYPE=Debug -DQUOLBRIX_SANITIZE=ON
	cmake --build $(TEST_DIR) -j $(JOBS)
	cd $(TEST_DIR) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS) --timeout 600
	./tools/fuzz/run-fuzzers.sh

clean:
	rm -rf build

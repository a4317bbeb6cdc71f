# Thin wrapper over CMake. `make run` builds and starts the gadget;
# `make test` checks the formatting, builds everything with the sanitizers
# and runs all tests; `make screenshots` takes the screenshots in
# docs/screenshots.
JOBS ?= $(shell nproc)
RELEASE_DIR ?= build/release
TEST_DIR ?= build/test

.PHONY: all deps build run test screenshots clean

all: build

deps:
	@./tools/install-deps.sh

build: deps
	cmake -S . -B $(RELEASE_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUOLBRIX_TESTS=OFF
	cmake --build $(RELEASE_DIR) -j $(JOBS)

run: build
	./tools/quolbrix-launcher.sh $(CURDIR)/$(RELEASE_DIR)/app/quolbrix $(CURDIR)/$(RELEASE_DIR)/share/quolbrix

test: deps
	./tools/check-format.sh
	cmake -S . -B $(TEST_DIR) -DCMAKE_BUILD_TYPE=Debug -DQUOLBRIX_SANITIZE=ON
	cmake --build $(TEST_DIR) -j $(JOBS)
	cd $(TEST_DIR) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS) --timeout 600
	./tests/desktop/desktop_test.sh $(TEST_DIR)
	./tools/fuzz/run-fuzzers.sh

# The screenshots in docs/screenshots, taken of the real program on a private
# Xvfb with openbox.
screenshots: build
	./tools/screenshots/take.sh $(CURDIR)/$(RELEASE_DIR)/app/quolbrix $(CURDIR)/$(RELEASE_DIR)/share/quolbrix $(CURDIR)/docs/screenshots

clean:
	rm -rf build

# Two entry points for a fresh Debian 12 machine: `make run` and `make test`.
BUILD      ?= build
BUILD_ASAN ?= build-asan
BUILD_TSAN ?= build-tsan
JOBS       ?= $(shell nproc)

.PHONY: all deps build build-asan build-tsan run test test-asan test-tsan package bench format clean

all: build

deps:
	scripts/install-deps.sh

# Built for /usr, where the Debian package puts it (the program finds its
# help page there); `cmake --install $(BUILD) --prefix DIR` installs it
# elsewhere all the same.
build: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr
	cmake --build $(BUILD) -j $(JOBS)

build-asan: deps
	cmake -S . -B $(BUILD_ASAN) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTOLVENOR_SANITIZE=ON -DTOLVENOR_BUILD_UI=OFF -DTOLVENOR_BUILD_BENCH=OFF
	cmake --build $(BUILD_ASAN) -j $(JOBS)

# The core and its tests alone, for the races of a run's worker threads.
build-tsan: deps
	cmake -S . -B $(BUILD_TSAN) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOLVENOR_SANITIZE_THREADS=ON -DTOLVENOR_BUILD_UI=OFF -DTOLVENOR_BUILD_BENCH=OFF
	cmake --build $(BUILD_TSAN) -j $(JOBS)

run: build
	scripts/run.sh $(BUILD)

test: build build-asan build-tsan
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)
	ctest --test-dir $(BUILD_ASAN) --output-on-failure -j $(JOBS)
	ctest --test-dir $(BUILD_TSAN) --output-on-failure -j $(JOBS) -L threads

test-asan: build-asan
	ctest --test-dir $(BUILD_ASAN) --output-on-failure -j $(JOBS)

# Only the tests that start threads: the others find no race there and take
# long under it.
test-tsan: build-tsan
	ctest --test-dir $(BUILD_TSAN) --output-on-failure -j $(JOBS) -L threads

# tolvenor_<version>_amd64.deb in $(BUILD), from the built tree.
package: build
	cmake --build $(BUILD) --target package

bench: build
	$(BUILD)/bench/bench_rotate

# Lays out every C++ source as .clang-format says.
format:
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf $(BUILD) $(BUILD_ASAN) $(BUILD_TSAN)

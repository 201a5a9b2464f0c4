# Entry points; CMake does the building. See README.md.
BUILD := build
GEN := -G Ninja
CLASS ?= CDROM

.PHONY: all check deps efi host asan demo bench format clean

all: efi

deps:
	@tools/install-deps.sh

efi: deps
	cmake -S . -B $(BUILD)/efi $(GEN) -DCMAKE_TOOLCHAIN_FILE=cmake/efi-toolchain.cmake -DCMAKE_BUILD_TYPE=MinSizeRel
	cmake --build $(BUILD)/efi

host: deps
	cmake -S . -B $(BUILD)/host $(GEN) -DCMAKE_BUILD_TYPE=Debug -DMG_EFI_DIR=$(CURDIR)/$(BUILD)/efi
	cmake --build $(BUILD)/host

asan: deps
	cmake -S . -B $(BUILD)/asan $(GEN) -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ -DMG_SANITIZE=ON
	cmake --build $(BUILD)/asan

check: efi host asan
	ctest --test-dir $(BUILD)/host --output-on-failure
	ctest --test-dir $(BUILD)/asan --output-on-failure

bench: deps
	cmake -S . -B $(BUILD)/release $(GEN) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD)/release --target marrowgate_bench
	$(BUILD)/release/bench/marrowgate_bench

demo: efi
	tests/firmware/demo.sh $(BUILD)/efi $(CLASS)

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf $(BUILD)

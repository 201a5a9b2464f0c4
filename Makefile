# Entry points; CMake does the building. See README.md.
BUILD := build
GEN := -G Ninja
CLASS ?= CDROM
# Seconds each fuzz target runs under `make fuzz`.
SECONDS ?= 60

.PHONY: all check deps efi host asan fuzzers fuzz csm-firmware stick demo stand-in-demo shell \
	stand-in-shell bench lava-jobs lab-check lab-check-release lab-fail-fast check-debian13 format clean

all: efi

deps:
	@tools/install-deps.sh

# Each build folder is configured once; later builds let CMake re-run itself.
configure = test -f $(BUILD)/$(1)/CMakeCache.txt || cmake -S . -B $(BUILD)/$(1) $(GEN) $(2)

efi: deps
	@$(call configure,efi,-DCMAKE_TOOLCHAIN_FILE=cmake/efi-toolchain.cmake -DCMAKE_BUILD_TYPE=MinSizeRel)
	cmake --build $(BUILD)/efi

host: deps
	@$(call configure,host,-DCMAKE_BUILD_TYPE=Debug -DMG_EFI_DIR=$(CURDIR)/$(BUILD)/efi)
	cmake --build $(BUILD)/host

asan: deps
	@$(call configure,asan,-DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ -DMG_SANITIZE=ON)
	cmake --build $(BUILD)/asan

# The libFuzzer targets of tests/fuzz, instrumented, with clang.
fuzzers: deps
	@$(call configure,fuzz,-DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ -DMG_FUZZ=ON)
	cmake --build $(BUILD)/fuzz

# OVMF with a real CSM (SeaBIOS), built from Debian's source packages once
# per machine (about 5 minutes) and kept in ~/.cache/marrowgate.
csm-firmware:
	@csm-firmware/build.sh >/dev/null

# The boot stick for real PCs: that firmware build's UEFI Shell with the
# images make-stick.sh names, in one small GPT disk image to write to USB.
stick: efi csm-firmware
	tools/make-stick.sh $(BUILD)/marrowgate-stick.img "$$(csm-firmware/build.sh --print-dir)/Shell.efi" \
	  $(BUILD)/efi

check: efi host asan fuzzers csm-firmware
	ctest --test-dir $(BUILD)/host --output-on-failure
	ctest --test-dir $(BUILD)/asan --output-on-failure
	ctest --test-dir $(BUILD)/fuzz --output-on-failure

# The two commands (make check, make demo CLASS=HD) as a new user runs them
# on Debian 13: in a fresh Debian 13 root, on a clone of the current commit.
# Needs root; its log is $(BUILD)/debian13/check.log.
check-debian13:
	tools/check-debian13.sh $(BUILD)/debian13

# Every fuzz target for SECONDS seconds, from a scratch copy of its seeds.
fuzz: fuzzers
	tools/run-fuzz.sh $(BUILD)/fuzz -max_total_time=$(SECONDS)

# Host benchmarks (five interleaved repetitions, medians: the machine is
# shared), then the firmware timing bench in QEMU + OVMF, then one table of
# every figure beside its goal.
HOST_BENCH_FLAGS ?= --benchmark_repetitions=5 --benchmark_min_time=0.2 \
	--benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true

bench: efi
	@$(call configure,release,-DCMAKE_BUILD_TYPE=Release)
	cmake --build $(BUILD)/release --target marrowgate_bench
	$(BUILD)/release/bench/marrowgate_bench $(HOST_BENCH_FLAGS) \
	  --benchmark_out=$(BUILD)/release/host-bench.json --benchmark_out_format=json
	bench/firmware/run-timing.sh $(BUILD)/efi timing $(BUILD)/efi/timing-rows.txt
	tools/bench-table.sh $(BUILD)/release/host-bench.json $(BUILD)/efi/timing-rows.txt $(BUILD)/efi

# The command at the prompt of OVMF's own UEFI Shell, in the firmware with
# the real CSM and the legacy test media: HD and CDROM really boot.
demo: efi csm-firmware
	@tests/firmware/demo.sh $(BUILD)/efi "$(CLASS)"

# The same in Debian's OVMF with the stand-in CSM, which returns from the boot.
stand-in-demo: efi
	@tests/firmware/demo.sh $(BUILD)/efi "$(CLASS)" --stand-in

# Those shells, left to you on this terminal; "reset -s" or Ctrl-A X ends them.
shell: efi csm-firmware
	@tests/firmware/shell.sh $(BUILD)/efi

stand-in-shell: efi
	@tests/firmware/shell.sh $(BUILD)/efi --stand-in

# The legacy-boot jobs as plain YAML for a LAVA server (lavacli jobs submit),
# each checked by LAVA's job schema. The QEMU boards' in $(BUILD)/lava/qemu
# write the stick at QEMU_STICK_URL to their board (make stick writes it).
# A lab's in $(BUILD)/lava/lab are for LAB_DEVICE_TYPE; with LAB_STICK_URL
# each first writes that stick image to the PC's stick (a flasher deploy),
# without, it boots the stick the PC has.
QEMU_STICK_URL ?= file://$(CURDIR)/$(BUILD)/marrowgate-stick.img
LAB_DEVICE_TYPE ?= marrowgate-csm-pc
LAB_STICK_URL ?=

# LAVA's modules run where LAVA's dispatcher is: the host, or its Debian 12 root.
LAVA_PYTHON := tools/debian12-root.sh for lava -- /usr/bin/python3

lava-jobs: deps
	@rm -rf $(BUILD)/lava/qemu $(BUILD)/lava/lab $(BUILD)/lava/lab-check  # no job left from an earlier table
	$(LAVA_PYTHON) tests/lava/lava.py jobs $(BUILD)/lava/qemu --stick-url "$(QEMU_STICK_URL)"
	$(LAVA_PYTHON) tests/lava/lava.py jobs $(BUILD)/lava/lab --lab --device-type "$(LAB_DEVICE_TYPE)" \
	  --stick-url "$(LAB_STICK_URL)"
	$(LAVA_PYTHON) tests/lava/lava.py jobs $(BUILD)/lava/lab-check --lab --lab-check >/dev/null

# A lab of two workers on this machine: LAVA's server and scheduler, and
# QEMU boards wired through ser2net and a PDU or through a BMC, each a
# filled-in copy of the lab template, run the jobs cases.yaml marks
# lab-check ($(BUILD)/lava/lab-check) on both wirings, with the health
# checks, a board without power and a worker stopped mid-job. Installs
# LAVA's server and the lab's parts if missing and needs root: never part of
# make check. Debian 12 only: Debian 13 packages no LAVA server (docs/lava.md
# says what it can do). lab-fail-fast shows that lab-check stops, naming it,
# when one of its daemons (the scheduler) dies.
lab-check: lab-check-release stick lava-jobs
	tests/lava/lab/lab-check.sh $(BUILD)/marrowgate-stick.img $(BUILD)/lava/lab-check $(BUILD)/lab

lab-fail-fast: lab-check-release stick lava-jobs
	tests/lava/lab/fail-fast-test.sh $(BUILD)/marrowgate-stick.img $(BUILD)/lava/lab-check $(BUILD)/lab

lab-check-release:
	@release=$$(tools/debian12-root.sh release); [ "$$release" = bookworm ] || { \
	  echo "lab-check: needs LAVA's server, which Debian 12 packages and this $$release does not;" \
	  "make check runs the same jobs with LAVA's dispatcher (docs/lava.md)" >&2; exit 2; }

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf $(BUILD)

# Everyday commands. `make test` and `make run` work on a fresh clone.
BUILD      ?= build
ASAN_BUILD ?= build-asan
BENCH_BUILD ?= build-bench
FUZZ_BUILD ?= build-fuzz
FUZZ_TIME  ?= 60
JOBS       ?= $(shell nproc)
CMAKE_GEN  = -G Ninja
# ccache, when installed, lets work trees of the same sources share objects.
CCACHE    ?= $(shell command -v ccache 2>/dev/null)
ifneq ($(CCACHE),)
CMAKE_GEN += -DCMAKE_CXX_COMPILER_LAUNCHER=$(CCACHE)
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := true
endif

.PHONY: all deps build test asan soak run bench fuzz fuzz-merge clean

all: build

deps:
	@scripts/install-deps

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

$(ASAN_BUILD)/build.ninja:
	cmake -S . -B $(ASAN_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DTOVARN_SANITIZE=ON

asan: deps $(ASAN_BUILD)/build.ninja
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ctest --output-on-failure -j $(JOBS)

# The long soak, not part of `make test`: 100,000 renders of a realistic page
# with every output checked and the resident memory flat once warm.
soak: build
	PYTHONPATH=$(BUILD)/python python3 -P tests/python/soak.py

# Builds only the Python module, then renders an example through the command line
# (-P: the source folder's tovarn/, which lacks the module, must not shadow the build's).
run: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS) --target _tovarn
	@PYTHONPATH=$(BUILD)/python python3 -P -m tovarn render examples/invoice.tvl --data examples/invoice.data.json

$(BENCH_BUILD)/build.ninja:
	cmake -S . -B $(BENCH_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DTOVARN_BENCH=ON

bench: deps $(BENCH_BUILD)/build.ninja
	cmake --build $(BENCH_BUILD) -j $(JOBS)
	@for b in $(BENCH_BUILD)/*_bench; do [ -x "$$b" ] && "$$b"; done; true
	@PYTHONPATH=$(BENCH_BUILD)/python python3 bench/render_bench.py
	@PYTHONPATH=$(BENCH_BUILD)/python python3 bench/template_size.py

# Builds the libFuzzer targets with clang and runs each for FUZZ_TIME seconds,
# starting from the kept corpus in fuzz/corpus/<target>/ (and the test-case
# seeds in fuzz/seeds for the template targets); found inputs stay in
# $(FUZZ_BUILD)/corpus-<target>. `make fuzz-merge` minimizes them back into
# fuzz/corpus/, which `make test` replays.
FUZZ_TARGETS ?= parse_fuzz render_fuzz text_builtins_fuzz number_fuzz
$(FUZZ_BUILD)/build.ninja:
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOVARN_FUZZ=ON

fuzz: deps $(FUZZ_BUILD)/build.ninja $(BUILD)/build.ninja
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target $(FUZZ_TARGETS)
	@for t in $(FUZZ_TARGETS); do \
	  mkdir -p $(FUZZ_BUILD)/corpus-$$t && \
	  seeds=; case $$t in parse_fuzz|render_fuzz) seeds=fuzz/seeds;; esac; \
	  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  $(FUZZ_BUILD)/$$t -max_total_time=$(FUZZ_TIME) -timeout=10 -rss_limit_mb=2048 -max_len=2048 -dict=fuzz/tovarn.dict \
	    -artifact_prefix=$(FUZZ_BUILD)/$$t- $(FUZZ_BUILD)/corpus-$$t fuzz/corpus/$$t $$seeds || exit 1; \
	done
	@echo "differential: the render corpus through the module, fast data against general data"
	cmake --build $(BUILD) -j $(JOBS) --target _tovarn
	cd $(FUZZ_BUILD) && PYTHONPATH=$(CURDIR)/$(BUILD)/python python3 -P $(CURDIR)/fuzz/differential.py $(FUZZ_TIME) \
	  $(CURDIR)/fuzz/corpus/render_fuzz $(CURDIR)/fuzz/seeds $(CURDIR)/$(FUZZ_BUILD)/corpus-render_fuzz

fuzz-merge: $(FUZZ_BUILD)/build.ninja
	@for t in $(FUZZ_TARGETS); do \
	  mkdir -p $(FUZZ_BUILD)/merged-$$t && \
	  $(FUZZ_BUILD)/$$t -merge=1 -max_len=2048 $(FUZZ_BUILD)/merged-$$t fuzz/corpus/$$t $(FUZZ_BUILD)/corpus-$$t && \
	  rm -f fuzz/corpus/$$t/* && cp $(FUZZ_BUILD)/merged-$$t/* fuzz/corpus/$$t/ || exit 1; \
	done

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(BENCH_BUILD) $(FUZZ_BUILD)

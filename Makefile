# Two commands do all set-up: `make run` and `make test`.
#   make test-core | test-ui | test-e2e | test-window   one suite (set-up and build included)
#   make bench                                          seed (or reuse) the shop, the large and the decade
#                                                       databases, run the benchmarks at the shop scale, the
#                                                       timed commands (not the fixed-count imports, sends and
#                                                       voids) and the whole-file rows at the large one and the
#                                                       whole-file rows (start, backup, restore, year report,
#                                                       rebuild; 1.5 GB) at the decade one, write the tables
#                                                       (BENCH_FILTER=regex runs a subset at each;
#                                                       BENCH_SCALES=shop skips the others)
#   make measure [MEASURE_DATA=folder-or-file]          start-up time and memory on a seeded shop (make bench's by default)
#   make fuzz                                           fuzz the command boundary for an hour (FUZZ_SECONDS)
#   make dev                                            Vite with hot reload against a running `tavrel --serve`
#   BUILD_TYPE=Debug                                    CMake build type (default RelWithDebInfo)
#   SANITIZE=1                                          AddressSanitizer + UndefinedBehaviorSanitizer
#   JOBS=3                                              compile jobs and core tests at once (all cores by default)
# A build type other than the default, and the sanitizers, each build in a folder of their own
# (build-debug, build-sanitize, ...); BUILD names the folder outright.
BUILD_TYPE ?= RelWithDebInfo
SANITIZE ?=
build_type_lc := $(shell echo '$(BUILD_TYPE)' | tr A-Z a-z)
BUILD ?= build$(if $(filter-out relwithdebinfo,$(build_type_lc)),-$(build_type_lc))$(if $(filter 1,$(SANITIZE)),-sanitize)
JOBS ?= $(shell nproc)
export JOBS
CMAKE_FLAGS := -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DTAVREL_SANITIZE=$(if $(filter 1,$(SANITIZE)),ON,OFF)

FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 3600
export FUZZ_BUILD
# The fuzzer: clang from Debian, both sanitizers, coverage in the core only; no front end needed.
FUZZ_FLAGS := -DCMAKE_C_COMPILER=clang-19 -DCMAKE_CXX_COMPILER=clang++-19 -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -gline-tables-only" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -gline-tables-only" \
  -DTAVREL_FUZZ=ON -DTAVREL_WITH_GTK=OFF -DTAVREL_BUILD_TESTS=OFF -DTAVREL_BUILD_BENCH=OFF

.PHONY: setup ui configure build run test test-core test-ui test-e2e test-window test-fuzz bench measure dev clean \
  fuzz-build fuzz fuzz-corpus

setup:
	bash scripts/setup

ui: setup
	cd ui && npm run build

configure: setup
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)

build: ui configure
	cmake --build $(BUILD) -j $(JOBS)

run: build
	bash scripts/run "$(BUILD)/tavrel"

test: build fuzz-build
	bash scripts/test-all "$(BUILD)"

test-core: build
	bash scripts/test-all "$(BUILD)" core

test-ui: ui
	bash scripts/test-all "$(BUILD)" ui

test-e2e: build
	bash scripts/test-all "$(BUILD)" e2e

test-window: build
	bash scripts/test-all "$(BUILD)" window

test-fuzz: fuzz-build
	bash scripts/test-all "$(BUILD)" fuzz

fuzz-build: setup
	cmake -S . -B $(FUZZ_BUILD) -G Ninja $(FUZZ_FLAGS)
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target command_fuzz

fuzz: fuzz-build
	bash fuzz/run $(FUZZ_BUILD) $(FUZZ_SECONDS)

# Writes fuzz/corpus/ and fuzz/fields.dict again from the command table.
fuzz-corpus: fuzz-build
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_corpus
	rm -rf fuzz/corpus
	$(FUZZ_BUILD)/fuzz/fuzz_corpus fuzz/corpus fuzz/fields.dict

# Seeded databases are kept in $(BENCH_CACHE), named by scale, seed and a digest of the seeders' sources.
BENCH_SCALES ?= shop large decade
BENCH_SEED ?= 1
BENCH_FILTER ?=
BENCH_CACHE ?= $(BUILD)/bench-cache
bench_digest = $(shell cat tests/support/seed*.h tests/support/seed*.cpp | sha256sum | cut -c1-10)

bench: ui configure
	cmake --build $(BUILD) -j $(JOBS) --target tavrel_bench tavrel_seed
	@mkdir -p $(BENCH_CACHE)
	@set -e; for scale in $(BENCH_SCALES); do \
	  db=$(BENCH_CACHE)/$$scale-$(BENCH_SEED)-$(bench_digest).db; \
	  if [ ! -f $$db ]; then \
	    rm -f $(BENCH_CACHE)/$$scale-$(BENCH_SEED)-*.db; \
	    $(BUILD)/tavrel_seed --out $$db --scale $$scale --seed $(BENCH_SEED); \
	  fi; \
	  echo "== benchmarks at the $$scale scale"; \
	  filter='$(BENCH_FILTER)'; \
	  if [ -z "$$filter" ] && [ $$scale = large ]; then filter='_Command/repeats:|Whole_'; fi; \
	  if [ -z "$$filter" ] && [ $$scale = decade ]; then filter='Whole_'; fi; \
	  TAVREL_BENCH_DB=$$db $(BUILD)/tavrel_bench --benchmark_min_time=0.1 \
	    $${filter:+--benchmark_filter="$$filter"} \
	    --benchmark_out=$(BENCH_CACHE)/$$scale.json --benchmark_out_format=json; \
	done
	python3 scripts/bench-table $(foreach s,$(BENCH_SCALES),$(BENCH_CACHE)/$(s).json) | tee $(BENCH_CACHE)/table.md

measure: build
	python3 scripts/measure-startup --bin "$(BUILD)/tavrel" --seed $(BENCH_SEED) \
	  --data "$(or $(MEASURE_DATA),$(BENCH_CACHE)/shop-$(BENCH_SEED)-$(bench_digest).db)"

dev: setup
	cd ui && npm run dev

clean:
	rm -rf $(BUILD) $(FUZZ_BUILD) ui/dist

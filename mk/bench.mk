# `make bench`: time brisklogr against its peers and floors, in R and in C++,
# and write bench/results/ (results.md, chart.png and the raw figures);
# bench/README.md tells what is measured.
# Installs the peers it needs (Debian packages, the rest from R's configured
# repositories into bench/lib/). Not part of `make test` or CI: it checks no
# goal by itself and takes a few minutes.

BENCH_DIR     := bench
BENCH_LIB     := $(BENCH_DIR)/lib
BENCH_RESULTS := $(BENCH_DIR)/results
BENCH_BUILD   := $(BUILD_DIR)/bench
# Rounds of the R benchmark; repetitions of each C++ benchmark.
BENCH_ROUNDS  ?= 20
BENCH_REPS    ?= 15

BENCH_R_LIBS  := $(CURDIR)/$(LIB_DIR):$(CURDIR)/$(BENCH_LIB)$(if $(R_LIBS),:$(R_LIBS))

.PHONY: bench bench-deps bench-cpp bench-api bench-r bench-report

bench:
	@$(MAKE) deps
	@$(MAKE) bench-deps
	@$(MAKE) install
	@$(MAKE) bench-cpp
	@$(MAKE) bench-api
	@$(MAKE) bench-r
	@$(MAKE) bench-report

bench-deps:
	@$(BENCH_DIR)/install-deps $(BENCH_LIB)

# C++: the core against a floor loop and spdlog, Google Benchmark.
bench-cpp:
	@mkdir -p $(BENCH_RESULTS)
	cmake -S $(BENCH_DIR)/cpp -B $(BENCH_BUILD)/cpp -DCMAKE_BUILD_TYPE=Release > /dev/null
	cmake --build $(BENCH_BUILD)/cpp -j2
	$(BENCH_BUILD)/cpp/core_bench --benchmark_min_time=0.1 \
	  --benchmark_repetitions=$(BENCH_REPS) --benchmark_report_aggregates_only=true \
	  --benchmark_enable_random_interleaving=true \
	  --benchmark_out=$(BENCH_RESULTS)/cpp-bench.csv --benchmark_out_format=csv \
	  $(BENCH_RESULTS)/cpp-samples.tsv

# C++ code of other packages through brisklogr/api.h: the filtered record
# (Google Benchmark, built by bench-cpp), then written and queued records in
# R's process through the client package of tests/fixtures/client.
bench-api:
	@mkdir -p $(BENCH_RESULTS)
	$(BENCH_BUILD)/cpp/api_bench --benchmark_min_time=0.1 \
	  --benchmark_repetitions=$(BENCH_REPS) --benchmark_report_aggregates_only=true \
	  --benchmark_out=$(BENCH_RESULTS)/cpp-api-bench.csv --benchmark_out_format=csv
	@$(MAKE) install-client
	R_LIBS="$(BENCH_R_LIBS)" $(RSCRIPT) $(BENCH_DIR)/cpp-api.R \
	  $(BENCH_RESULTS)/cpp-api.txt > /dev/null

# R: the package (installed in lib/) against its peers and floors, and
# records from the example package's code (tests/fixtures/example). Standard
# output goes to /dev/null; the script also sinks both streams while timing.
bench-r:
	@$(MAKE) install-example
	@mkdir -p $(BENCH_RESULTS) $(BENCH_BUILD)/floor
	@cp $(BENCH_DIR)/r-floor.c $(BENCH_BUILD)/floor/
	@cd $(BENCH_BUILD)/floor && $(R) CMD SHLIB -o floor.so r-floor.c > /dev/null
	R_LIBS="$(BENCH_R_LIBS)" $(RSCRIPT) $(BENCH_DIR)/r-bench.R \
	  $(BENCH_BUILD)/floor/floor.so $(BENCH_RESULTS) $(BENCH_ROUNDS) > /dev/null
	@rm -f $(BENCH_RESULTS)/r-memory.csv
	R_LIBS="$(BENCH_R_LIBS)" $(RSCRIPT) $(BENCH_DIR)/r-memory.R log_info $(BENCH_RESULTS)/r-memory.csv > /dev/null
	R_LIBS="$(BENCH_R_LIBS)" $(RSCRIPT) $(BENCH_DIR)/r-memory.R call $(BENCH_RESULTS)/r-memory.csv > /dev/null
	R_LIBS="$(BENCH_R_LIBS)" $(RSCRIPT) $(BENCH_DIR)/r-packages.R > $(BENCH_RESULTS)/r-packages.txt
	R_LIBS="$(BENCH_R_LIBS)" $(RSCRIPT) $(BENCH_DIR)/r-shared-file.R > $(BENCH_RESULTS)/r-shared-file.txt
	R_LIBS="$(BENCH_R_LIBS)" $(RSCRIPT) $(BENCH_DIR)/r-outputs.R > $(BENCH_RESULTS)/r-outputs.txt

bench-report:
	@R_LIBS="$(BENCH_R_LIBS)" $(RSCRIPT) $(BENCH_DIR)/report.R $(BENCH_RESULTS)
	@echo "bench: results in $(BENCH_RESULTS)/results.md and $(BENCH_RESULTS)/chart.png"

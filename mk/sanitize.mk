# `make sanitize`: the test suites again under AddressSanitizer and UBSan,
# plus bounded libFuzzer runs.
#
#   test-cpp-asan  C++ tests built with -DBRISKLOG_SANITIZE=ON in build/cpp-asan/
#   test-r-asan    the package built with the sanitizers into build/asan-lib/
#                  (private Makevars through R_MAKEVARS_USER), tests/testthat
#                  run by an R with the ASan runtime preloaded; any sanitizer
#                  report fails the suite (tools/run-sanitized-r)
#   test-fuzz      tests/fuzz targets: committed regressions replayed, then
#                  FUZZ_SECONDS of fuzzing per target (tools/run-fuzz)
#
# Each suite writes build/counts/NAME.counts like the suites of `make test`.
# The closing summary adds up every counts file in build/counts, so after
# `make test` its last line covers both runs.

SANITIZE_SUITES := cpp-asan r-asan fuzz
SANITIZE_DEBS   := clang-14 libclang-rt-14-dev
FUZZ_SECONDS    ?= 60

.PHONY: sanitize sanitize-deps test-cpp-asan test-r-asan test-fuzz

sanitize-deps:
	@tools/ensure-debs $(SANITIZE_DEBS)

test-cpp-asan:
	@SUITE_LABEL="C++ tests (ctest, ASan+UBSan)" \
	  tools/run-ctest $(COUNTS_DIR)/cpp-asan.counts $(BUILD_DIR)/cpp-asan \
	  -DBRISKLOG_SANITIZE=ON $(CMAKE_ARGS)

test-r-asan:
	@R_LIBS="$(R_LIBS)" tools/run-sanitized-r $(COUNTS_DIR)/r-asan.counts \
	  $(BUILD_DIR)/asan $(BUILD_DIR)/asan-lib

test-fuzz:
	@tools/run-fuzz $(COUNTS_DIR)/fuzz.counts $(BUILD_DIR)/fuzz $(FUZZ_SECONDS)

sanitize:
	@mkdir -p $(COUNTS_DIR)
	@rm -f $(foreach s,$(SANITIZE_SUITES) sanitize-deps,$(COUNTS_DIR)/$(s).counts)
	@status=0; \
	if ! $(MAKE) deps sanitize-deps; then \
	  echo "0 1 setup: installing the sanitizer toolchain failed" > $(COUNTS_DIR)/sanitize-deps.counts; \
	  status=1; \
	fi; \
	$(call run_suites,$(SANITIZE_SUITES),summary (every suite in $(COUNTS_DIR))); \
	exit $$status

# The names of every suite of `make test` and `make sanitize`, for a summary
# over both (.ci/run).
.PHONY: list-suites
list-suites:
	@echo $(TEST_SUITES) $(SANITIZE_SUITES)

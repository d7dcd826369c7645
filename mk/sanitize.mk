# `make sanitize`: the test suites again under AddressSanitizer and UBSan,
# plus bounded libFuzzer runs.
#
#   test-cpp-asan  tests/cpp (the fuzz inputs' replay included) built with
#                  SANITIZE_FLAGS in build/cpp-asan/
#   test-r-asan    the package built with SANITIZE_FLAGS into build/asan-lib/,
#                  tests/testthat run by an R with the ASan runtime preloaded;
#                  any sanitizer report fails the suite (tools/run-sanitized-r)
#   test-fuzz      tests/fuzz as libFuzzer binaries (clang) in build/fuzz/:
#                  the committed inputs replayed, then FUZZ_SECONDS of fuzzing
#                  per target
#
# Each suite writes build/counts/NAME.counts like the suites of `make test`.
# The closing summary adds up every counts file in build/counts, so after
# `make test` its last line covers both runs.

SANITIZE_SUITES := cpp-asan r-asan fuzz
SANITIZE_DEBS   := clang-14 libclang-rt-14-dev
# Any finding stops the program with a failure instead of a printed warning.
SANITIZE_FLAGS  := -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all
FUZZ_SECONDS    ?= 60
CLANGXX         ?= $(firstword $(shell command -v clang++-14 clang++ 2>/dev/null) clang++)

.PHONY: sanitize sanitize-deps test-cpp-asan test-r-asan test-fuzz list-suites

sanitize-deps:
	@tools/ensure-debs $(SANITIZE_DEBS)

test-cpp-asan:
	@SUITE_LABEL="C++ tests (ctest, ASan+UBSan)" \
	  tools/run-ctest $(COUNTS_DIR)/cpp-asan.counts tests/cpp $(BUILD_DIR)/cpp-asan \
	  "-DCMAKE_CXX_FLAGS=$(SANITIZE_FLAGS)" "-DCMAKE_EXE_LINKER_FLAGS=$(SANITIZE_FLAGS)" \
	  $(CMAKE_ARGS)

test-r-asan:
	@SANITIZE_FLAGS="$(SANITIZE_FLAGS)" R_LIBS="$(R_LIBS)" \
	  tools/run-sanitized-r $(COUNTS_DIR)/r-asan.counts $(BUILD_DIR)/asan $(BUILD_DIR)/asan-lib

test-fuzz:
	@SUITE_LABEL="fuzz (libFuzzer+ASan+UBSan, $(FUZZ_SECONDS) s per target)" \
	  tools/run-ctest $(COUNTS_DIR)/fuzz.counts tests/fuzz $(BUILD_DIR)/fuzz \
	  -DCMAKE_CXX_COMPILER=$(CLANGXX) -DBRISKLOG_FUZZ=ON -DBRISKLOG_FUZZ_SECONDS=$(FUZZ_SECONDS) \
	  "-DCMAKE_CXX_FLAGS=-g -O1 $(SANITIZE_FLAGS)" "-DCMAKE_EXE_LINKER_FLAGS=$(SANITIZE_FLAGS)"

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
list-suites:
	@echo $(TEST_SUITES) $(SANITIZE_SUITES)

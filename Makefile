# Build, test and check brisklogr.  `make help` lists the targets.
#
# Everything runs from the repository root. The package is installed into the
# project-local library lib/; build products go to build/.

PKG        := brisklogr
VERSION    := $(shell sed -n 's/^Version:[[:space:]]*//p' DESCRIPTION)

R          ?= R
RSCRIPT    ?= Rscript

LIB_DIR    := lib
BUILD_DIR  := build
COUNTS_DIR := $(BUILD_DIR)/counts
CPP_BUILD  := $(BUILD_DIR)/cpp

# Extra -D options for the C++ test build, e.g. CMAKE_ARGS=-DCMAKE_BUILD_TYPE=Release
CMAKE_ARGS ?=

# R sessions that use the package look in lib/ first.
R_LIBS_LOCAL := $(CURDIR)/$(LIB_DIR)$(if $(R_LIBS),:$(R_LIBS))

# Suites run by `make test`. For each name S there is a target test-S that
# writes "<passed> <failed> <label>" to $(COUNTS_DIR)/S.counts, also when the
# suite cannot be built.
TEST_SUITES := cpp r

MAKEFLAGS += --no-print-directory

.DEFAULT_GOAL := help
.PHONY: help deps install install-client install-example attributes docs test test-cpp test-r demo check clean

help:
	@echo "make deps        install the Debian packages needed (as root)"
	@echo "make install     build and install the package into $(LIB_DIR)/"
	@echo "make test        deps + install + every test suite; last line 'N passed, N failed'"
	@echo "make install-client  build tests/fixtures/client (logs from C++) against $(LIB_DIR)/ into it"
	@echo "make install-example  install tests/fixtures/example (logs from R, as a package) into $(LIB_DIR)/"
	@echo "make test-cpp    C++ tests of the core (CMake/CTest, in $(CPP_BUILD)/)"
	@echo "make test-r      R tests against the package in $(LIB_DIR)/"
	@echo "make demo        deps + install + run tools/demo.R"
	@echo "make check       R CMD build + R CMD check --no-manual (in $(BUILD_DIR)/)"
	@echo "make attributes  regenerate src/RcppExports.cpp and R/RcppExports.R"
	@echo "make docs        regenerate man/ with roxygen2"
	@echo "make clean       remove $(BUILD_DIR)/, $(LIB_DIR)/ and compiled files"
	@echo "make sanitize    C++ and R suites under ASan+UBSan, bounded fuzzing (mk/sanitize.mk)"
	@echo "make valgrind    R suite under valgrind memcheck (mk/valgrind.mk)"
	@echo "make soak        a million records while settings change (mk/soak.mk)"
	@echo "make bench       benchmarks against peers and floors; writes bench/results/ (mk/bench.mk)"
	@echo "make lint        check the C++ files' formatting with clang-format (mk/lint.mk)"

deps:
	@tools/install-deps

# The previous copy is removed first so that a failed build never leaves an
# old package behind for the tests; --preclean rebuilds every object, since
# R's make does not see changes to the headers in src/brisklog/.
install:
	@mkdir -p $(LIB_DIR)
	@rm -rf $(LIB_DIR)/$(PKG)
	$(R) CMD INSTALL --preclean --no-multiarch --library=$(LIB_DIR) .

# The package whose C++ code logs through brisklogr/api.h, for the R tests
# and bench/cpp-api.R; needs `make install` first.
install-client:
	@rm -rf $(LIB_DIR)/brisklogrclient
	R_LIBS="$(R_LIBS_LOCAL)" $(R) CMD INSTALL --clean --no-multiarch --library=$(LIB_DIR) tests/fixtures/client

# The package that logs from its R functions, for the R tests of records by
# package; needs `make install` first.
install-example:
	@rm -rf $(LIB_DIR)/brisklogrexample
	R_LIBS="$(R_LIBS_LOCAL)" $(R) CMD INSTALL --no-multiarch --library=$(LIB_DIR) tests/fixtures/example

attributes:
	$(RSCRIPT) -e 'Rcpp::compileAttributes()'

docs:
	$(RSCRIPT) -e 'roxygen2::roxygenise()'

test-cpp:
	@tools/run-ctest $(COUNTS_DIR)/cpp.counts tests/cpp $(CPP_BUILD) $(CMAKE_ARGS)

test-r:
	@R_LIBS="$(R_LIBS_LOCAL)" $(RSCRIPT) tools/run-testthat.R $(COUNTS_DIR)/r.counts tests/testthat

# Shell text that runs test-S for each suite S in $(1), going on after a
# failure (which sets `status`), then prints the summary headed $(2).
define run_suites
for suite in $(1); do \
  echo "== test-$$suite"; \
  $(MAKE) test-$$suite || status=1; \
done; \
echo "== $(2)"; \
tools/summarise-tests $(COUNTS_DIR) $(1) || status=1
endef

# Every step runs even when an earlier one failed; a failing setup step counts
# as one failure, and a package that did not install makes the R suite fail.
test:
	@rm -rf $(COUNTS_DIR) && mkdir -p $(COUNTS_DIR)
	@status=0; \
	if ! $(MAKE) deps; then \
	  echo "0 1 setup: make deps failed" > $(COUNTS_DIR)/deps.counts; status=1; \
	fi; \
	$(MAKE) install || status=1; \
	$(MAKE) install-client || status=1; \
	$(MAKE) install-example || status=1; \
	$(call run_suites,$(TEST_SUITES),summary); \
	exit $$status

demo:
	@$(MAKE) deps && $(MAKE) install
	@R_LIBS="$(R_LIBS_LOCAL)" $(RSCRIPT) tools/demo.R

check:
	@mkdir -p $(BUILD_DIR)
	cd $(BUILD_DIR) && $(R) CMD build $(CURDIR)
	$(R) CMD check --no-manual --output=$(BUILD_DIR) $(BUILD_DIR)/$(PKG)_$(VERSION).tar.gz

clean:
	rm -rf $(BUILD_DIR) $(LIB_DIR)
	./cleanup

# The slower targets, each in a file of its own; `help` above lists them.
include mk/sanitize.mk mk/valgrind.mk mk/soak.mk mk/bench.mk mk/lint.mk

# `make lint`: every C++ file checked against .clang-format with
# clang-format --dry-run --Werror; fails when any file's formatting
# differs from it. `clang-format -i FILE` applies the style. Not part of
# `make test`: a formatting difference is no test failure.
#
# src/RcppExports.cpp is left out: `make attributes` writes it.

CLANG_FORMAT ?= $(firstword $(shell command -v clang-format clang-format-14 2>/dev/null) clang-format)

LINT_CPP := $(filter-out src/RcppExports.cpp,$(sort $(wildcard \
  src/*.h src/*.cpp src/brisklog/*.h src/brisklog/*.cpp \
  inst/include/brisklogr/*.h \
  tests/cpp/*.h tests/cpp/*.cpp tests/fuzz/*.h tests/fuzz/*.cpp \
  bench/cpp/*.h bench/cpp/*.cpp \
  tests/fixtures/*/src/*.h tests/fixtures/*/src/*.cpp)))

.PHONY: lint

lint:
	@tools/ensure-debs clang-format
	$(CLANG_FORMAT) --dry-run --Werror $(LINT_CPP)

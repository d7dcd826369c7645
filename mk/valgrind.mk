# `make valgrind`: tests/testthat in an R under valgrind's memcheck, against
# the package installed in lib/. Fails on any invalid read or write, use of
# uninitialised memory or definitely lost block that involves the package's
# library; R's own findings are reported as figures only (tools/run-valgrind).
# Slow (several minutes), so not part of `make test`.

VALGRIND_DIR := $(BUILD_DIR)/valgrind

.PHONY: valgrind

valgrind:
	@tools/ensure-debs valgrind
	@$(MAKE) deps install
	@R_LIBS="$(R_LIBS_LOCAL)" tools/run-valgrind $(VALGRIND_DIR)

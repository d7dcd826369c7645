# `make soak`: a million records through the R API, with the settings
# changing every thousand records. Records go to /dev/null; the figures
# (time, resident memory before and after, malformed records) to the
# terminal. Fails when resident memory grows by 1 MB or more after the
# warm-up or a sampled record is malformed (tools/soak.R).

SOAK_RECORDS ?= 1000000
SOAK_WARMUP  ?= 100000

.PHONY: soak

soak:
	@$(MAKE) deps install
	@R_LIBS="$(R_LIBS_LOCAL)" $(RSCRIPT) tools/soak.R $(SOAK_RECORDS) $(SOAK_WARMUP) > /dev/null

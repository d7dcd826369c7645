# The package's load and unload hooks; the settings read at load are in
# R/setting-load.R.

.onLoad <- function(libname, pkgname) {
  update_colours()
  level <- load_setting("brisklogr.level", "BRISKLOGR_LEVEL")
  if (!is.null(level$value)) {
    load_levels(level)
  }
  output <- load_setting("brisklogr.output", "BRISKLOGR_OUTPUT")
  if (!is.null(output$value)) {
    load_output(output)
  }
  if (is.null(getOption("brisklogr.output"))) {
    watch_output_option()
  }
}

# The library closes its files as it is unloaded, after writing what other
# threads queued.
.onUnload <- function(libpath) {
  library.dynam.unload("brisklogr", libpath)
}

#' @keywords internal
"_PACKAGE"

#' @useDynLib brisklogr, .registration = TRUE
#' @importFrom Rcpp evalCpp
NULL

.onLoad <- function(libname, pkgname) {
  sync_threshold()
}

.onUnload <- function(libpath) {
  library.dynam.unload("brisklogr", libpath)
}

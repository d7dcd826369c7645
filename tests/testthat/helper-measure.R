# What a piece of code writes, byte for byte, and what this process holds.
# Base R only: tools/measure.R sources this file for the soak run and the
# benchmarks, which run from the repository root.

# The whole content of the file at `path`, as raw bytes.
file_bytes <- function(path) readBin(path, "raw", file.size(path))

# The bytes that `code` writes to R's standard output (`streams = "output"`),
# to its message stream ("message"), or to both into one file. The file is
# opened in binary mode, so the "\r\n" that ends every record survives on
# any platform. With `encoding` it is a text connection converting to that
# encoding, as a user's sink may be. The value of `code` is dropped.
capture_bytes <- function(code, streams = "output", encoding = NULL) {
  streams <- match.arg(streams, c("output", "message"), several.ok = TRUE)
  path <- tempfile("capture-")
  on.exit(unlink(path))
  con <- if (is.null(encoding)) {
    file(path, open = "wb")
  } else {
    file(path, open = "w", encoding = encoding)
  }
  for (type in streams) sink(con, type = type)
  tryCatch(invisible(force(code)), finally = {
    for (type in rev(streams)) sink(type = type)
    close(con)
  })
  file_bytes(path)
}

# The records in `bytes`, each without its "\r\n". A last line that does not
# end in "\r\n" comes back as NA, so that it never passes for a record.
split_records <- function(bytes) {
  text <- rawToChar(bytes)
  if (!nzchar(text)) return(character())
  lines <- strsplit(text, "\r\n", fixed = TRUE)[[1L]]
  if (!endsWith(text, "\r\n")) lines[[length(lines)]] <- NA_character_
  lines
}

# Resident memory of this R process in kB (VmRSS of /proc/self/status).
rss_kb <- function() {
  status <- readLines("/proc/self/status")
  as.numeric(gsub("[^0-9]", "", grep("^VmRSS:", status, value = TRUE)))
}

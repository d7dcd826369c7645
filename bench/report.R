# Turns the raw benchmark output in RESULTS_DIR into RESULTS_DIR/results.md
# (tables only: what they mean is told in bench/README.md) and
# RESULTS_DIR/chart.png, and prints the ratio table.
#
# Usage: Rscript bench/report.R RESULTS_DIR

args <- commandArgs(trailingOnly = TRUE)
if (length(args) != 1L) stop("usage: Rscript bench/report.R RESULTS_DIR")
dir <- args[[1L]]
path <- function(name) file.path(dir, name)

# --- Inputs ----------------------------------------------------------------

# Text columns stay text when every value is empty (read.csv would make
# them logical NA).
r <- utils::read.csv(path("r-bench.csv"), stringsAsFactors = FALSE,
                     colClasses = c(note = "character", skip = "character"))
rownames(r) <- r$id
# Floors that are sums of cases timed in the same run: rows whose figures
# (mean, median, heap) are the sums of theirs, used like the timed cases.
derived <- list(
  floor_stdout_write = list(
    parts = c("out_stdout", "floor_write"),
    note = "the standard-output record plus the write() floor, each timed"
  )
)
for (id in names(derived)) {
  parts <- derived[[id]]$parts
  row <- r[parts[[1L]], ]
  row[] <- NA
  row[c("id", "group", "package", "kind", "label", "note", "skip")] <- list(
    id, "floor", "-", "floor", paste(r[parts, "label"], collapse = " + "),
    derived[[id]]$note, paste(setdiff(r[parts, "skip"], ""), collapse = "; ")
  )
  for (stat in c("mean_ns", "median_ns", "r_heap_bytes")) {
    row[[stat]] <- sum(r[parts, stat])
  }
  r <- rbind(r, row)
}
rownames(r) <- r$id
timed <- r$id[!nzchar(r$skip)]
mem <- utils::read.csv(path("r-memory.csv"), stringsAsFactors = FALSE)
rownames(mem) <- mem$case
versions <- utils::read.csv(path("r-versions.csv"), stringsAsFactors = FALSE)
r_samples <- utils::read.delim(path("r-samples.tsv"), header = FALSE,
                               col.names = c("id", "output"), quote = "",
                               stringsAsFactors = FALSE,
                               na.strings = character())

# Google Benchmark's CSV: the table after the lines about the run; and the
# CPU time of a statistic of a benchmark in such a table.
read_gbench <- function(name) {
  lines <- readLines(path(name))
  utils::read.csv(text = lines[grep("^name,", lines):length(lines)],
                  stringsAsFactors = FALSE)
}
cpu_time_in <- function(table) {
  function(id, stat) table$cpu_time[match(paste0(id, "_", stat), table$name)]
}
cpp <- read_gbench("cpp-bench.csv")
cpp_stat <- cpu_time_in(cpp)
api_stat <- cpu_time_in(read_gbench("cpp-api-bench.csv"))
# What bench/cpp-api.R found in R's process.
api_lines <- readLines(path("cpp-api.txt"))
cpp_samples <- utils::read.delim(path("cpp-samples.tsv"), header = FALSE,
                                 col.names = c("logger", "config", "line"),
                                 quote = "", stringsAsFactors = FALSE)

# --- Formatting --------------------------------------------------------------

# One formatter for every time shown, in the tables and on the chart alike.
fmt_time <- function(ns) {
  unit <- cut(ns, c(-Inf, 1e3, 1e6, Inf), labels = FALSE, right = FALSE)
  out <- ifelse(unit == 1L,
                ifelse(ns < 100, sprintf("%.1f ns", ns),
                       sprintf("%.0f ns", ns)),
                ifelse(unit == 2L, sprintf("%.2f \u00b5s", ns / 1e3),
                       sprintf("%.2f ms", ns / 1e6)))
  ifelse(is.na(ns), "", out)
}
fmt_ratio <- function(x) {
  ifelse(is.na(x), "",
         ifelse(x >= 10, sprintf("%.0fx", x), sprintf("%.2fx", x)))
}
md_table <- function(df) {
  esc <- function(x) gsub("|", "\\|", x, fixed = TRUE)
  head <- paste0("| ", paste(names(df), collapse = " | "), " |")
  rule <- paste0("|", paste(rep(" --- |", ncol(df)), collapse = ""))
  body <- apply(df, 1L, function(row) {
    paste0("| ", paste(esc(row), collapse = " | "), " |")
  })
  c(head, rule, body, "")
}
# Inline code; text that holds a backtick needs a double-backtick fence.
code <- function(x) {
  ifelse(grepl("`", x, fixed = TRUE), paste0("`` ", x, " ``"),
         paste0("`", x, "`"))
}
peer_packages <- c("logger", "log4r", "lgr", "futile.logger", "logging")
case_label <- function(id) {
  label <- code(r[id, "label"])
  label <- ifelse(r[id, "package"] %in% peer_packages,
                  paste(r[id, "package"], label), label)
  ifelse(nzchar(r[id, "note"]), paste0(label, " (", r[id, "note"], ")"), label)
}

# --- Ratios ------------------------------------------------------------------

# Each row: a case against a reference measured in the same run, as the
# ratio of their means per call and of their medians. `target` is "<= x",
# ">= x" or "" (no goal); "faster" rows give reference / case. Rows fall in
# the section last named by `section`, a table of its own.
peers <- r$id[r$group == "peer" & r$id %in% timed]
fastest <- function(kind) {
  ids <- peers[r[peers, "kind"] == kind]
  ids[which.min(r[ids, "mean_ns"])]
}
rows <- list()
section <- "Earlier goals"
ratio_row <- function(what, id, ref, target = "", faster = FALSE) {
  value <- function(stat) {
    if (!all(c(id, ref) %in% timed)) return(NA_real_)
    x <- r[id, stat] / r[ref, stat]
    if (faster) 1 / x else x
  }
  skip <- paste(unique(r[c(id, ref), "skip"][nzchar(r[c(id, ref), "skip"])]),
                collapse = "; ")
  rows[[length(rows) + 1L]] <<- data.frame(
    section = section, what = what,
    measure = paste(case_label(id), if (faster) "vs" else "/",
                    case_label(ref)),
    target = target, mean = value("mean_ns"), median = value("median_ns"),
    skip = skip, stringsAsFactors = FALSE)
}
cpp_row <- function(what, id, ref, target) {
  rows[[length(rows) + 1L]] <<- data.frame(
    section = section, what = what,
    measure = paste(code(id), "/", code(ref)), target = target,
    mean = cpp_stat(id, "mean") / cpp_stat(ref, "mean"),
    median = cpp_stat(id, "median") / cpp_stat(ref, "median"), skip = "",
    stringsAsFactors = FALSE)
}

ratio_row("written record vs the bare routine", "brisk_written",
          "routine_written", "<= 1.25")
ratio_row("written record vs one plain Rprintf", "brisk_written",
          "part_console")
ratio_row("bare routine vs one plain Rprintf", "routine_written",
          "part_console")
ratio_row("three arguments vs none", "brisk_written_args", "brisk_hello",
          "<= 1.3")
ratio_row("named fields vs none", "brisk_named", "brisk_hello")
ratio_row("filtered call with arguments vs an empty R function",
          "brisk_filtered_args", "part_closure_args", "<= 1.5")
ratio_row("filtered call vs bare .Call", "brisk_filtered", "floor_call",
          "<= 1.5")
ratio_row("filtered call vs fastest peer", "brisk_filtered",
          fastest("filtered"), ">= 20", faster = TRUE)
ratio_row("written record vs cat() of the line", "brisk_written", "floor_cat",
          "<= 0.5")
ratio_row("written record vs fastest peer", "brisk_written", fastest("written"),
          ">= 10", faster = TRUE)
ratio_row("filtered call: arguments never evaluated", "brisk_filtered_slow_arg",
          "brisk_filtered_args", "<= 1.1")
cpp_row("C++ core vs floor loop, default header", "BM_core/default",
        "BM_floor/default", "<= 1.3")
cpp_row("C++ core vs floor loop, ns + thread id + name", "BM_core/full",
        "BM_floor/full", "<= 1.3")
cpp_row("C++ core vs spdlog, default header", "BM_core/default",
        "BM_spdlog/default", "<= 1")
cpp_row("C++ core vs spdlog, ns + thread id + name", "BM_core/full",
        "BM_spdlog/full", "<= 1")

section <- "Destinations written by the library"
ratio_row("record to a file vs stdout record + one write()", "out_file",
          "floor_stdout_write", "<= 1.1")
ratio_row("record to stderr vs stdout record + one write()", "out_stderr",
          "floor_stdout_write", "<= 1.1")
ratio_row("record to stdout and a file vs stdout record + one write()",
          "out_stdout_file", "floor_stdout_write", "<= 1.15")
ratio_row("log4r's file_appender vs brisklogr to a file", "out_file",
          "log4r_file", ">= 4.5", faster = TRUE)
ratio_row("record to a file, rotation on (never due) vs off", "out_rotating",
          "out_file", "<= 1.05")
ratio_row("record to a file, rotation by time on (never due) vs off",
          "out_daily", "out_file", "<= 1.05")
cpp_row("C++ file record, rotation by time on (never due) vs off",
        "BM_file/daily", "BM_file/checks", "<= 1.05")
cpp_row("C++ file record with reopen checks vs without", "BM_file/checks",
        "BM_file/plain", "<= 1.05")
ratio_row("syslog record (Unix datagram) vs file record", "out_syslog",
          "out_file", "<= 1.3")
ratio_row("filtered call, a destination's threshold, vs an empty R function",
          "out_filtered_level", "part_closure_loaded", "<= 1.5")
ratio_row("record to a file vs stdout record", "out_file", "out_stdout")
ratio_row("record to stderr vs stdout record", "out_stderr", "out_stdout")
ratio_row("write() to /dev/null vs to a file", "floor_write_null",
          "floor_write")

section <- "Pairs and JSON"
ratio_row("record with two pairs vs plain record", "pairs_two", "out_stdout",
          "<= 1.3")
ratio_row("record with 16 pairs vs plain record", "pairs_sixteen",
          "out_stdout", "<= 2")
ratio_row("record with {:.2f} of a double vs plain record", "values_fixed",
          "brisk_hello", "<= 1.3")
ratio_row("log4r with the same three values vs brisklogr", "brisk_written_args",
          "log4r_values", ">= 2.5", faster = TRUE)
ratio_row("record with a context of two pairs vs plain record",
          "pairs_context", "out_stdout", "<= 1.3")
ratio_row("JSON record vs text record, same file, message and pairs",
          "pairs_file_json", "pairs_file_text", "<= 1.2")
ratio_row("filtered call, a JSON destination, vs an empty R function",
          "pairs_json_filtered", "part_closure_loaded", "<= 1.5")

section <- "Package loggers"
ratio_row("filtered call, no package settings, vs an empty R function",
          "pkg_filtered", "part_closure_package", "<= 1.5")
ratio_row("filtered call, the package's own threshold, vs an empty R function",
          "pkg_filtered_own", "part_closure_package", "<= 3")
ratio_row("written record, the package's own name, vs plain record",
          "pkg_named", "out_stdout", "<= 1.2")
ratios <- do.call(rbind, rows)

met <- function(value, target) {
  bound <- suppressWarnings(as.numeric(sub("^[<>]= *", "", target)))
  ifelse(is.na(value) | is.na(bound), NA,
         ifelse(startsWith(target, ">="), value >= bound, value <= bound))
}
ratios$met <- met(ratios$mean, ratios$target)
verdict <- function(met, skip) {
  ifelse(nzchar(skip), paste("skipped:", skip),
         ifelse(is.na(met), "", ifelse(met, "met", "**missed**")))
}
ratio_table <- data.frame(
  Section = ratios$section, Row = ratios$what, Measure = ratios$measure,
  Target = ratios$target,
  `Mean ratio` = fmt_ratio(ratios$mean),
  `Median ratio` = fmt_ratio(ratios$median),
  Result = verdict(ratios$met, ratios$skip), check.names = FALSE)

allocs <- cpp$allocs_per_record[match(
  paste0(c("BM_core/default", "BM_core/full", "BM_core_grown"), "_median"),
  cpp$name
)]
growth <- mem["log_info", "growth_kb"]
api_filtered <- api_stat(c("BM_ApiFiltered", "BM_ApiPackageFiltered"), "mean")
other_goals <- data.frame(
  Row = c("C++ core heap allocations per record",
          "resident memory over 1e6 written records",
          "filtered C++ record, the session's threshold",
          "filtered C++ record, a package's own threshold"),
  Measure = c("`BM_core/default`, `BM_core/full`, `BM_core_grown`",
              "VmRSS growth after a warm-up, `log_info(\"msg\")`",
              "`BM_ApiFiltered`, CPU time, mean",
              "`BM_ApiPackageFiltered`, CPU time, mean"),
  Target = c("0", "< 1024 kB", "<= 5 ns", "<= 5 ns"),
  Result = c(paste(format(allocs), collapse = ", "),
             sprintf("%+.0f kB", growth), fmt_time(api_filtered)),
  ` ` = ifelse(c(all(allocs == 0), growth < 1024, api_filtered <= 5), "met",
               "**missed**"),
  check.names = FALSE)

# --- Tables ------------------------------------------------------------------

r_table <- function(ids, ref = NULL) {
  out <- data.frame(
    Case = case_label(ids),
    Mean = ifelse(nzchar(r[ids, "skip"]), paste("skipped:", r[ids, "skip"]),
                  fmt_time(r[ids, "mean_ns"])),
    Median = fmt_time(r[ids, "median_ns"]),
    `Median, rounds (min - max)` = ifelse(
      is.na(r[ids, "min_round_ns"]), "",
      paste(fmt_time(r[ids, "min_round_ns"]), "-",
            fmt_time(r[ids, "max_round_ns"]))),
    `R heap per call` = ifelse(is.na(r[ids, "r_heap_bytes"]), "",
                               ifelse(r[ids, "r_heap_bytes"] > 0,
                                      paste(r[ids, "r_heap_bytes"], "B"), "0")),
    check.names = FALSE, stringsAsFactors = FALSE)
  if (!is.null(ref)) {
    refs <- ref[r[ids, "kind"]]
    out[["peer / brisklogr (means)"]] <-
      fmt_ratio(r[ids, "mean_ns"] / r[refs, "mean_ns"])
  }
  out
}
group_ids <- function(...) r$id[r$group %in% c(...)]

# What the written cases and the floors printed or left in a file, and the
# write() system calls that each call made.
sample_ids <- intersect(r$id[r$kind %in% c("written", "floor")], r_samples$id)
samples_table <- data.frame(
  Case = case_label(sample_ids),
  Output = code(r_samples$output[match(sample_ids, r_samples$id)]),
  `write() calls per call` = format(r[sample_ids, "writes_per_call"]),
  check.names = FALSE, stringsAsFactors = FALSE)

mem_table <- data.frame(
  Calls = code(c(log_info = "log_info(\"msg\")",
                 call = ".Call(`_brisklogr_cppstandard`)")[mem$case]),
  `Warm-up calls` = format(mem$warm_up, big.mark = ","),
  `Measured calls` = format(mem$calls, big.mark = ","),
  `At start` = paste(mem$start_kb, "kB"),
  `After warm-up` = paste(mem$warm_kb, "kB"),
  `Largest` = paste(mem$peak_kb, "kB"),
  `At the end` = paste(mem$end_kb, "kB"),
  Growth = sprintf("%+.0f kB", mem$growth_kb),
  check.names = FALSE)

cpp_ids <- c("BM_floor/default", "BM_core/default", "BM_spdlog/default",
             "BM_spdlog_null_sink/default", "BM_floor/full", "BM_core/full",
             "BM_spdlog/full", "BM_core_grown", "BM_part_clock",
             "BM_part_header/default", "BM_part_header/full")
cpp_median <- cpp[match(paste0(cpp_ids, "_median"), cpp$name), ]
cpp_floor <- ifelse(grepl("/full$", cpp_ids), "BM_floor/full",
                    "BM_floor/default")
cpp_table <- data.frame(
  Benchmark = code(cpp_ids),
  What = cpp_median$label,
  `CPU time, mean` = fmt_time(cpp_stat(cpp_ids, "mean")),
  `CPU time, median` = fmt_time(cpp_median$cpu_time),
  `Wall time, median` = fmt_time(cpp_median$real_time),
  `vs floor (means)` = ifelse(grepl("^BM_part", cpp_ids), "",
                              fmt_ratio(cpp_stat(cpp_ids, "mean") /
                                          cpp_stat(cpp_floor, "mean"))),
  `Allocations per record` = format(cpp_median$allocs_per_record, trim = TRUE),
  check.names = FALSE, stringsAsFactors = FALSE)

api_ids <- c("BM_ByteCompare", "BM_ApiFiltered", "BM_ApiPackageFiltered")
api_table <- data.frame(
  Benchmark = code(api_ids),
  `CPU time, mean` = fmt_time(api_stat(api_ids, "mean")),
  `CPU time, median` = fmt_time(api_stat(api_ids, "median")),
  `vs BM_ByteCompare (means)` = fmt_ratio(api_stat(api_ids, "mean") /
                                            api_stat("BM_ByteCompare", "mean")),
  check.names = FALSE, stringsAsFactors = FALSE)

# --- Machine -----------------------------------------------------------------

first_match <- function(lines, pattern) {
  hit <- grep(pattern, lines, value = TRUE)
  if (length(hit)) trimws(sub("^[^:=]*[:=]", "", hit[[1L]])) else "unknown"
}
tool_version <- function(cmd, args) {
  tryCatch(system2(cmd, args, stdout = TRUE)[[1L]],
           error = function(e) "unknown", warning = function(w) "unknown")
}
ver <- function(name) versions$version[versions$name == name]
machine <- data.frame(
  Item = c("Run", "Machine", "Load average (1, 5, 15 min) at the end",
           "R and packages", "C++", "Peers"),
  Value = c(
    format(file.mtime(path("r-bench.csv")), "%Y-%m-%d %H:%M %Z"),
    sprintf("%s cores, %s, %s", parallel::detectCores(),
            first_match(readLines("/proc/cpuinfo"), "^model name"),
            gsub("\"", "", first_match(readLines("/etc/os-release"),
                                       "^PRETTY_NAME="))),
    paste(strsplit(readLines("/proc/loadavg"), " ")[[1L]][1:3],
          collapse = ", "),
    sprintf("R %s, brisklogr %s, Rcpp %s, bench %s", ver("R"), ver("brisklogr"),
            ver("Rcpp"), ver("bench")),
    sprintf("%s; fmt %s; spdlog %s", tool_version("c++", "--version"),
            tool_version("pkg-config", c("--modversion", "fmt")),
            tool_version("pkg-config", c("--modversion", "spdlog"))),
    sprintf("logger %s, log4r %s, lgr %s, futile.logger %s, logging %s",
            ver("logger"), ver("log4r"), ver("lgr"), ver("futile.logger"),
            ver("logging"))))

# --- results.md --------------------------------------------------------------

md <- c(
  "# Benchmark results", "",
  paste0("Written by `bench/report.R`; ",
         "bench/README.md tells what each table measures."), "",
  md_table(machine),
  "## Ratios", "",
  unlist(lapply(unique(ratio_table$Section), function(name) {
    c(paste("###", name), "",
      md_table(ratio_table[ratio_table$Section == name, -1L]))
  })),
  "### Other goals", "",
  md_table(other_goals),
  "## R: time per call", "",
  md_table(r_table(group_ids("brisklogr", "routine"))),
  md_table(r_table(group_ids("peer"), c(filtered = "brisk_filtered",
                                        written = "brisk_written"))),
  md_table(r_table(group_ids("floor", "part"))),
  "### Destinations", "",
  md_table(r_table(group_ids("output"))),
  "### Pairs and JSON", "",
  md_table(r_table(group_ids("pairs"))),
  "### Package loggers", "",
  md_table(r_table(group_ids("package"))),
  "## R: what each written case printed", "",
  md_table(samples_table),
  "## R: resident memory", "",
  md_table(mem_table),
  "## C++: time per record", "",
  md_table(cpp_table),
  md_table(data.frame(Logger = cpp_samples$logger, Header = cpp_samples$config,
                      Line = code(cpp_samples$line))),
  "## C++ interface", "",
  md_table(api_table),
  paste0("    ", api_lines), "",
  "![time per call](chart.png)", ""
)
writeLines(enc2utf8(md), path("results.md"), useBytes = TRUE)

# --- chart.png ---------------------------------------------------------------

# Bars on a log scale; each carries its figure as the tables show it.
tick_label <- function(ns) {
  num <- function(x) vapply(x, format, "", scientific = FALSE, trim = TRUE)
  ifelse(ns < 1e3, paste(num(ns), "ns"),
         ifelse(ns < 1e6, paste(num(ns / 1e3), "\u00b5s"),
                paste(num(ns / 1e6), "ms")))
}
png(path("chart.png"), width = 1600, height = 1200, res = 120)
op <- par(mfrow = c(1L, 2L), mar = c(4.5, 17, 3, 2), las = 1)
colours <- c(brisklogr = "#1b7837", routine = "#5aae61", peer = "#9970ab",
             floor = "#bababa", part = "#e0e0e0")
# The cases of destinations, pairs and package loggers are brisklogr's.
bar_colour <- function(id) {
  group <- r[id, "group"]
  group[group %in% c("output", "pairs", "package")] <- "brisklogr"
  group[r[id, "package"] %in% peer_packages] <- "peer"
  colours[group]
}
shown <- intersect(
  r$id[r$group != "part" |
         r$id %in% c("part_closure", "part_rng", "part_console")],
  timed
)
shown <- shown[order(r[shown, "mean_ns"])]
# Cases whose code alone does not tell them apart, by what they do.
chart_names <- c(
  out_stdout = "record to stdout", out_stderr = "record to stderr",
  out_file = "record to a file", out_stdout_file = "record to stdout + a file",
  out_rotating = "record to a file, rotation on",
  out_daily = "record to a file, rotation by time on",
  out_syslog = "record to syslog (Unix datagram)",
  out_filtered_level = "filtered, a destination's own threshold",
  log4r_file = "log4r: record to a file",
  pairs_two = "record with two pairs",
  pairs_sixteen = "record with 16 pairs",
  values_fixed = "record with {:.2f} of a double",
  log4r_values = "log4r: the three values",
  pairs_context = "record, context of two pairs",
  pairs_file_text = "record with two pairs to a file",
  pairs_file_json = "JSON record with two pairs to a file",
  pairs_json_filtered = "filtered, a JSON destination",
  pkg_filtered = "package code: filtered",
  pkg_filtered_own = "package code: filtered by its threshold",
  pkg_named = "package code: record with its name",
  floor_write = "one write() to a file (C)",
  floor_write_null = "one write() to /dev/null (C)",
  floor_stdout_write = "record to stdout + one write()"
)
short <- function(id) {
  label <- r[id, "label"]
  label <- ifelse(r[id, "package"] %in% peer_packages,
                  paste0(r[id, "package"], ": ", label), label)
  label <- ifelse(id %in% names(chart_names), chart_names[id], label)
  label <- sub("^\\.Call\\(`_brisklogr_info_`, \\.Call.*",
               ".Call(info_, .Call(formatter_, ...))", label)
  label <- sub("`_brisklogr_([a-z]+_?)`", "\\1", label)
  label <- sub("^\\.Call\\(console, line\\)", "one Rprintf of the line (C)",
               label)
  label <- sub("^\\.Call\\(rng\\)", "RNG scope alone (C)", label)
  label <- sub("^noop.*", "empty R function", label)
  label
}
r_ns <- r[shown, "mean_ns"]
mid <- barplot(r_ns, names.arg = short(shown), horiz = TRUE, log = "x",
               xlim = c(100, 10^ceiling(log10(max(r_ns) * 3))),
               col = bar_colour(shown), border = NA, cex.names = 0.6,
               xaxt = "n",
               xlab = "time per call, mean over a loop (log scale)",
               main = "R: time per call")
ticks <- 10^(2:ceiling(log10(max(r_ns) * 3)))
axis(1, at = ticks, labels = tick_label(ticks), cex.axis = 0.8)
text(r_ns, mid, fmt_time(r_ns), pos = 4, cex = 0.7, xpd = TRUE)
legend("bottomright", fill = colours, border = NA, cex = 0.7, bty = "n",
       legend = c("brisklogr R API", "brisklogr routine", "peer", "floor",
                  "part"))
cpp_shown <- cpp_ids[order(cpp_stat(cpp_ids, "median"))]
cpp_group <- ifelse(
  grepl("^BM_core", cpp_shown), "brisklogr",
  ifelse(grepl("^BM_spdlog", cpp_shown), "peer",
         ifelse(grepl("^BM_floor", cpp_shown), "floor", "part"))
)
cpp_ns <- cpp_stat(cpp_shown, "median")
mid <- barplot(cpp_ns, names.arg = sub("^BM_", "", cpp_shown), horiz = TRUE,
               log = "x", xlim = c(1, 10^ceiling(log10(max(cpp_ns) * 3))),
               col = colours[cpp_group], border = NA, cex.names = 0.8,
               xaxt = "n", xlab = "CPU time per record, median (log scale)",
               main = "C++: time per record")
ticks <- 10^(0:ceiling(log10(max(cpp_ns) * 3)))
axis(1, at = ticks, labels = tick_label(ticks), cex.axis = 0.8)
text(cpp_ns, mid, fmt_time(cpp_ns), pos = 4, cex = 0.7, xpd = TRUE)
par(op)
invisible(dev.off())

options(width = 200)
shown_ratios <- ratio_table[, c("Row", "Target", "Mean ratio", "Median ratio",
                                "Result")]
message(paste(
  utils::capture.output(print(shown_ratios, row.names = FALSE, right = FALSE)),
  collapse = "\n"
))

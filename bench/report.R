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
timed <- r$id[!nzchar(r$skip)]
mem <- utils::read.csv(path("r-memory.csv"), stringsAsFactors = FALSE)
rownames(mem) <- mem$case
versions <- utils::read.csv(path("r-versions.csv"), stringsAsFactors = FALSE)
r_samples <- utils::read.delim(path("r-samples.tsv"), header = FALSE,
                               col.names = c("id", "output"), quote = "",
                               stringsAsFactors = FALSE,
                               na.strings = character())

cpp_lines <- readLines(path("cpp-bench.csv"))
cpp <- utils::read.csv(
  text = cpp_lines[grep("^name,", cpp_lines):length(cpp_lines)],
  stringsAsFactors = FALSE
)
cpp_stat <- function(id, stat) {
  cpp$cpu_time[match(paste0(id, "_", stat), cpp$name)]
}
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
case_label <- function(id) {
  label <- code(r[id, "label"])
  label <- ifelse(r[id, "group"] == "peer", paste(r[id, "package"], label),
                  label)
  ifelse(nzchar(r[id, "note"]), paste0(label, " (", r[id, "note"], ")"), label)
}

# --- Ratios ------------------------------------------------------------------

# Each row: a case against a reference measured in the same run, as the
# ratio of their means per call and of their medians. `target` is "<= x",
# ">= x" or "" (no goal); "faster" rows give reference / case.
peers <- r$id[r$group == "peer" & r$id %in% timed]
fastest <- function(kind) {
  ids <- peers[r[peers, "kind"] == kind]
  ids[which.min(r[ids, "mean_ns"])]
}
rows <- list()
ratio_row <- function(what, id, ref, target = "", faster = FALSE) {
  value <- function(stat) {
    if (!all(c(id, ref) %in% timed)) return(NA_real_)
    x <- r[id, stat] / r[ref, stat]
    if (faster) 1 / x else x
  }
  skip <- paste(unique(r[c(id, ref), "skip"][nzchar(r[c(id, ref), "skip"])]),
                collapse = "; ")
  rows[[length(rows) + 1L]] <<- data.frame(
    what = what,
    measure = paste(case_label(id), if (faster) "vs" else "/",
                    case_label(ref)),
    target = target, mean = value("mean_ns"), median = value("median_ns"),
    skip = skip, stringsAsFactors = FALSE)
}
cpp_row <- function(what, id, ref, target) {
  rows[[length(rows) + 1L]] <<- data.frame(
    what = what, measure = paste(code(id), "/", code(ref)), target = target,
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
ratio_row("record to stderr vs to stdout", "out_stderr", "out_stdout", "<= 3.5")
ratio_row("record to a file vs to stdout", "out_file", "out_stdout", "<= 3.5")
ratio_row("three arguments vs none", "brisk_written_args", "brisk_hello",
          "<= 2.5")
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
  Row = ratios$what, Measure = ratios$measure, Target = ratios$target,
  `Mean ratio` = fmt_ratio(ratios$mean),
  `Median ratio` = fmt_ratio(ratios$median),
  Result = verdict(ratios$met, ratios$skip), check.names = FALSE)

allocs <- cpp$allocs_per_record[match(
  paste0(c("BM_core/default", "BM_core/full", "BM_core_grown"), "_median"),
  cpp$name
)]
growth <- mem["log_info", "growth_kb"]
other_goals <- data.frame(
  Row = c("C++ core heap allocations per record",
          "resident memory over 1e6 written records"),
  Measure = c("`BM_core/default`, `BM_core/full`, `BM_core_grown`",
              "VmRSS growth after a warm-up, `log_info(\"msg\")`"),
  Target = c("0", "< 1024 kB"),
  Result = c(paste(format(allocs), collapse = ", "),
             sprintf("%+.0f kB", growth)),
  ` ` = ifelse(c(all(allocs == 0), growth < 1024), "met", "**missed**"),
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
brisk_ids <- r$id[r$group %in% c("brisklogr", "routine")]
peer_ids <- r$id[r$group == "peer"]
floor_ids <- r$id[r$group %in% c("floor", "part")]

sample_ids <- intersect(r$id[r$kind == "written"], r_samples$id)
samples_table <- data.frame(
  Case = case_label(sample_ids),
  Output = code(r_samples$output[match(sample_ids, r_samples$id)]),
  stringsAsFactors = FALSE)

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
  md_table(ratio_table),
  md_table(other_goals),
  "## R: time per call", "",
  md_table(r_table(brisk_ids)),
  md_table(r_table(peer_ids, c(filtered = "brisk_filtered",
                               written = "brisk_written"))),
  md_table(r_table(floor_ids)),
  "## R: what each written case printed", "",
  md_table(samples_table),
  "## R: resident memory", "",
  md_table(mem_table),
  "## C++: time per record", "",
  md_table(cpp_table),
  md_table(data.frame(Logger = cpp_samples$logger, Header = cpp_samples$config,
                      Line = code(cpp_samples$line))),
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
png(path("chart.png"), width = 1600, height = 900, res = 120)
op <- par(mfrow = c(1L, 2L), mar = c(4.5, 17, 3, 2), las = 1)
colours <- c(brisklogr = "#1b7837", routine = "#5aae61", peer = "#9970ab",
             floor = "#bababa", part = "#e0e0e0")
shown <- intersect(
  r$id[r$group != "part" |
         r$id %in% c("part_closure", "part_rng", "part_console")],
  timed
)
shown <- shown[order(r[shown, "mean_ns"])]
short <- function(id) {
  label <- r[id, "label"]
  label <- ifelse(r[id, "group"] == "peer",
                  paste0(r[id, "package"], ": ", label), label)
  label <- ifelse(startsWith(id, "out_"),
                  paste0(label, " to ", sub("out_", "", id)), label)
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
               col = colours[r[shown, "group"]], border = NA, cex.names = 0.6,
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

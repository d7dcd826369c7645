# Turns the raw benchmark output into bench/results/results.md and
# bench/results/chart.png, checks the goals, and copies the results into
# bench/README.md between its two "results" markers.
#
# Usage: Rscript bench/report.R RESULTS_DIR README

args <- commandArgs(trailingOnly = TRUE)
if (length(args) != 2L) stop("usage: Rscript bench/report.R RESULTS_DIR README")
dir <- args[[1L]]
readme <- args[[2L]]
path <- function(name) file.path(dir, name)

# --- Inputs ----------------------------------------------------------------

r <- utils::read.csv(path("r-bench.csv"), stringsAsFactors = FALSE)
rownames(r) <- r$id
mem <- utils::read.csv(path("r-memory.csv"), stringsAsFactors = FALSE)
rownames(mem) <- mem$case
versions <- utils::read.csv(path("r-versions.csv"), stringsAsFactors = FALSE)
r_samples <- utils::read.delim(path("r-samples.tsv"), header = FALSE,
                               col.names = c("id", "output"), quote = "",
                               stringsAsFactors = FALSE, na.strings = character())

cpp_lines <- readLines(path("cpp-bench.csv"))
cpp <- utils::read.csv(text = cpp_lines[grep("^name,", cpp_lines):length(cpp_lines)],
                       stringsAsFactors = FALSE)
cpp <- cpp[grepl("_median$", cpp$name), ]
cpp$id <- sub("_median$", "", cpp$name)
rownames(cpp) <- cpp$id
cpp_samples <- utils::read.delim(path("cpp-samples.tsv"), header = FALSE,
                                 col.names = c("logger", "config", "line"),
                                 quote = "", stringsAsFactors = FALSE)

ns <- function(id) r[id, "median_ns"]
cpu <- function(id) cpp[id, "cpu_time"]

# --- Formatting --------------------------------------------------------------

fmt_time <- function(x) {
  ifelse(x < 100, sprintf("%.1f ns", x), ifelse(x < 1e3, sprintf("%.0f ns", x),
         ifelse(x < 1e6, sprintf("%.2f µs", x / 1e3), sprintf("%.2f ms", x / 1e6))))
}
fmt_ratio <- function(x) ifelse(x >= 10, sprintf("%.0fx", x), sprintf("%.2fx", x))
md_table <- function(df) {
  esc <- function(x) gsub("|", "\\|", x, fixed = TRUE)
  head <- paste0("| ", paste(names(df), collapse = " | "), " |")
  rule <- paste0("|", paste(rep(" --- |", ncol(df)), collapse = ""))
  body <- apply(df, 1L, function(row) paste0("| ", paste(esc(row), collapse = " | "), " |"))
  c(head, rule, body)
}
# Inline code; text that holds a backtick needs a double-backtick fence.
code <- function(x) ifelse(grepl("`", x, fixed = TRUE), paste0("`` ", x, " ``"), paste0("`", x, "`"))

# --- Goals -------------------------------------------------------------------

peer_ids <- r$id[r$group == "peer"]
peer_filtered <- peer_ids[r[peer_ids, "kind"] == "filtered"]
peer_written <- peer_ids[r[peer_ids, "kind"] == "written"]
fastest_filtered <- peer_filtered[which.min(ns(peer_filtered))]
fastest_written <- peer_written[which.min(ns(peer_written))]
pkg <- function(id) r[id, "package"]

# The parts of a written record in R.
closure_ns <- ns("part_closure")
call_ns <- ns("part_call")
rng_ns <- ns("part_rng") - ns("part_call")
console_ns <- ns("part_console") - ns("part_call")
routine_floor_ns <- ns("floor_call") + console_ns # a .Call with RNG scope + the console call

goal <- function(name, measure, target, value, met, cause = "") {
  data.frame(goal = name, measure = measure, target = target, value = value,
             met = met, cause = cause, stringsAsFactors = FALSE)
}

g <- list()

x <- ns("brisk_filtered") / ns("floor_call")
g$filtered_floor <- goal(
  "filtered R call vs bare .Call", "`log_debug(\"msg\")` / `` .Call(`_brisklogr_cppstandard`) ``",
  "<= 1.5x", fmt_ratio(x), x <= 1.5,
  sprintf("a filtered call is one R function call (%s for an empty R function here) and one comparison.",
          fmt_time(closure_ns)))

x <- ns(fastest_filtered) / ns("brisk_filtered")
g$filtered_peer <- goal(
  "filtered R call vs fastest peer", sprintf("%s filtered / `log_debug(\"msg\")`", pkg(fastest_filtered)),
  ">= 20x faster", fmt_ratio(x), x >= 20,
  sprintf(paste(
    "%s's filtered call is itself an R function that compares a threshold and returns (%s).",
    "Calling any R function costs %s here (an empty function, `noop(\"msg\")`), and brisklogr's",
    "filtered call (%s) is %.1f such calls: being 20x below %s would need a filtered call of %s,",
    "well under the cost of one R function call. No R-level API can get there; the gap to",
    "the slower peers is %s to %s."),
    pkg(fastest_filtered), fmt_time(ns(fastest_filtered)), fmt_time(closure_ns),
    fmt_time(ns("brisk_filtered")), ns("brisk_filtered") / closure_ns, pkg(fastest_filtered),
    fmt_time(ns(fastest_filtered) / 20),
    fmt_ratio(sort(ns(peer_filtered))[2] / ns("brisk_filtered")),
    fmt_ratio(max(ns(peer_filtered)) / ns("brisk_filtered"))))

x <- ns("brisk_written") / ns("floor_cat")
g$written_cat <- goal(
  "written record vs cat() of the line", "`log_info(\"msg\")` / `cat(line)`",
  "<= 0.5x", fmt_ratio(x), x <= 0.5,
  sprintf(paste(
    "a written record needs a registered routine call and one console call. The routine call",
    "alone, with the RNG scope that Rcpp's generated wrappers enter and leave, costs %s",
    "(`` .Call(`_brisklogr_cppstandard`) ``; a bare `.Call` %s, the RNG scope %s, because",
    "PutRNGstate allocates a new 2.5 kB `.Random.seed` on every call); the console call",
    "(one `Rprintf` of the line, a `write(2)` per line) costs %s. Together %s, more than",
    "0.5 x cat() = %s before brisklogr does anything. Of the %s of `log_info(\"msg\")`, the",
    "routine `_brisklogr_info_` takes %s; the R function around it the other %s."),
    fmt_time(ns("floor_call")), fmt_time(call_ns), fmt_time(rng_ns), fmt_time(console_ns),
    fmt_time(routine_floor_ns), fmt_time(0.5 * ns("floor_cat")), fmt_time(ns("brisk_written")),
    fmt_time(ns("routine_written")), fmt_time(ns("brisk_written") - ns("routine_written"))))

x <- ns(fastest_written) / ns("brisk_written")
g$written_peer <- goal(
  "written record vs fastest peer", sprintf("%s written / `log_info(\"msg\")`", pkg(fastest_written)),
  ">= 10x faster", fmt_ratio(x), x >= 10,
  sprintf(paste(
    "every R logger pays the console call per record; the fastest peer, %s (%s), is",
    "%s above the least a record routed through a registered routine can cost here (%s,",
    "see above), so 10x below it is out of reach. The other peers are %s to %s slower than brisklogr."),
    pkg(fastest_written), fmt_time(ns(fastest_written)),
    fmt_ratio(ns(fastest_written) / routine_floor_ns), fmt_time(routine_floor_ns),
    fmt_ratio(sort(ns(peer_written))[2] / ns("brisk_written")),
    fmt_ratio(max(ns(peer_written)) / ns("brisk_written"))))

x <- ns("brisk_filtered_args") / ns("brisk_filtered")
g$filtered_args <- goal(
  "filtered call with 3 arguments vs without", "`log_debug(\"msg {} {} {}\", n, s, x)` / `log_debug(\"msg\")`",
  "the same (<= 1.1x)", fmt_ratio(x), x <= 1.1,
  sprintf(paste(
    "R makes a promise for every argument when it calls a function (the timed expressions are",
    "not byte-compiled, so even constants get one): %s more for three arguments. brisklogr never",
    "evaluates them: with a third argument that would sleep 1 ms the call costs %s (%s of the",
    "cheap arguments)."),
    fmt_time(ns("brisk_filtered_args") - ns("brisk_filtered")),
    fmt_time(ns("brisk_filtered_slow_arg")),
    fmt_ratio(ns("brisk_filtered_slow_arg") / ns("brisk_filtered_args"))))

x <- ns("brisk_filtered_slow_arg") / ns("brisk_filtered_args")
g$filtered_unevaluated <- goal(
  "filtered call: arguments not evaluated", "third argument sleeps 1 ms / cheap arguments",
  "<= 1.1x", fmt_ratio(x), x <= 1.1, "")

growth <- mem["log_info", "growth_kb"]
g$memory <- goal(
  "resident memory over 1e6 written records", "VmRSS after - before, after a warm-up",
  "< 1024 kB", sprintf("%+.0f kB", growth), growth < 1024,
  sprintf(paste(
    "the growth comes from R's heap: every routine call leaves a 2.5 kB `.Random.seed` copy",
    "behind, and R's collector sizes its heap to that garbage (the bare `.Call` floor moves by",
    "%+.0f kB over the same million calls)."), mem["call", "growth_kb"]))

x <- cpu("BM_core/default") / cpu("BM_floor/default")
core_cause <- function(config) {
  core <- cpu(paste0("BM_core/", config))
  header <- cpu(paste0("BM_part_header/", config))
  sprintf(paste(
    "the floor is one clock read (%s) and one copy (%s in all); the core's %s is the same",
    "clock read, the header patch and append, %s measured alone (`BM_part_header/%s`: split",
    "the time into seconds and fraction, write the sub-second digits%s and the level tag,",
    "copy the template), and %s for the rest: the message and line-end appends to fmt's",
    "buffer (each a call with its own capacity check) and the sink call. The 1.3x target",
    "leaves %s for all of that."),
    fmt_time(cpu("BM_part_clock")), fmt_time(cpu(paste0("BM_floor/", config))), fmt_time(core),
    fmt_time(header), config, if (config == "full") ", the thread id" else "",
    fmt_time(core - cpu("BM_part_clock") - header),
    fmt_time(0.3 * cpu(paste0("BM_floor/", config))))
}
g$core_floor <- goal(
  "C++ core vs floor loop, default header", "`BM_core/default` / `BM_floor/default`",
  "<= 1.3x", fmt_ratio(x), x <= 1.3, core_cause("default"))
x <- cpu("BM_core/full") / cpu("BM_floor/full")
g$core_floor_full <- goal(
  "C++ core vs floor loop, ns + thread id + name", "`BM_core/full` / `BM_floor/full`",
  "<= 1.3x", fmt_ratio(x), x <= 1.3, core_cause("full"))
x <- cpu("BM_core/default") / cpu("BM_spdlog/default")
g$core_spdlog <- goal(
  "C++ core vs spdlog, default header", "`BM_core/default` / `BM_spdlog/default`",
  "<= 1x", fmt_ratio(x), x <= 1, "")
x <- cpu("BM_core/full") / cpu("BM_spdlog/full")
g$core_spdlog_full <- goal(
  "C++ core vs spdlog, ns + thread id + name", "`BM_core/full` / `BM_spdlog/full`",
  "<= 1x", fmt_ratio(x), x <= 1, "")
allocs <- cpp[c("BM_core/default", "BM_core/full", "BM_core_grown"), "allocs_per_record"]
g$core_allocs <- goal(
  "C++ core heap allocations per record", "`BM_core/default`, `BM_core/full`, `BM_core_grown`",
  "0", paste(format(allocs), collapse = ", "), all(allocs == 0), "")

goals <- do.call(rbind, g)
goals$cause[goals$met] <- ""

# --- Tables ------------------------------------------------------------------

r_table <- function(ids, ref = NULL) {
  rows <- r[ids, ]
  out <- data.frame(
    Case = ifelse(nzchar(rows$note), paste0(code(rows$label), " (", rows$note, ")"), code(rows$label)),
    Median = fmt_time(rows$median_ns),
    `Rounds (min - max)` = paste(fmt_time(rows$min_round_ns), "-", fmt_time(rows$max_round_ns)),
    `R heap per call` = ifelse(rows$r_heap_bytes > 0, paste(rows$r_heap_bytes, "B"), "0"),
    check.names = FALSE, stringsAsFactors = FALSE)
  if (!is.null(ref)) {
    out[["peer / brisklogr"]] <- fmt_ratio(rows$median_ns / ns(ref[rows$kind]))
  }
  out
}
ref <- c(filtered = "brisk_filtered", written = "brisk_written")
peer_rows <- r_table(peer_ids, ref)
peer_rows$Case <- paste(r[peer_ids, "package"], peer_rows$Case)

cpp_ids <- c("BM_floor/default", "BM_core/default", "BM_spdlog/default",
             "BM_spdlog_null_sink/default", "BM_floor/full", "BM_core/full",
             "BM_spdlog/full", "BM_core_grown", "BM_part_clock",
             "BM_part_header/default", "BM_part_header/full")
cpp_floor <- ifelse(grepl("/full$", cpp_ids), "BM_floor/full", "BM_floor/default")
cpp_table <- data.frame(
  Benchmark = code(cpp_ids),
  What = cpp[cpp_ids, "label"],
  `CPU time` = sprintf("%.1f ns", cpu(cpp_ids)),
  `Wall time` = sprintf("%.1f ns", cpp[cpp_ids, "real_time"]),
  `vs floor` = ifelse(grepl("^BM_part", cpp_ids), "",
                      fmt_ratio(cpu(cpp_ids) / cpu(cpp_floor))),
  `Allocations per record` = ifelse(is.na(cpp[cpp_ids, "allocs_per_record"]), "",
                                    format(cpp[cpp_ids, "allocs_per_record"], trim = TRUE)),
  check.names = FALSE, stringsAsFactors = FALSE)

# --- Machine -----------------------------------------------------------------

first_match <- function(lines, pattern) {
  hit <- grep(pattern, lines, value = TRUE)
  if (length(hit)) trimws(sub("^[^:=]*[:=]", "", hit[[1L]])) else "unknown"
}
cpu_model <- first_match(readLines("/proc/cpuinfo"), "^model name")
os <- gsub("\"", "", first_match(readLines("/etc/os-release"), "^PRETTY_NAME="))
cxx <- tryCatch(system2("c++", "--version", stdout = TRUE)[[1L]], error = function(e) "unknown")
fmt_version <- tryCatch(system2("pkg-config", c("--modversion", "fmt"), stdout = TRUE),
                        error = function(e) "unknown", warning = function(w) "unknown")
spdlog_version <- tryCatch(system2("pkg-config", c("--modversion", "spdlog"), stdout = TRUE),
                           error = function(e) "unknown", warning = function(w) "unknown")
ver <- function(name) versions$version[versions$name == name]
run_time <- format(file.mtime(path("r-bench.csv")), "%Y-%m-%d %H:%M %Z")
machine <- c(
  sprintf("- Run: %s, `make bench`.", run_time),
  sprintf("- Machine: %s cores (`nproc`), %s, %s.", parallel::detectCores(), cpu_model, os),
  sprintf("- R %s, Rcpp %s, bench %s; %s; fmt %s; spdlog %s.", ver("R"), ver("Rcpp"),
          ver("bench"), cxx, fmt_version, spdlog_version),
  sprintf("- Peers: logger %s, log4r %s, lgr %s, futile.logger %s, logging %s.",
          ver("logger"), ver("log4r"), ver("lgr"), ver("futile.logger"), ver("logging")),
  sprintf("- Load average at the end of the run: %s (the machine may be shared; see the round spreads).",
          paste(strsplit(readLines("/proc/loadavg"), " ")[[1L]][1:3], collapse = ", "))
)

# --- results.md --------------------------------------------------------------

mark <- ifelse(goals$met, "met", "**missed**")
goal_table <- data.frame(Goal = goals$goal, Measure = goals$measure, Target = goals$target,
                         Result = goals$value, ` ` = mark, check.names = FALSE)
misses <- goals[!goals$met & nzchar(goals$cause), ]
why <- if (nrow(misses)) {
  c("Why the missed goals are missed:", "",
    paste0("- ", misses$goal, ": ", misses$cause), "")
} else {
  character()
}

sample_ids <- r$id[r$kind == "written"]
layouts <- data.frame(Case = ifelse(r[sample_ids, "group"] == "peer",
                                    paste(r[sample_ids, "package"], code(r[sample_ids, "label"])),
                                    code(r[sample_ids, "label"])),
                      Output = code(r_samples$output[match(sample_ids, r_samples$id)]),
                      stringsAsFactors = FALSE)

md <- c(
  "# Benchmark results", "",
  machine, "",
  "## Goals", "",
  md_table(goal_table), "",
  why,
  "## R: time per call", "",
  paste("Median time of one call, from `bench::mark` (median of each round's median over",
        sprintf("%d rounds", ncol(utils::read.csv(path("r-rounds.csv"))) - 1L),
        "in random order). Output went to /dev/null through `sink()`. \"R heap per call\" is",
        "what R allocated for one call (profiled by bench)."), "",
  "brisklogr, through the R API and through the bare routines:", "",
  md_table(r_table(r$id[r$group %in% c("brisklogr", "routine")])), "",
  "Peers, each with its default threshold (info), console output and layout:", "",
  md_table(peer_rows), "",
  "Floors, and the parts a logging call is made of:", "",
  md_table(r_table(r$id[r$group %in% c("floor", "part")])), "",
  "What each written case printed:", "",
  md_table(layouts), "",
  "## R: resident memory", "",
  paste("A million calls in a fresh R process, after a warm-up that lasts until resident",
        "memory holds still (ten parts of 100,000 calls in a row within 256 kB, at most 6",
        "million calls); VmRSS from /proc/self/status, no explicit gc()."), "",
  md_table(data.frame(
    Calls = c("`log_info(\"msg\")`", "`` .Call(`_brisklogr_cppstandard`) ``"),
    `Warm-up` = format(mem[c("log_info", "call"), "warm_up"], big.mark = ",", scientific = FALSE),
    `At start` = paste(mem[c("log_info", "call"), "rss_start_kb"], "kB"),
    `After warm-up` = paste(mem[c("log_info", "call"), "rss_before_kb"], "kB"),
    `Largest during` = paste(mem[c("log_info", "call"), "rss_peak_kb"], "kB"),
    `After 1e6 more` = paste(mem[c("log_info", "call"), "rss_after_kb"], "kB"),
    Growth = sprintf("%+d kB", as.integer(mem[c("log_info", "call"), "growth_kb"])),
    check.names = FALSE)), "",
  paste("Both processes end near the same size: R's heap, sized by the collector to the",
        "2.5 kB `.Random.seed` copy that the RNG scope of every routine call leaves behind."), "",
  "## C++: time per record", "",
  paste(sprintf("Google Benchmark, median of %d repetitions of 0.1 s in random order; CPU time is the figure",
                max(cpp$iterations)),
        "compared (wall time also counts the time the machine gave to other work). Every",
        "logger writes to a sink that drops the line. Allocations are counted by replacing",
        "`operator new`, after a warm-up of 1000 records."), "",
  md_table(cpp_table), "",
  "Record lines of the C++ loggers (`\\r\\n` is the line end):", "",
  md_table(data.frame(Logger = cpp_samples$logger, Header = cpp_samples$config,
                      Line = code(cpp_samples$line))), "",
  "![time per call](chart.png)", ""
)
writeLines(md, path("results.md"))

# --- chart.png ---------------------------------------------------------------

png(path("chart.png"), width = 1600, height = 900, res = 120)
op <- par(mfrow = c(1L, 2L), mar = c(4.5, 17, 3, 1), las = 1)
colours <- c(brisklogr = "#1b7837", routine = "#5aae61", peer = "#9970ab",
             floor = "#bababa", part = "#e0e0e0")
shown <- r$id[r$group != "part" | r$id %in% c("part_closure", "part_rng", "part_console")]
shown <- shown[order(r[shown, "median_ns"])]
short <- function(id) {
  label <- r[id, "label"]
  label <- ifelse(r[id, "group"] == "peer", paste0(r[id, "package"], ": ", label), label)
  label <- sub("^\\.Call\\(`_brisklogr_info_`, \\.Call.*", ".Call(info_, .Call(formatter_, ...))", label)
  label <- sub("`_brisklogr_([a-z]+_)`", "\\1", label)
  label <- sub("^\\.Call\\(console, line\\)", "one Rprintf of the line (C)", label)
  label <- sub("^\\.Call\\(rng\\)", "RNG scope alone (C)", label)
  label <- sub("^noop.*", "empty R function", label)
  label
}
# Bars on a log scale start at a fixed base (0.1 us, 1 ns), so that their
# lengths compare; each bar carries its figure.
r_values <- r[shown, "median_ns"] / 1e3
mid <- barplot(r_values, names.arg = short(shown), horiz = TRUE, log = "x",
               xlim = c(0.1, 10^ceiling(log10(max(r_values) * 3))),
               col = colours[r[shown, "group"]], border = NA, cex.names = 0.7, xaxt = "n",
               xlab = "µs per call (log scale)", main = "R: time per call")
axis(1, at = 10^(-1:4), labels = c("0.1", "1", "10", "100", "1000", "10000"))
text(r_values, mid, fmt_time(r_values * 1e3), pos = 4, cex = 0.6, xpd = TRUE)
legend("bottomright", fill = colours, border = NA, cex = 0.7, bty = "n",
       legend = c("brisklogr R API", "brisklogr routine", "peer", "floor", "part"))
cpp_shown <- cpp_ids[order(cpu(cpp_ids))]
cpp_group <- ifelse(grepl("^BM_core", cpp_shown), "brisklogr",
                    ifelse(grepl("^BM_spdlog", cpp_shown), "peer",
                           ifelse(grepl("^BM_floor", cpp_shown), "floor", "part")))
cpp_values <- cpu(cpp_shown)
mid <- barplot(cpp_values, names.arg = sub("^BM_", "", cpp_shown), horiz = TRUE, log = "x",
               xlim = c(1, 10^ceiling(log10(max(cpp_values) * 3))),
               col = colours[cpp_group], border = NA, cex.names = 0.8, xaxt = "n",
               xlab = "ns CPU time per record (log scale)", main = "C++: time per record")
axis(1, at = 10^(0:3), labels = c("1", "10", "100", "1000"))
text(cpp_values, mid, sprintf("%.1f ns", cpp_values), pos = 4, cex = 0.7, xpd = TRUE)
par(op)
invisible(dev.off())

# --- README ------------------------------------------------------------------

start_marker <- "<!-- results: start -->"
end_marker <- "<!-- results: end -->"
text <- readLines(readme)
a <- match(start_marker, text)
b <- match(end_marker, text)
if (!is.na(a) && !is.na(b) && a < b) {
  body <- md[-(1:2)] # without the title and the blank line after it
  body <- sub("^## ", "### ", body)
  body <- sub("\\(chart.png\\)", "(results/chart.png)", body)
  writeLines(c(text[seq_len(a)], "", body, text[b:length(text)]), readme)
}

for (i in seq_len(nrow(goals))) {
  message(sprintf("%-52s %-16s %-10s %s", goals$goal[i], goals$target[i], goals$value[i],
                  if (goals$met[i]) "met" else "MISSED"))
}

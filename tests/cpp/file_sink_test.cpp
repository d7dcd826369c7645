// The file sink: appending and creating, rotation by size, the kept size
// against the file's real one, failures, and the file calls of os.h.
//
// Failures a root user cannot get from permissions come from elsewhere: a
// directory in the way of a rename, /dev/full, and lowered resource limits.

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

#include "brisklog/file_sink.h"
#include "brisklog/os.h"
#include "test_support.h"

namespace {

using brisklog::file_sink;
using brisklog::rotation_period;
using brisklog::write_result;
namespace fs = std::filesystem;

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Appends `text` to `path` through a descriptor of its own.
void append_file(const std::string& path, std::string_view text) {
  std::ofstream(path, std::ios::binary | std::ios::app) << text;
}

// A line of `size` bytes (at least 1) of `c`, ending in "\n".
std::string line(std::size_t size, char c = 'x') {
  return std::string(size - 1, c) + '\n';
}

write_result write(file_sink& sink, std::string_view record) {
  return sink.write(record.data(), record.size());
}

// Writes `record` (at `second`, when given) and expects neither the write
// nor a rotation to fail.
void write_ok(file_sink& sink, std::string_view record,
              std::optional<std::int64_t> second = std::nullopt) {
  SCOPED_TRACE(testing::Message() << "record of " << record.size());
  const write_result r = second
                             ? sink.write(record.data(), record.size(), *second)
                             : write(sink, record);
  EXPECT_EQ(r.error, 0);
  EXPECT_EQ(r.rotate_error, 0);
}

// How many descriptors the process has open.
std::size_t open_descriptors() {
  const auto it = fs::directory_iterator("/proc/self/fd");
  return static_cast<std::size_t>(std::distance(begin(it), end(it)));
}

// Lowers the soft limit of `resource` to `value` until destroyed.
class ScopedLimit {
 public:
  ScopedLimit(int resource, rlim_t value) : resource_(resource) {
    ::getrlimit(resource_, &saved_);
    rlimit lowered = saved_;
    lowered.rlim_cur = value;
    EXPECT_EQ(::setrlimit(resource_, &lowered), 0);
  }
  ~ScopedLimit() { ::setrlimit(resource_, &saved_); }
  ScopedLimit(const ScopedLimit&) = delete;
  ScopedLimit& operator=(const ScopedLimit&) = delete;

 private:
  int resource_;
  rlimit saved_;
};

class FileSink : public brisklog_test::TempDir {};
class FileCalls : public brisklog_test::TempDir {};

TEST_F(FileSink, AppendsToAnExistingFileAndCreatesAMissingOne) {
  append_file(file("old.log"), "first\n");
  file_sink old_file(file("old.log"));
  file_sink new_file(file("new.log"));
  const mode_t saved_umask = ::umask(027);
  const int old_opened = old_file.open();
  const int new_opened = new_file.open();
  ::umask(saved_umask);
  ASSERT_EQ(old_opened, 0);
  ASSERT_EQ(new_opened, 0);
  EXPECT_TRUE(new_file.is_open());
  EXPECT_EQ(new_file.path(), file("new.log"));

  write_ok(old_file, "second\r\n");
  write_ok(new_file, "second\r\n");
  EXPECT_EQ(read_file(file("old.log")), "first\nsecond\r\n");
  EXPECT_EQ(read_file(file("new.log")), "second\r\n");
  struct stat st;
  ASSERT_EQ(::stat(file("new.log").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);  // 0666 less the umask
}

// With max_size 10: the file's size when opened, the record's size, and
// whether the record rotates the file first.
TEST_F(FileSink, RotatesWhenARecordTakesANonEmptyFilePastTheLimit) {
  struct rotation_case {
    std::size_t existing;
    std::size_t record;
    bool rotates;
  };
  const rotation_case cases[] = {
      {6, 4, false},   // exactly at the limit
      {6, 5, true},    // one byte past it
      {10, 1, true},   // already at the limit
      {12, 1, true},   // already past it
      {0, 15, false},  // longer than the limit, into an empty file
      {1, 15, true},   // longer than the limit: whole into the new file
  };
  int n = 0;
  for (const rotation_case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "file " << c.existing << ", record " << c.record);
    const std::string path = file("case" + std::to_string(n++) + ".log");
    const std::string existing = c.existing ? line(c.existing, 'o') : "";
    const std::string record = line(c.record, 'n');
    append_file(path, existing);
    file_sink sink(path, 10);
    ASSERT_EQ(sink.open(), 0);
    write_ok(sink, record);
    if (c.rotates) {
      EXPECT_EQ(read_file(path + ".1"), existing);
      EXPECT_EQ(read_file(path), record);
    } else {
      EXPECT_FALSE(fs::exists(path + ".1"));
      EXPECT_EQ(read_file(path), existing + record);
    }
  }
}

// Records of 3 bytes under a limit of 6 fill a file with every second one.
TEST_F(FileSink, KeepsMaxFilesNumberedFilesNewestFirstAndDropsTheOldest) {
  const std::string path = file("app.log");
  file_sink sink(path, 6, 3);
  ASSERT_EQ(sink.open(), 0);
  const std::size_t descriptors = open_descriptors();
  for (int i = 0; i < 10; ++i) write_ok(sink, "r" + std::to_string(i) + "\n");

  EXPECT_EQ(read_file(path), "r8\nr9\n");
  EXPECT_EQ(read_file(path + ".1"), "r6\nr7\n");
  EXPECT_EQ(read_file(path + ".2"), "r4\nr5\n");
  EXPECT_EQ(read_file(path + ".3"), "r2\nr3\n");
  EXPECT_FALSE(fs::exists(path + ".4"));
  EXPECT_EQ(open_descriptors(), descriptors);  // each old file was closed
}

// Only path.1 up to the first missing number moves: path.3 stays where it
// is, and the rotation asks for no more names, however large max_files.
TEST_F(FileSink, RotationMovesOnlyTheNumberedFilesBeforeTheFirstGap) {
  const std::string path = file("app.log");
  append_file(path + ".1", "one\n");
  append_file(path + ".3", "three\n");
  file_sink sink(path, 6, 1000000000);
  ASSERT_EQ(sink.open(), 0);
  write_ok(sink, "r0\nr1\n");
  write_ok(sink, "r2\n");
  EXPECT_EQ(read_file(path), "r2\n");
  EXPECT_EQ(read_file(path + ".1"), "r0\nr1\n");
  EXPECT_EQ(read_file(path + ".2"), "one\n");
  EXPECT_EQ(read_file(path + ".3"), "three\n");
  EXPECT_FALSE(fs::exists(path + ".4"));
}

// The text of a gzip file, all its members; "<unreadable>" when zlib
// finds it broken.
std::string read_gzip(const std::string& path) {
  const gzFile in = ::gzopen(path.c_str(), "rb");
  if (in == nullptr) return "<missing>";
  std::string text;
  char buffer[4096];
  int got = 0;
  while ((got = ::gzread(in, buffer, sizeof buffer)) > 0)
    text.append(buffer, static_cast<std::size_t>(got));
  const bool ok = got == 0 && ::gzclose(in) == Z_OK;
  return ok ? text : "<unreadable>";
}

// Every file at `path` and rotated from it (numbered, or named by period),
// in no particular order.
std::string read_every_file(const std::string& path) {
  const fs::path p(path);
  const std::string stem = p.stem().string();
  std::string all;
  for (const auto& entry : fs::directory_iterator(p.parent_path())) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(stem, 0) != 0) continue;
    const std::string file = entry.path().string();
    all += name.size() > 3 && name.substr(name.size() - 3) == ".gz"
               ? read_gzip(file)
               : read_file(file);
  }
  return all;
}

// Four processes write `records` records each to one small rotating file:
// two forked with a copy of the parent's open sink (sharing its
// descriptor), two that open their own. Record i of every writer has time
// first_second + i * step. Every record must be kept once, whole, in the
// file or a rotated one.
void expect_every_record_once(const std::string& path,
                              const brisklog::file_options& options,
                              std::int64_t first_second, std::int64_t step) {
  constexpr int writers = 4;
  constexpr int records = 1500;
  file_sink shared(path, options);
  shared.use_utc(true);
  ASSERT_EQ(shared.open(), 0);
  pid_t pids[writers];
  for (int w = 0; w < writers; ++w) {
    pids[w] = ::fork();
    ASSERT_NE(pids[w], -1);
    if (pids[w] == 0) {
      file_sink own(path, options);
      own.use_utc(true);
      file_sink& sink = w < 2 ? shared : own;
      if (w >= 2 && sink.open() != 0) ::_exit(1);
      int status = 0;
      char record[64];
      for (int i = 0; i < records; ++i) {
        const int n = std::snprintf(record, sizeof record,
                                    "writer %d record %05d padding\n", w, i);
        const write_result r = sink.write(record, static_cast<std::size_t>(n),
                                          first_second + i * step);
        if (r.error != 0 || r.rotate_error != 0) status = 1;
      }
      ::_exit(status);
    }
  }
  for (pid_t pid : pids) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::vector<std::vector<int>> seen(writers, std::vector<int>(records, 0));
  std::istringstream in(read_every_file(path));
  int bad = 0;
  for (std::string got; std::getline(in, got);) {
    int w = -1;
    int i = -1;
    char tail[16] = "";
    if (std::sscanf(got.c_str(), "writer %d record %d %15s", &w, &i, tail) !=
            3 ||
        w < 0 || w >= writers || i < 0 || i >= records ||
        std::string(tail) != "padding") {
      if (bad++ < 5) ADD_FAILURE() << "line \"" << got << "\"";
      continue;
    }
    ++seen[w][i];
  }
  EXPECT_EQ(bad, 0);
  int lost = 0;
  int twice = 0;
  for (const auto& writer : seen)
    for (int count : writer) {
      lost += count == 0;
      twice += count > 1;
    }
  EXPECT_EQ(lost, 0);
  EXPECT_EQ(twice, 0);
}

// The second of a UTC calendar time.
std::int64_t utc(int year, int month, int day, int hour, int minute = 0,
                 int second = 0) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  return static_cast<std::int64_t>(::timegm(&tm));
}

// Sets the modification time of `path`.
void set_mtime(const std::string& path, std::int64_t second) {
  const struct timespec times[2] = {{static_cast<time_t>(second), 0},
                                    {static_cast<time_t>(second), 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

brisklog::file_options by_time(rotation_period period, unsigned max_files = 0,
                               std::int64_t max_age = 0) {
  brisklog::file_options o;
  o.period = period;
  o.max_files = max_files;
  o.max_age = max_age;
  return o;
}

TEST_F(FileSink, ProcessesRotatingOneFileBySizeKeepEveryRecordOnce) {
  expect_every_record_once(
      file("app.log"),
      brisklog::file_options{2000, rotation_period::none, 100000}, 0, 0);
}

// Four processes write on the real clock, a record every 2 ms, to a
// compressed file rotated every 20 kB: files are compressed from 5 s on,
// while the others still write. They stop a second after the first
// compressed file is there (or after a minute). Each writer's records,
// numbered from 0, must all be there once and whole.
TEST_F(FileSink, ProcessesRotatingOneCompressedFileKeepEveryRecordOnce) {
  constexpr int writers = 4;
  const std::string path = file("app.log");
  brisklog::file_options options;
  options.max_size = 20000;
  options.max_files = 100000;
  options.compress = true;
  const std::string stop = file("stop");
  pid_t pids[writers];
  for (int w = 0; w < writers; ++w) {
    pids[w] = ::fork();
    ASSERT_NE(pids[w], -1);
    if (pids[w] == 0) {
      file_sink sink(path, options);
      if (sink.open() != 0) ::_exit(1);
      int status = 0;
      char record[64];
      for (int i = 0;; ++i) {
        if (fs::exists(stop)) break;
        const std::int64_t now = ::time(nullptr);
        const int n = std::snprintf(record, sizeof record,
                                    "writer %d record %06d padding\n", w, i);
        const write_result r =
            sink.write(record, static_cast<std::size_t>(n), now);
        if (r.error != 0 || r.rotate_error != 0) status = 1;
        ::usleep(2000);
      }
      ::_exit(status);
    }
  }
  bool compressed = false;
  for (int wait = 0; wait < 6000 && !compressed; ++wait) {
    ::usleep(10000);
    for (const auto& entry : fs::directory_iterator(dir()))
      compressed = compressed || entry.path().extension() == ".gz";
  }
  ::sleep(1);
  append_file(stop, "");
  for (pid_t pid : pids) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_TRUE(compressed);
  std::vector<std::vector<int>> seen(writers);
  std::istringstream in(read_every_file(path));
  int bad = 0;
  for (std::string got; std::getline(in, got);) {
    int w = -1;
    int i = -1;
    char tail[16] = "";
    if (std::sscanf(got.c_str(), "writer %d record %d %15s", &w, &i, tail) !=
            3 ||
        w < 0 || w >= writers || i < 0 || std::string(tail) != "padding") {
      ++bad;
      continue;
    }
    if (seen[w].size() <= static_cast<std::size_t>(i)) seen[w].resize(i + 1);
    ++seen[w][i];
  }
  EXPECT_EQ(bad, 0);
  int lost = 0;
  int twice = 0;
  for (const auto& writer : seen)
    for (int count : writer) {
      lost += count == 0;
      twice += count > 1;
    }
  EXPECT_EQ(lost, 0);
  EXPECT_EQ(twice, 0);
}

// Records a simulated minute apart cross a day's end about every 1440
// records, so each writer crosses one while the others write.
TEST_F(FileSink, ProcessesRotatingOneFileByTimeKeepEveryRecordOnce) {
  for (const rotation_period period :
       {rotation_period::daily, rotation_period::hourly}) {
    SCOPED_TRACE(period == rotation_period::daily ? "daily" : "hourly");
    const std::string path =
        file(period == rotation_period::daily ? "d/app.log" : "h/app.log");
    fs::create_directories(fs::path(path).parent_path());
    expect_every_record_once(path, by_time(period), utc(2026, 12, 17, 23), 60);
  }
}

// Each case: the period, the zone (UTC, or local time under a zone rule),
// a clock offset, the records (second, text) and the files they end in.
TEST_F(FileSink, RotationByTimePutsEachRecordInTheFileOfItsPeriod) {
  brisklog_test::SavedZone saved_zone;
  using records = std::vector<std::pair<std::int64_t, std::string>>;
  using files = std::vector<std::pair<std::string, std::string>>;
  const struct {
    const char* what;
    rotation_period period;
    const char* zone;  // nullptr: UTC
    std::int64_t offset;
    records written;
    files expected;
  } cases[] = {
      {"daily, UTC",
       rotation_period::daily,
       nullptr,
       0,
       {{utc(2026, 12, 17, 23, 59, 59), "a"},
        {utc(2026, 12, 18, 0), "b"},
        {utc(2026, 12, 18, 23), "c"},
        {utc(2026, 12, 20, 0, 0, 1), "d"}},
       {{"app.2026-12-17.log", "a\n"},
        {"app.2026-12-18.log", "b\nc\n"},
        {"app.log", "d\n"}}},
      {"hourly, UTC, an hour without records",
       rotation_period::hourly,
       nullptr,
       0,
       {{utc(2026, 12, 17, 13, 59, 59), "a"},
        {utc(2026, 12, 17, 14), "b"},
        {utc(2026, 12, 17, 14, 59, 59), "c"},
        {utc(2026, 12, 17, 16, 30), "d"}},
       {{"app.2026-12-17T13.log", "a\n"},
        {"app.2026-12-17T14.log", "b\nc\n"},
        {"app.log", "d\n"}}},
      {"daily, local time an hour ahead of UTC",
       rotation_period::daily,
       "CET-1",
       0,
       {{utc(2026, 12, 17, 22, 59, 59), "a"}, {utc(2026, 12, 17, 23), "b"}},
       {{"app.2026-12-17.log", "a\n"}, {"app.log", "b\n"}}},
      {"an earlier record after a later one stays in the file",
       rotation_period::daily,
       nullptr,
       0,
       {{utc(2026, 12, 18, 10), "a"}, {utc(2026, 12, 17, 10), "b"}},
       {{"app.log", "a\nb\n"}}},
      {"the clock moved a day on",
       rotation_period::daily,
       nullptr,
       86400,
       {{utc(2026, 12, 17, 23, 59, 59), "a"}, {utc(2026, 12, 18, 0), "b"}},
       {{"app.2026-12-18.log", "a\n"}, {"app.log", "b\n"}}},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path dir = file("case" + std::to_string(n++));
    fs::create_directory(dir);
    if (c.zone != nullptr) brisklog_test::use_zone(c.zone);
    brisklog::file_options options = by_time(c.period);
    options.clock_offset = c.offset;
    file_sink sink((dir / "app.log").string(), options);
    sink.use_utc(c.zone == nullptr);
    ASSERT_EQ(sink.open(), 0);
    for (const auto& [second, text] : c.written) {
      const std::string record = text + "\n";
      const write_result r = sink.write(record.data(), record.size(), second);
      EXPECT_EQ(r.error, 0);
      EXPECT_EQ(r.rotate_error, 0);
    }
    std::size_t found = 0;
    for (const auto& entry : fs::directory_iterator(dir)) {
      (void)entry;
      ++found;
    }
    EXPECT_EQ(found, c.expected.size());
    for (const auto& [name, text] : c.expected)
      EXPECT_EQ(read_file((dir / name).string()), text) << name;
  }
}

// A file with records from an earlier day belongs to the day it was last
// changed; that day's name is taken, so it gets a number.
TEST_F(FileSink, FileFromAnEarlierPeriodIsRotatedByTheFirstRecordOfALaterOne) {
  const std::string path = file("app.log");
  append_file(path, "old\n");
  set_mtime(path, utc(2026, 12, 16, 12));
  append_file(file("app.2026-12-16.log"), "taken\n");
  file_sink sink(path, by_time(rotation_period::daily));
  sink.use_utc(true);
  ASSERT_EQ(sink.open(), 0);
  const write_result r = sink.write("new\n", 4, utc(2026, 12, 17, 8));
  EXPECT_EQ(r.rotate_error, 0);
  EXPECT_EQ(read_file(file("app.2026-12-16.log")), "taken\n");
  EXPECT_EQ(read_file(file("app.2026-12-16.1.log")), "old\n");
  EXPECT_EQ(read_file(path), "new\n");
}

// Rotated files of days 10 to 15 (the 13th twice, one compressed), each
// last changed at noon of its day, and files of other names. A record of
// the 17th rotates app.log (the 16th's) and applies retention.
TEST_F(FileSink, RetentionByTimeKeepsTheNewestFilesAndThoseYoungEnough) {
  const struct {
    unsigned max_files;
    std::int64_t max_age;
    std::vector<std::string> kept;
  } cases[] = {
      {4, 0, {"16", "15", "14", "13.1.log.gz"}},
      {0, 3 * 86400, {"16", "15", "14"}},
      {5, 2 * 86400, {"16", "15"}},
  };
  const std::vector<std::string> others = {
      "app.notes.log", "other.2026-12-01.log", "app.2026-12-01.txt"};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.max_files << " files, " << c.max_age << " s");
    fs::remove_all(dir());
    fs::create_directory(dir());
    for (int day = 10; day <= 15; ++day) {
      const std::string name =
          file("app.2026-12-" + std::to_string(day) + ".log");
      append_file(name, "x\n");
      set_mtime(name, utc(2026, 12, day, 12));
    }
    append_file(file("app.2026-12-13.1.log.gz"), "x");
    set_mtime(file("app.2026-12-13.1.log.gz"), utc(2026, 12, 13, 13));
    for (const std::string& name : others) append_file(file(name), "x\n");
    const std::string path = file("app.log");
    append_file(path, "16th\n");
    set_mtime(path, utc(2026, 12, 16, 12));
    file_sink sink(path,
                   by_time(rotation_period::daily, c.max_files, c.max_age));
    sink.use_utc(true);
    ASSERT_EQ(sink.open(), 0);
    write_result r = sink.write("17th\n", 5, utc(2026, 12, 17, 8));
    EXPECT_EQ(r.rotate_error, 0);
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(dir()))
      left.push_back(entry.path().filename().string());
    std::vector<std::string> expected = others;
    expected.push_back("app.log");
    for (const std::string& k : c.kept)
      expected.push_back(k.size() == 2 ? "app.2026-12-" + k + ".log"
                                       : "app.2026-12-" + k);
    std::sort(left.begin(), left.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(left, expected);
  }
}

// Rotation by size removes numbered files older than max_age.
TEST_F(FileSink, RetentionBySizeRemovesNumberedFilesOlderThanMaxAge) {
  const std::string path = file("app.log");
  const std::int64_t now = utc(2026, 12, 17, 12);
  for (int n = 1; n <= 3; ++n) {
    append_file(path + "." + std::to_string(n), "x\n");
    set_mtime(path + "." + std::to_string(n), now - n * 86400);
  }
  brisklog::file_options options;
  options.max_size = 6;
  options.max_files = 10;
  options.max_age = 2 * 86400 + 60;
  file_sink sink(path, options);
  ASSERT_EQ(sink.open(), 0);
  ASSERT_EQ(sink.write("r0\nr1\n", 6, now).rotate_error, 0);
  ASSERT_EQ(sink.write("r2\n", 3, now).rotate_error, 0);
  // path.1 (new), path.2 and path.3 (a day and two old) stay; the file of
  // three days, now path.4, goes.
  EXPECT_EQ(read_file(path + ".1"), "r0\nr1\n");
  EXPECT_TRUE(fs::exists(path + ".3"));
  EXPECT_FALSE(fs::exists(path + ".4"));
}

// Whether `gzip -t` accepts the file; true where there is no gzip.
bool gzip_accepts(const std::string& path) {
  if (std::system("gzip --version > /dev/null 2>&1") != 0) return true;
  return std::system(("gzip -t '" + path + "'").c_str()) == 0;
}

brisklog::file_options compressed(brisklog::file_options o) {
  o.compress = true;
  return o;
}

// A file from yesterday, rotated by today's first record, has not been
// written for a day: it is compressed after that record.
TEST_F(FileSink, RotatedFileUntouchedForFiveSecondsIsCompressed) {
  const std::string path = file("app.log");
  const std::int64_t now = ::time(nullptr);
  append_file(path, "old 1\nold 2\n");
  set_mtime(path, now - 86400);
  file_sink sink(path, compressed(by_time(rotation_period::daily)));
  sink.use_utc(true);
  ASSERT_EQ(sink.open(), 0);
  write_ok(sink, "new\n", now);
  const std::string rotated = sink.period_name(now - 86400);
  EXPECT_FALSE(fs::exists(rotated));
  EXPECT_FALSE(fs::exists(rotated + ".gz.tmp"));
  EXPECT_EQ(read_gzip(rotated + ".gz"), "old 1\nold 2\n");
  EXPECT_TRUE(gzip_accepts(rotated + ".gz"));
  EXPECT_EQ(read_file(path), "new\n");
}

// A file rotated just now may still get records of other processes: it
// is compressed by the first record 5 seconds later, with what reached it
// meanwhile. The compressed file then moves with the numbered ones.
TEST_F(FileSink, JustRotatedFileIsCompressedOnceSettledWithLateRecords) {
  const std::string path = file("app.log");
  const std::int64_t now = ::time(nullptr);
  brisklog::file_options options;
  options.max_size = 10;
  file_sink sink(path, compressed(options));
  ASSERT_EQ(sink.open(), 0);
  write_ok(sink, line(8, 'a'), now);
  write_ok(sink, line(5, 'b'), now);  // rotates
  append_file(path + ".1", "late\n");
  write_ok(sink, "c\n", now + 4);
  EXPECT_FALSE(fs::exists(path + ".1.gz"));
  write_ok(sink, "d\n", now + 6);
  EXPECT_FALSE(fs::exists(path + ".1"));
  EXPECT_EQ(read_gzip(path + ".1.gz"), line(8, 'a') + "late\n");
  EXPECT_TRUE(gzip_accepts(path + ".1.gz"));
  write_ok(sink, line(8, 'e'), now + 6);  // rotates again
  EXPECT_EQ(read_gzip(path + ".2.gz"), line(8, 'a') + "late\n");
  // Its records were written at the real time, 6 s before this one's.
  EXPECT_EQ(read_gzip(path + ".1.gz"), line(5, 'b') + "c\nd\n");
  EXPECT_TRUE(fs::exists(path + ".lock"));
}

// Each case: what another program does to the file after record "a", and
// what the path and the moved file hold afterwards. Record "b" comes in
// the same second (not looked at yet), "c" a second later.
TEST_F(FileSink, ExternalMoveIsNoticedWithinASecondOfRecords) {
  const struct {
    const char* what;
    bool checks;
    std::string at_path;
    std::string moved;  // what the moved file holds, when it was moved
  } cases[] = {
      {"rename", true, "c\n", "a\nb\n"},
      {"remove", true, "c\n", ""},
      {"truncate", true, "b\nc\n", ""},
      {"rename", false, "", "a\nb\nc\n"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.what << (c.checks ? "" : ", no checks"));
    const std::string path = file("app" + std::to_string(n++) + ".log");
    brisklog::file_options options;
    options.reopen_checks = c.checks;
    file_sink sink(path, options);
    ASSERT_EQ(sink.open(), 0);
    const std::int64_t second = utc(2026, 12, 17, 12);
    EXPECT_EQ(sink.write("a\n", 2, second).error, 0);
    const std::string what = c.what;
    if (what == "rename") fs::rename(path, path + ".moved");
    if (what == "remove") fs::remove(path);
    if (what == "truncate") fs::resize_file(path, 0);
    EXPECT_EQ(sink.write("b\n", 2, second).error, 0);
    const write_result r = sink.write("c\n", 2, second + 1);
    EXPECT_EQ(r.error, 0);
    EXPECT_EQ(r.rotate_error, 0);
    EXPECT_EQ(fs::exists(path) ? read_file(path) : "", c.at_path);
    if (what == "rename") {
      EXPECT_EQ(read_file(path + ".moved"), c.moved);
    }
  }
}

// A path whose folder is gone cannot be opened again: reported once, and
// records go on through the open descriptor until it can be.
TEST_F(FileSink, ReopenThatFailsIsReportedOnce) {
  const std::string sub = file("sub");
  fs::create_directory(sub);
  const std::string path = sub + "/app.log";
  file_sink sink(path);
  ASSERT_EQ(sink.open(), 0);
  const std::int64_t second = utc(2026, 12, 17, 12);
  EXPECT_EQ(sink.write("a\n", 2, second).error, 0);
  fs::remove_all(sub);
  const write_result failed = sink.write("b\n", 2, second + 1);
  EXPECT_EQ(failed.error, 0);
  EXPECT_EQ(failed.rotate_error, ENOENT);
  EXPECT_EQ(sink.write("c\n", 2, second + 2).rotate_error, 0);
  fs::create_directory(sub);
  EXPECT_EQ(sink.write("d\n", 2, second + 3).rotate_error, 0);
  EXPECT_EQ(read_file(path), "d\n");
}

// copytruncate empties the file under the sink: the kept size (8) says the
// next record crosses the limit, the real size (0) says it does not. The
// record goes at the file's new start.
TEST_F(FileSink, FileEmptiedByAnotherProcessIsNotRotated) {
  const std::string path = file("app.log");
  file_sink sink(path, 10);
  ASSERT_EQ(sink.open(), 0);
  write_ok(sink, line(8));
  ASSERT_EQ(::truncate(path.c_str(), 0), 0);
  write_ok(sink, "abcd\n");
  EXPECT_EQ(read_file(path), "abcd\n");
  EXPECT_FALSE(fs::exists(path + ".1"));
}

// The kept size is 0, so a record over the limit looks as if it went into
// an empty file; another writer's line makes the file non-empty.
TEST_F(FileSink, FileGrownByAnotherWriterIsRotatedAtItsRealSize) {
  const std::string path = file("app.log");
  file_sink sink(path, 10);
  ASSERT_EQ(sink.open(), 0);
  append_file(path, "other\n");
  const std::string record = line(12);
  write_ok(sink, record);
  EXPECT_EQ(read_file(path + ".1"), "other\n");
  EXPECT_EQ(read_file(path), record);
}

// A forked child's sink writes through the descriptor it inherited.
TEST_F(FileSink, ForkedWritersToOneDescriptorLeaveWholeLines) {
  constexpr int children = 2;
  constexpr int records = 200;
  constexpr std::size_t size = 8192;
  file_sink sink(file("app.log"));
  ASSERT_EQ(sink.open(), 0);
  const std::string lines[children] = {line(size, 'a'), line(size, 'b')};
  pid_t pids[children];
  for (int c = 0; c < children; ++c) {
    pids[c] = ::fork();
    ASSERT_NE(pids[c], -1);
    if (pids[c] == 0) {
      int status = 0;
      for (int i = 0; i < records; ++i)
        if (write(sink, lines[c]).error != 0) status = 1;
      ::_exit(status);
    }
  }
  for (pid_t pid : pids) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }

  std::istringstream in(read_file(file("app.log")));
  int count[children] = {};
  for (std::string got; std::getline(in, got);) {
    const std::string whole = got + '\n';
    if (whole == lines[0]) {
      ++count[0];
    } else if (whole == lines[1]) {
      ++count[1];
    } else {
      ADD_FAILURE() << "a line of " << got.size() << " bytes is cut or mixed";
      break;
    }
  }
  EXPECT_EQ(count[0], records);
  EXPECT_EQ(count[1], records);
}

TEST_F(FileSink, OpenFailsWithTheErrno) {
  const struct {
    std::string path;
    int error;
  } cases[] = {
      {dir(), EISDIR},
      {file("missing/app.log"), ENOENT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    file_sink sink(c.path);
    EXPECT_EQ(sink.open(), c.error);
    EXPECT_FALSE(sink.is_open());
  }
}

TEST_F(FileSink, WriteWithoutAnOpenFileGivesEbadf) {
  file_sink sink(file("app.log"));
  EXPECT_EQ(write(sink, "a\n").error, EBADF);
  ASSERT_EQ(sink.open(), 0);
  file_sink moved(std::move(sink));
  EXPECT_FALSE(sink.is_open());
  EXPECT_EQ(write(sink, "b\n").error, EBADF);
  write_ok(moved, "c\n");
  moved.close();
  EXPECT_FALSE(moved.is_open());
  EXPECT_EQ(write(moved, "d\n").error, EBADF);
  EXPECT_EQ(read_file(file("app.log")), "c\n");
}

// Move assignment closes the descriptor it replaces; destruction the last.
// Opening an open sink again follows a file that was moved away.
TEST_F(FileSink, EveryDescriptorReplacedOrLeftIsClosed) {
  const std::size_t descriptors = open_descriptors();
  {
    file_sink a(file("a.log"));
    file_sink b(file("b.log"));
    ASSERT_EQ(a.open(), 0);
    ASSERT_EQ(b.open(), 0);
    a = std::move(b);
    EXPECT_EQ(open_descriptors(), descriptors + 1);

    write_ok(a, "before\n");
    fs::rename(file("b.log"), file("b.log.old"));
    ASSERT_EQ(a.open(), 0);
    write_ok(a, "after\n");
    EXPECT_EQ(read_file(file("b.log.old")), "before\n");
    EXPECT_EQ(read_file(file("b.log")), "after\n");
    EXPECT_EQ(open_descriptors(), descriptors + 1);
  }
  EXPECT_EQ(open_descriptors(), descriptors);
}

TEST_F(FileSink, FullDeviceGivesEnospcAndTheSinkStaysOpen) {
  file_sink sink("/dev/full");
  ASSERT_EQ(sink.open(), 0);
  for (int i = 0; i < 2; ++i) {
    const write_result r = write(sink, "a\n");
    EXPECT_EQ(r.error, ENOSPC);
    EXPECT_EQ(r.rotate_error, 0);
  }
  EXPECT_TRUE(sink.is_open());
}

// A non-empty directory at path.1 refuses the rename even to root. Once it is
// gone a rotation would succeed, so a file path.1 means one was tried again.
TEST_F(FileSink, FailedRenameIsReportedOnceAndWritingStaysInTheFile) {
  const std::string path = file("app.log");
  fs::create_directory(path + ".1");
  append_file(path + ".1/keep", "x");
  file_sink sink(path, 10, 1);
  ASSERT_EQ(sink.open(), 0);
  write_ok(sink, line(8, 'a'));

  const write_result failed = write(sink, line(5, 'b'));
  EXPECT_EQ(failed.error, 0);
  EXPECT_EQ(failed.rotate_error, EISDIR);

  fs::remove_all(path + ".1");
  write_ok(sink, line(5, 'c'));
  EXPECT_FALSE(fs::exists(path + ".1"));
  EXPECT_EQ(read_file(path), line(8, 'a') + line(5, 'b') + line(5, 'c'));
}

// With no descriptor to spare, the renames succeed and the new file cannot
// be opened: writing goes on through the old descriptor, now path.1.
TEST_F(FileSink, NewFileThatCannotBeOpenedLeavesWritingInTheRenamedOne) {
  const std::string path = file("app.log");
  file_sink sink(path, 10);
  ASSERT_EQ(sink.open(), 0);
  write_ok(sink, line(8, 'a'));
  write_result failed;
  {
    ScopedLimit no_descriptors(RLIMIT_NOFILE, 0);
    failed = write(sink, line(5, 'b'));
  }
  EXPECT_EQ(failed.error, 0);
  EXPECT_EQ(failed.rotate_error, EMFILE);

  write_ok(sink, line(5, 'c'));
  EXPECT_FALSE(fs::exists(path));
  EXPECT_FALSE(fs::exists(path + ".2"));
  EXPECT_EQ(read_file(path + ".1"), line(8, 'a') + line(5, 'b') + line(5, 'c'));
}

TEST_F(FileCalls, OpenAppendGivesACloseOnExecDescriptor) {
  int error = 0;
  const brisklog::detail::file_handle fd =
      brisklog::detail::open_append(file("app.log").c_str(), error);
  ASSERT_NE(fd, brisklog::detail::no_file) << error;
  EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
  brisklog::detail::close_file(fd);
}

// Past a file size limit of 10 bytes the first write of 16 takes 10 and the
// next fails.
TEST_F(FileCalls, WriteAllGoesOnAfterAShortWriteToTheFailure) {
  int error = 0;
  const brisklog::detail::file_handle fd =
      brisklog::detail::open_append(file("app.log").c_str(), error);
  ASSERT_NE(fd, brisklog::detail::no_file) << error;
  const std::string record = line(16);
  int result = 0;
  {
    const auto saved = ::signal(SIGXFSZ, SIG_IGN);
    ScopedLimit ten_bytes(RLIMIT_FSIZE, 10);
    result = brisklog::detail::write_all(fd, record.data(), record.size());
    ::signal(SIGXFSZ, saved);
  }
  brisklog::detail::close_file(fd);
  EXPECT_EQ(result, EFBIG);
  EXPECT_EQ(read_file(file("app.log")), record.substr(0, 10));
}

// A file left without a final line feed (a record torn by a full disk, or
// another writer's) gets one before the next record; a whole file does not.
TEST_F(FileSink, TornRecordInTheFileIsEndedBeforeTheNextRecord) {
  append_file(file("torn.log"), "{\"a\":");
  append_file(file("whole.log"), "done\n");
  for (const char* name : {"torn.log", "whole.log"}) {
    file_sink sink(file(name));
    ASSERT_EQ(sink.open(), 0);
    write_ok(sink, "next\n");
  }
  EXPECT_EQ(read_file(file("torn.log")), "{\"a\":\nnext\n");
  EXPECT_EQ(read_file(file("whole.log")), "done\nnext\n");
}

// A sink opening a file while another process appends records larger than
// a page: the file's size grows page by page within each of its writes, so
// a size read meanwhile can end inside a record. No such record is taken
// for a torn one, which would leave an empty line before the next record.
TEST_F(FileSink, RecordInFlightInAnotherProcessIsNotTakenForATornOne) {
  const std::string path = file("app.log");
  const std::string stop = file("stop");
  const std::string big = line(3 * 4096 + 100, 'b');
  const pid_t pid = ::fork();
  ASSERT_NE(pid, -1);
  if (pid == 0) {
    file_sink sink(path);
    if (sink.open() != 0) ::_exit(1);
    while (!fs::exists(stop))
      if (write(sink, big).error != 0) ::_exit(1);
    ::_exit(0);
  }
  while (!fs::exists(path) || fs::file_size(path) == 0) ::usleep(100);
  for (int i = 0; i < 500; ++i) {
    file_sink sink(path);
    ASSERT_EQ(sink.open(), 0);
    write_ok(sink, "small\n");
  }
  append_file(stop, "");
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::istringstream in(read_file(path));
  int small = 0;
  int bad = 0;
  for (std::string got; std::getline(in, got);) {
    if (got == "small") {
      ++small;
    } else if (got + '\n' != big && bad++ < 5) {
      ADD_FAILURE() << "line of " << got.size() << " bytes";
    }
  }
  EXPECT_EQ(small, 500);
  EXPECT_EQ(bad, 0);
}

TEST_F(FileSink, WriteThatFailsPartWayLeavesTheNextRecordOnALineOfItsOwn) {
  const std::string path = file("app.log");
  file_sink sink(path);
  ASSERT_EQ(sink.open(), 0);
  const std::string record = line(16);
  {
    const auto saved = ::signal(SIGXFSZ, SIG_IGN);
    ScopedLimit ten_bytes(RLIMIT_FSIZE, 10);
    EXPECT_EQ(write(sink, record).error, EFBIG);
    ::signal(SIGXFSZ, saved);
  }
  write_ok(sink, "next\n");
  EXPECT_EQ(read_file(path), record.substr(0, 10) + "\nnext\n");
}

// A signal whose handler was installed without SA_RESTART makes a blocked
// write() fail with EINTR; write_all() asks again and every byte arrives in
// order. The pipe's reader is slow, so the writer blocks again and again
// while signals keep coming.
TEST(PipeWrites, WriteAllRetriesAWriteThatASignalInterrupts) {
  static std::atomic<int> handled{0};
  struct sigaction action = {};
  struct sigaction saved = {};
  action.sa_handler = [](int) { handled.fetch_add(1); };
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART
  ASSERT_EQ(::sigaction(SIGUSR1, &action, &saved), 0);

  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  std::string data(4 << 20, '\0');
  for (std::size_t i = 0; i < data.size(); ++i)
    data[i] = static_cast<char>('a' + i % 26);
  std::string got;
  std::thread reader([&] {
    char buffer[8192];
    for (;;) {
      const ssize_t n = ::read(ends[0], buffer, sizeof buffer);
      if (n <= 0) break;
      got.append(buffer, static_cast<std::size_t>(n));
      std::this_thread::sleep_for(std::chrono::microseconds(20));
    }
  });
  std::atomic<bool> done{false};
  const pthread_t writer = ::pthread_self();
  std::thread signaller([&] {
    while (!done.load()) {
      ::pthread_kill(writer, SIGUSR1);
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
  });
  const int result =
      brisklog::detail::write_all(ends[1], data.data(), data.size());
  done.store(true);
  signaller.join();
  ::close(ends[1]);
  reader.join();
  ::close(ends[0]);
  ::sigaction(SIGUSR1, &saved, nullptr);
  EXPECT_EQ(result, 0);
  EXPECT_GT(handled.load(), 0);
  EXPECT_TRUE(got == data);
}

// A pipe whose reader is gone: EPIPE, and no SIGPIPE reaches the process
// (R's handler of it would jump out of the write).
TEST(PipeWrites, WriteToAPipeWithoutReaderIsEpipeWithoutTheSignal) {
  static std::atomic<int> signalled{0};
  struct sigaction action = {};
  struct sigaction saved = {};
  action.sa_handler = [](int) { signalled.fetch_add(1); };
  sigemptyset(&action.sa_mask);
  ASSERT_EQ(::sigaction(SIGPIPE, &action, &saved), 0);
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  ::close(ends[0]);
  const int result =
      brisklog::detail::write_all_no_sigpipe(ends[1], "lost\n", 5);
  ::close(ends[1]);
  sigset_t pending;
  sigemptyset(&pending);
  ::sigpending(&pending);
  ::sigaction(SIGPIPE, &saved, nullptr);
  EXPECT_EQ(result, EPIPE);
  EXPECT_EQ(signalled.load(), 0);
  EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
}

TEST(ErrorText, IsTheSystemsTextForTheErrno) {
  EXPECT_EQ(brisklog::detail::error_text(ENOSPC), "No space left on device");
  EXPECT_EQ(brisklog::detail::error_text(ENOENT), "No such file or directory");
  EXPECT_NE(brisklog::detail::error_text(99999), "");
}

}  // namespace

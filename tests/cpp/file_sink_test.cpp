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

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "brisklog/file_sink.h"
#include "brisklog/os.h"
#include "test_support.h"

namespace {

using brisklog::file_sink;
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

// Writes `record` and expects neither the write nor a rotation to fail.
void write_ok(file_sink& sink, std::string_view record) {
  SCOPED_TRACE(testing::Message() << "record of " << record.size());
  const write_result r = write(sink, record);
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

// Four processes rotate one small file: two forked with a copy of the
// parent's open sink (sharing its descriptor), two that open their own.
// Every record is kept once, whole, in the file or a rotated one.
TEST_F(FileSink, ProcessesRotatingOneFileKeepEveryRecordOnce) {
  constexpr int writers = 4;
  constexpr int records = 1500;
  const std::string path = file("app.log");
  file_sink shared(path, 2000, 100000);
  ASSERT_EQ(shared.open(), 0);
  pid_t pids[writers];
  for (int w = 0; w < writers; ++w) {
    pids[w] = ::fork();
    ASSERT_NE(pids[w], -1);
    if (pids[w] == 0) {
      file_sink own(path, 2000, 100000);
      file_sink& sink = w < 2 ? shared : own;
      if (w >= 2 && sink.open() != 0) ::_exit(1);
      int status = 0;
      char record[64];
      for (int i = 0; i < records; ++i) {
        const int n = std::snprintf(record, sizeof record,
                                    "writer %d record %05d padding\n", w, i);
        const write_result r = sink.write(record, static_cast<std::size_t>(n));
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
  std::string all = read_file(path);
  for (int n = 1; fs::exists(path + "." + std::to_string(n)); ++n)
    all += read_file(path + "." + std::to_string(n));
  std::vector<std::vector<int>> seen(writers, std::vector<int>(records, 0));
  std::istringstream in(all);
  int bad = 0;
  for (std::string got; std::getline(in, got);) {
    int w = -1;
    int i = -1;
    char tail[16] = "";
    if (std::sscanf(got.c_str(), "writer %d record %d %15s", &w, &i, tail) !=
            3 ||
        w < 0 || w >= writers || i < 0 || i >= records ||
        std::string(tail) != "padding") {
      ++bad;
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

// What several C++ test files share: formatting one header, seeding the
// thread-id cache, setting the time zone for one test, the helpers of the
// logger tests, and a temporary directory.

#ifndef BRISKLOG_TEST_SUPPORT_H_
#define BRISKLOG_TEST_SUPPORT_H_

#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "brisklog/formatter.h"
#include "brisklog/level.h"
#include "brisklog/logger.h"
#include "brisklog/os.h"

namespace brisklog_test {

// Formats one header at `t` into a fresh record buffer.
inline std::string header(brisklog::formatter& f, brisklog::log_time t,
                          brisklog::level lvl = brisklog::level::warn) {
  fmt::memory_buffer buffer;
  f.format_header(t, lvl, buffer);
  return fmt::to_string(buffer);
}

// Sets the calling thread's id cache as if the system id were `os_id`.
inline void seed_thread_id(std::uint32_t os_id) {
  brisklog::detail::cached = brisklog::detail::thread_id_for_log(os_id);
  brisklog::detail::cached_set = true;
}

// Keeps the calling thread's id cache and puts it back when destroyed.
class SavedThreadId {
 public:
  SavedThreadId()
      : cached_(brisklog::detail::cached), set_(brisklog::detail::cached_set) {}
  ~SavedThreadId() {
    brisklog::detail::cached = cached_;
    brisklog::detail::cached_set = set_;
  }
  SavedThreadId(const SavedThreadId&) = delete;
  SavedThreadId& operator=(const SavedThreadId&) = delete;

 private:
  std::uint32_t cached_;
  bool set_;
};

// Keeps TZ and puts it back (and re-reads it) when destroyed.
class SavedZone {
 public:
  SavedZone() {
    if (const char* tz = std::getenv("TZ")) saved_ = tz;
  }
  ~SavedZone() {
    if (saved_)
      ::setenv("TZ", saved_->c_str(), 1);
    else
      ::unsetenv("TZ");
    ::tzset();
  }
  SavedZone(const SavedZone&) = delete;
  SavedZone& operator=(const SavedZone&) = delete;

 private:
  std::optional<std::string> saved_;
};

// Switches the C library to the POSIX zone rule `tz`.
inline void use_zone(const char* tz) {
  ::setenv("TZ", tz, 1);
  ::tzset();
}

// A test whose thread id is seeded with system id 1234567 (shown as 234567)
// and whose TZ changes are undone afterwards.
class SeededThreadId : public ::testing::Test {
 protected:
  SeededThreadId() { seed_thread_id(1234567); }
  static void seed(std::uint32_t os_id) { seed_thread_id(os_id); }

 private:
  SavedThreadId saved_id_;
};

class LocalZone : public SeededThreadId {
 private:
  SavedZone saved_zone_;
};

// A sink that counts calls and allocates nothing.
struct counting_sink {
  std::size_t writes = 0;
  std::size_t flushes = 0;
  std::size_t last_size = 0;
  void write(const char*, std::size_t size) {
    ++writes;
    last_size = size;
  }
  void flush() { ++flushes; }
};

// The what() text of the brisklog::log_error that `f` raises; "" if none.
template <typename F>
std::string log_error_text(F&& f) {
  try {
    f();
  } catch (const brisklog::log_error& e) {
    return e.what();
  }
  return "";
}

// After a failed record of a logger named `name` with log_level debug,
// flush_level error and the options utc, no date, thread id, microseconds:
// everything but the buffer and the formatter's digits is as it was.
template <typename Logger>
void expect_unchanged(const Logger& lg, std::string_view name) {
  using brisklog::level;
  EXPECT_EQ(lg.name(), name);
  EXPECT_EQ(lg.log_level, level::debug);
  EXPECT_EQ(lg.flush_level, level::error);
  const brisklog::formatter& f = lg.header_formatter();
  EXPECT_TRUE(f.utc);
  EXPECT_FALSE(f.show_date);
  EXPECT_TRUE(f.show_thread_id);
  EXPECT_EQ(f.precision, brisklog::time_precision::us);
  // "[hh:mm:ss.uuuuuu] [tttttt] [app] [LVL] "
  EXPECT_EQ(f.header_template.size(), 39u);
}

// A test with a fresh directory of its own, removed with everything in it
// afterwards.
class TempDir : public ::testing::Test {
 protected:
  TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string name =
        std::string(base && *base ? base : "/tmp") + "/brisklog-test-XXXXXX";
    if (::mkdtemp(name.data()) == nullptr)
      throw std::system_error(errno, std::generic_category(), "mkdtemp");
    dir_ = std::move(name);
  }
  ~TempDir() override {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  const std::string& dir() const { return dir_; }
  // The path of `name` in the directory.
  std::string file(std::string_view name) const {
    return dir_ + '/' + std::string(name);
  }

 private:
  std::string dir_;
};

}  // namespace brisklog_test

#endif  // BRISKLOG_TEST_SUPPORT_H_

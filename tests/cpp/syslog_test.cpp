// Syslog: RFC 5424 frames (header, structured data and its escapes, MSG and
// its byte order mark, the size limit), addresses, and the sink over the
// three transports against receivers made here: a temporary Unix datagram
// socket, and UDP and TCP sockets on loopback.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "brisklog/json.h"
#include "brisklog/syslog_frame.h"
#include "brisklog/syslog_sink.h"
#include "test_support.h"

namespace {

using brisklog::field_pair;
using brisklog::level;
using brisklog::log_time;
using brisklog::syslog_sink;
namespace syslog = brisklog::syslog;
namespace fs = std::filesystem;

// 2026-12-18T02:37:16.123456789Z
const log_time when{std::chrono::nanoseconds(1797561436123456789LL)};
constexpr std::string_view stamp = "2026-12-18T02:37:16.123456Z";

std::string frame(level lvl, int facility, std::vector<field_pair> pairs,
                  std::string_view msg) {
  syslog::framer f(facility, "R", "host");
  fmt::memory_buffer out;
  f.append(out, lvl, when, 42, pairs, msg);
  return fmt::to_string(out);
}

std::string head(int pri) {
  return fmt::format("<{}>1 {} host R 42 - ", pri, stamp);
}

TEST(SyslogFrame, SeveritiesAndFacilitiesMakeThePri) {
  struct row {
    level lvl;
    int facility;
    int pri;
  };
  const row rows[] = {
      {level::trace, 1, 15},
      {level::debug, 1, 15},
      {level::info, 1, 14},
      {level::warn, 1, 12},
      {level::error, 1, 11},
      {level::critical, 1, 10},
      {level::info, 0, 6},
      {level::error, 16, 131},
      {level::critical, 23, 186},
      // A facility out of range is user's.
      {level::info, 24, 14},
  };
  for (const row& r : rows)
    EXPECT_EQ(frame(r.lvl, r.facility, {}, "m"), head(r.pri) + "- m")
        << static_cast<int>(r.lvl) << " " << r.facility;
}

TEST(SyslogFrame, PairsAreStructuredDataWithEscapes) {
  const std::string sd = "[brisklogr@32473 ";
  const std::string long_key(40, 'k');
  struct row {
    std::vector<field_pair> pairs;
    std::string expected;
  };
  const std::vector<row> rows = {
      {{}, "-"},
      {{{"a", "1"}, {"b", "x y"}}, sd + "a=\"1\" b=\"x y\"]"},
      {{{"q", "say \"hi\" \\ ]x["}}, sd + "q=\"say \\\"hi\\\" \\\\ \\]x[\"]"},
      // Names: characters an SD-NAME cannot hold become '_', one per
      // character; at most 32 bytes; an empty key is left out.
      {{{"a b=c]d\"e", "v"}}, sd + "a_b_c_d_e=\"v\"]"},
      {{{"gr\xC3\xB6\xC3\x9F"
         "e",
         "v"}},
       sd + "gr__e=\"v\"]"},
      {{{long_key, "v"}}, sd + std::string(32, 'k') + "=\"v\"]"},
      {{{"", "v"}, {"k", "w"}}, sd + "k=\"w\"]"},
      {{{"", "v"}}, "-"},
      // Values: UTF-8 as it is, other bytes as U+FFFD, controls kept.
      {{{"k", "caf\xC3\xA9 \xFF\n"}}, sd + "k=\"caf\xC3\xA9 \xEF\xBF\xBD\n\"]"},
      {{{"k", ""}}, sd + "k=\"\"]"},
  };
  for (const row& r : rows)
    EXPECT_EQ(frame(level::info, 1, r.pairs, "m"),
              head(14) + r.expected + " m");
}

TEST(SyslogFrame, MsgHasAByteOrderMarkOnlyForUnicodeText) {
  const std::string bom = "\xEF\xBB\xBF";
  struct row {
    std::string msg;
    std::string tail;
  };
  const std::vector<row> rows = {
      {"plain", " plain"},
      {"caf\xC3\xA9", " " + bom + "caf\xC3\xA9"},
      {"bad \xFF byte", " bad \xFF byte"},
      {"two\nlines", " two\nlines"},
      {"", ""},
  };
  for (const row& r : rows)
    EXPECT_EQ(frame(level::info, 1, {}, r.msg), head(14) + "-" + r.tail);
}

TEST(SyslogFrame, HeaderFieldsAreMadeValid) {
  syslog::framer f(1, "my app\xC3\xA9", "");
  EXPECT_EQ(f.app_name(), "my_app_");
  EXPECT_EQ(f.hostname(), "-");
  EXPECT_EQ(syslog::framer(1, std::string(60, 'a'), "h").app_name(),
            std::string(48, 'a'));
  EXPECT_EQ(syslog::framer(1, "", "h").app_name(), "-");
}

// Whether `frame` ends its structured data where expected: "-" or a
// closing bracket after the header, before " " and the MSG (or the end).
bool whole_structured_data(const std::string& f) {
  const std::size_t at = head(14).size();
  if (f.compare(at, 1, "-") == 0) return f.size() == at + 1 || f[at + 1] == ' ';
  std::size_t i = at + 1;
  bool quoted = false;
  for (; i < f.size(); ++i) {
    if (quoted && f[i] == '\\') {
      ++i;
    } else if (f[i] == '"') {
      quoted = !quoted;
    } else if (!quoted && f[i] == ']') {
      break;
    }
  }
  return i < f.size() && (i + 1 == f.size() || f[i + 1] == ' ');
}

TEST(SyslogFrame, LongRecordsAreCutToTheLimitAndStayValid) {
  const std::string big(10000, 'x');
  const std::string near_limit(8100, 'v');
  std::string accents;
  for (int i = 0; i < 5000; ++i) accents += "\xC3\xA9";
  struct row {
    std::vector<field_pair> pairs;
    std::string msg;
  };
  const std::vector<row> rows = {
      {{}, big},
      {{}, accents},
      {{{"a", "1"}, {"big", big}, {"c", "3"}}, "m"},
      {{{"big", big}}, accents},
      {{{"a", near_limit}}, accents},
  };
  for (const row& r : rows) {
    const std::string f = frame(level::info, 1, r.pairs, r.msg);
    EXPECT_LE(f.size(), syslog::max_frame_size);
    EXPECT_TRUE(brisklog::detail::valid_utf8(f));
    EXPECT_TRUE(whole_structured_data(f)) << f.substr(0, 120);
  }
  // A MSG alone fills the frame; pairs that fit are kept up to the first
  // that does not.
  EXPECT_EQ(frame(level::info, 1, {}, big).size(), syslog::max_frame_size);
  const std::string kept =
      frame(level::info, 1, {{"a", "1"}, {"big", big}, {"c", "3"}}, "m");
  EXPECT_EQ(kept, head(14) + "[brisklogr@32473 a=\"1\"] m");
}

TEST(SyslogAddress, Forms) {
  using syslog::transport;
  struct row {
    std::string_view text;
    bool ok;
    transport kind;
    std::string_view where;  // path or host
    unsigned port;
  };
  const row rows[] = {
      {"/dev/log", true, transport::unix_datagram, "/dev/log", 0},
      {"udp://127.0.0.1:514", true, transport::udp, "127.0.0.1", 514},
      {"tcp://logs.example.org:601", true, transport::tcp, "logs.example.org",
       601},
      {"udp://[::1]:65535", true, transport::udp, "::1", 65535},
      {"", false, {}, "", 0},
      {"udp://127.0.0.1", false, {}, "", 0},
      {"udp://:514", false, {}, "", 0},
      {"tcp://host:0", false, {}, "", 0},
      {"tcp://host:65536", false, {}, "", 0},
      {"tcp://host:6o1", false, {}, "", 0},
      {"udp://::1:514", false, {}, "", 0},
  };
  for (const row& r : rows) {
    const auto a = syslog::parse_address(r.text);
    ASSERT_EQ(a.has_value(), r.ok) << r.text;
    if (!a) continue;
    EXPECT_EQ(a->kind, r.kind) << r.text;
    EXPECT_EQ(a->kind == transport::unix_datagram ? a->path : a->host, r.where);
    EXPECT_EQ(a->port, r.port) << r.text;
  }
}

// ---- The sink against receivers --------------------------------------------

// A socket of the test's, closed when destroyed.
struct socket_fd {
  int fd = -1;
  explicit socket_fd(int f) : fd(f) {}
  ~socket_fd() { reset(); }
  socket_fd(const socket_fd&) = delete;
  socket_fd& operator=(const socket_fd&) = delete;
  void reset() {
    if (fd != -1) ::close(fd);
    fd = -1;
  }
};

int bind_unix(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
  EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  return fd;
}

// A loopback socket of `type` bound to a free port; the port in `port`.
int bind_loopback(int type, unsigned& port) {
  const int fd = ::socket(AF_INET, type, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  socklen_t size = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size);
  port = ntohs(a.sin_port);
  if (type == SOCK_STREAM) ::listen(fd, 4);
  return fd;
}

// One datagram, or a read from a stream, waiting at most 5 s.
std::string receive(int fd) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, 5000) != 1) return "<nothing>";
  char buffer[70000];
  const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
  return n < 0 ? "<error>" : std::string(buffer, static_cast<std::size_t>(n));
}

int accept_one(int listener) {
  pollfd p{listener, POLLIN, 0};
  if (::poll(&p, 1, 5000) != 1) return -1;
  return ::accept(listener, nullptr, nullptr);
}

syslog_sink make_sink(std::string_view address) {
  return syslog_sink(*syslog::parse_address(address), 1, "R");
}

int send_record(syslog_sink& sink, std::string_view msg) {
  const field_pair pairs[] = {{"k", "v"}};
  return sink.write(level::warn, when, pairs, msg);
}

// What the sink sends for `msg` (its own host name and the process's id).
std::string expected_frame(const syslog_sink& sink, std::string_view msg) {
  return fmt::format("<12>1 {} {} R {} - [brisklogr@32473 k=\"v\"] {}", stamp,
                     sink.framer().hostname(), ::getpid(), msg);
}

class SyslogSink : public brisklog_test::TempDir {
 protected:
  std::string socket_path() const { return file("log"); }
};

TEST_F(SyslogSink, UnixDatagramSendsFramesAndReconnectsToANewDaemon) {
  socket_fd daemon(bind_unix(socket_path()));
  syslog_sink sink = make_sink(socket_path());
  ASSERT_EQ(sink.open(), 0);
  ASSERT_EQ(send_record(sink, "one"), 0);
  EXPECT_EQ(receive(daemon.fd), expected_frame(sink, "one"));

  // A restarted daemon makes a new socket at the path.
  daemon.reset();
  fs::remove(socket_path());
  socket_fd again(bind_unix(socket_path()));
  ASSERT_EQ(send_record(sink, "two"), 0);
  EXPECT_EQ(receive(again.fd), expected_frame(sink, "two"));

  // A daemon gone for good fails the send.
  again.reset();
  fs::remove(socket_path());
  const int error = send_record(sink, "three");
  EXPECT_TRUE(error == ENOENT || error == ECONNREFUSED) << error;
}

TEST_F(SyslogSink, AForkedChildSendsItsOwnProcessId) {
  socket_fd daemon(bind_unix(socket_path()));
  syslog_sink sink = make_sink(socket_path());
  ASSERT_EQ(sink.open(), 0);
  ASSERT_EQ(send_record(sink, "parent"), 0);
  EXPECT_EQ(receive(daemon.fd), expected_frame(sink, "parent"));
  const pid_t child = ::fork();
  ASSERT_NE(child, -1);
  if (child == 0) _exit(send_record(sink, "child") == 0 ? 0 : 1);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const std::string got = receive(daemon.fd);
  EXPECT_NE(got.find(fmt::format(" R {} - ", child)), std::string::npos) << got;
}

TEST_F(SyslogSink, AFullSocketFailsTheSendInsteadOfBlocking) {
  socket_fd daemon(bind_unix(socket_path()));
  syslog_sink sink = make_sink(socket_path());
  ASSERT_EQ(sink.open(), 0);
  // Nothing reads: the queue fills, and a send then fails with EAGAIN.
  int error = 0;
  for (int i = 0; i < 100000 && error == 0; ++i)
    error = send_record(sink, std::string(1000, 'x'));
  EXPECT_EQ(error, EAGAIN);
  // Once the daemon reads, sending goes on.
  while (receive(daemon.fd).size() > 20) {
    pollfd p{daemon.fd, POLLIN, 0};
    if (::poll(&p, 1, 0) != 1) break;
  }
  EXPECT_EQ(send_record(sink, "after"), 0);
}

TEST_F(SyslogSink, OpenFailures) {
  syslog_sink missing = make_sink(socket_path());
  EXPECT_EQ(missing.open(), ENOENT);
  syslog_sink too_long = make_sink("/" + std::string(200, 'x'));
  EXPECT_EQ(too_long.open(), ENAMETOOLONG);
  unsigned port = 0;
  { socket_fd closed(bind_loopback(SOCK_STREAM, port)); }
  syslog_sink refused = make_sink(fmt::format("tcp://127.0.0.1:{}", port));
  EXPECT_EQ(refused.open(), ECONNREFUSED);
  syslog_sink never_opened = make_sink(socket_path());
  EXPECT_EQ(send_record(never_opened, "x"), EBADF);
}

TEST_F(SyslogSink, UdpSendsDatagramsAndReportsARefusedPort) {
  unsigned port = 0;
  socket_fd daemon(bind_loopback(SOCK_DGRAM, port));
  syslog_sink sink = make_sink(fmt::format("udp://127.0.0.1:{}", port));
  ASSERT_EQ(sink.open(), 0);
  ASSERT_EQ(send_record(sink, "one"), 0);
  EXPECT_EQ(receive(daemon.fd), expected_frame(sink, "one"));
  // Once the port refuses, a later send says so.
  daemon.reset();
  int error = 0;
  for (int i = 0; i < 50 && error == 0; ++i) {
    error = send_record(sink, "lost");
    if (error == 0) ::usleep(10000);
  }
  EXPECT_EQ(error, ECONNREFUSED);
}

TEST_F(SyslogSink, TcpFramesByLengthAndReconnectsOnce) {
  unsigned port = 0;
  socket_fd listener(bind_loopback(SOCK_STREAM, port));
  syslog_sink sink = make_sink(fmt::format("tcp://127.0.0.1:{}", port));
  ASSERT_EQ(sink.open(), 0);
  socket_fd daemon(accept_one(listener.fd));
  ASSERT_EQ(send_record(sink, "one"), 0);
  const std::string one = expected_frame(sink, "one");
  EXPECT_EQ(receive(daemon.fd), fmt::format("{} {}", one.size(), one));

  // The daemon closes the connection: the next record connects again.
  daemon.reset();
  ASSERT_EQ(send_record(sink, "two"), 0);
  socket_fd next(accept_one(listener.fd));
  const std::string two = expected_frame(sink, "two");
  EXPECT_EQ(receive(next.fd), fmt::format("{} {}", two.size(), two));

  // A daemon gone for good fails the send (without SIGPIPE, which would
  // end this test program).
  next.reset();
  listener.reset();
  int error = 0;
  for (int i = 0; i < 3 && error == 0; ++i) error = send_record(sink, "x");
  EXPECT_EQ(error, ECONNREFUSED);
}

}  // namespace

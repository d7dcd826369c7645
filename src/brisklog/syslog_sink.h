// A sink that sends records to a syslog daemon as RFC 5424 messages (see
// syslog_frame.h for the frame): over a Unix datagram socket, UDP, or TCP
// with octet-counting framing (RFC 6587: "<length> <frame>").
//
// The caller never waits long, whatever the daemon does:
//   - sockets are non-blocking, and no send raises SIGPIPE;
//   - a socket that is full (a daemon that reads slower than records come)
//     is waited for at most send_wait for each record, then the send fails
//     with EAGAIN; the kernel's default queue of a Unix datagram socket
//     holds only 10 messages, so a burst of records to a daemon that is
//     alive would fail without that short wait;
//   - a TCP connection is made with a timeout of connect_wait.
//
// Reconnection, at most once per record: a TCP connection that the daemon
// closed (seen before the send, or as the send fails) and a Unix socket
// whose daemon went away (a restarted daemon makes a new socket at the
// path) are connected again and the frame sent once more. UDP has nothing
// to reconnect: a daemon that is down shows as ECONNREFUSED on the send
// after the one whose datagram it refused, and that datagram is lost.
// Likewise the kernel takes one TCP frame after the daemon went away before
// the connection shows it.
//
// Host names are resolved once, when the sink is opened; reconnecting uses
// the address found then.
//
// Limits: a sink is not thread-safe (the logger's lock serialises its
// calls). Not available on Windows, where open() fails with ENOSYS.

#ifndef BRISKLOG_SYSLOG_SINK_H_
#define BRISKLOG_SYSLOG_SINK_H_

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "process.h"
#include "syslog_frame.h"

#ifndef _WIN32
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>
#endif

namespace brisklog {

class syslog_sink {
 public:
  // How long a record waits at most for a full socket, and a TCP connection
  // for the daemon's answer.
  static constexpr std::chrono::milliseconds send_wait{100};
  static constexpr std::chrono::milliseconds connect_wait{1000};

  syslog_sink(syslog::address where, int facility, std::string_view app_name)
      : where_(std::move(where)),
        framer_(facility, app_name, this_hostname()) {}

  ~syslog_sink() { close(); }

  syslog_sink(const syslog_sink&) = delete;
  syslog_sink& operator=(const syslog_sink&) = delete;
  // A moved-from sink is closed. The frame buffer is not moved: it holds
  // nothing between records.
  syslog_sink(syslog_sink&& other) noexcept
      : where_(std::move(other.where_)),
        framer_(std::move(other.framer_)),
        fd_(std::exchange(other.fd_, -1)),
        peer_(other.peer_),
        peer_size_(other.peer_size_) {}

  syslog_sink& operator=(syslog_sink&& other) noexcept {
    if (this != &other) {
      close();
      where_ = std::move(other.where_);
      framer_ = std::move(other.framer_);
      fd_ = std::exchange(other.fd_, -1);
      peer_ = other.peer_;
      peer_size_ = other.peer_size_;
    }
    return *this;
  }

  const syslog::address& address() const noexcept { return where_; }
  const syslog::framer& framer() const noexcept { return framer_; }
  bool is_open() const noexcept { return fd_ != -1; }

  // Resolves the address and connects. An open sink connects afresh. 0 or
  // the errno (a name that cannot be resolved: EHOSTUNREACH).
  int open() noexcept {
#ifdef _WIN32
    return ENOSYS;
#else
    close();
    const int error = resolve();
    return error != 0 ? error : connect_socket();
#endif
  }

  void close() noexcept {
#ifndef _WIN32
    if (fd_ != -1) ::close(std::exchange(fd_, -1));
#endif
  }

  // Sends the frame of one record with `msg` as its MSG. 0 or the errno of
  // the send that failed (EBADF when the sink was never opened).
  int write(level lvl, log_time time, std::span<const field_pair> pairs,
            std::string_view msg) noexcept {
#ifdef _WIN32
    (void)lvl, (void)time, (void)pairs, (void)msg;
    return ENOSYS;
#else
    frame_.clear();
    try {
      framer_.append(frame_, lvl, time, detail::process_id(), pairs, msg);
    } catch (...) {
      return ENOMEM;
    }
    return send(frame_.data(), frame_.size());
#endif
  }

  // Sends one frame as it is (TCP adds its length). 0 or the errno.
  int send(const char* frame, std::size_t size) noexcept {
#ifdef _WIN32
    (void)frame, (void)size;
    return ENOSYS;
#else
    if (peer_size_ == 0) return EBADF;
    const auto deadline = std::chrono::steady_clock::now() + send_wait;
    bool reconnected = false;
    if (where_.kind == syslog::transport::tcp && fd_ != -1 && peer_closed())
      close();
    if (fd_ == -1) {
      reconnected = true;
      const int error = connect_socket();
      if (error != 0) return error;
    }
    for (;;) {
      const int error = where_.kind == syslog::transport::tcp
                            ? send_stream(frame, size, deadline)
                            : send_datagram(frame, size, deadline);
      if (error == 0 || reconnected || !reconnects_after(error)) return error;
      reconnected = true;
      const int again = connect_socket();
      if (again != 0) return again;
    }
#endif
  }

 private:
#ifndef _WIN32
  static std::string this_hostname() {
    char name[256] = "";
    if (::gethostname(name, sizeof name - 1) != 0) return {};
    return name;
  }

  // Whether `error` of a send means the daemon went away, which a new
  // connection may mend.
  bool reconnects_after(int error) const noexcept {
    switch (where_.kind) {
      case syslog::transport::tcp:
        return error == EPIPE || error == ECONNRESET || error == ENOTCONN;
      case syslog::transport::unix_datagram:
        return error == ECONNREFUSED || error == ENOTCONN ||
               error == ECONNRESET || error == ENOENT;
      default:
        return false;
    }
  }

  int resolve() noexcept {
    peer_size_ = 0;
    if (where_.kind == syslog::transport::unix_datagram) {
      sockaddr_un un{};
      un.sun_family = AF_UNIX;
      if (where_.path.size() >= sizeof un.sun_path) return ENAMETOOLONG;
      std::memcpy(un.sun_path, where_.path.data(), where_.path.size());
      std::memcpy(&peer_, &un, sizeof un);
      peer_size_ = sizeof un;
      return 0;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype =
        where_.kind == syslog::transport::tcp ? SOCK_STREAM : SOCK_DGRAM;
    hints.ai_flags = AI_NUMERICSERV;
    char port[8];
    std::snprintf(port, sizeof port, "%u", static_cast<unsigned>(where_.port));
    addrinfo* found = nullptr;
    const int status = ::getaddrinfo(where_.host.c_str(), port, &hints, &found);
    if (status != 0 || found == nullptr) {
      const int error = status == EAI_SYSTEM ? errno : EHOSTUNREACH;
      if (found != nullptr) ::freeaddrinfo(found);
      return error;
    }
    if (found->ai_addrlen <= sizeof peer_) {
      std::memcpy(&peer_, found->ai_addr, found->ai_addrlen);
      peer_size_ = found->ai_addrlen;
    }
    ::freeaddrinfo(found);
    return peer_size_ == 0 ? EAFNOSUPPORT : 0;
  }

  // A new non-blocking socket connected to the resolved address; 0 or the
  // errno, with no socket left.
  int connect_socket() noexcept {
    close();
    if (peer_size_ == 0) return EBADF;
    const int type =
        where_.kind == syslog::transport::tcp ? SOCK_STREAM : SOCK_DGRAM;
    const int fd = ::socket(peer_.ss_family, type, 0);
    if (fd == -1) return errno;
    const int flags = ::fcntl(fd, F_GETFL);
    ::fcntl(fd, F_SETFL, (flags == -1 ? 0 : flags) | O_NONBLOCK);
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
#ifdef SO_NOSIGPIPE
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on);
#endif
    int error = 0;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&peer_), peer_size_) !=
        0) {
      error = errno;
      if (error == EINPROGRESS || error == EINTR) error = finish_connect(fd);
    }
    if (error != 0) {
      ::close(fd);
      return error;
    }
    fd_ = fd;
    return 0;
  }

  // Waits for a TCP connection under way; 0 or the errno (ETIMEDOUT).
  static int finish_connect(int fd) noexcept {
    const auto deadline = std::chrono::steady_clock::now() + connect_wait;
    const int ready = wait_writable(fd, deadline);
    if (ready != 0) return ready == EAGAIN ? ETIMEDOUT : ready;
    int error = 0;
    socklen_t size = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0)
      return errno;
    return error;
  }

  // Waits until `fd` takes more bytes, at most until `deadline`: 0, EAGAIN
  // when the time is up, or the errno of poll().
  static int wait_writable(
      int fd, std::chrono::steady_clock::time_point deadline) noexcept {
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return EAGAIN;
      pollfd p{fd, POLLOUT, 0};
      const int n = ::poll(&p, 1, static_cast<int>(left.count()));
      if (n > 0) return 0;
      if (n == 0) return EAGAIN;
      if (errno != EINTR) return errno;
    }
  }

  // Whether the daemon closed the TCP connection: a syslog daemon sends
  // nothing, so a readable socket is one at its end (or in error).
  bool peer_closed() const noexcept {
    char c;
    const ssize_t n = ::recv(fd_, &c, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n == 0) return true;
    if (n > 0) return false;
    return errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR;
  }

  static constexpr int send_flags = MSG_DONTWAIT
#ifdef MSG_NOSIGNAL
                                    | MSG_NOSIGNAL
#endif
      ;

  int send_datagram(const char* frame, std::size_t size,
                    std::chrono::steady_clock::time_point deadline) noexcept {
    for (;;) {
      if (::send(fd_, frame, size, send_flags) >= 0) return 0;
      const int error = errno;
      if (error == EINTR) continue;
      if (error != EAGAIN && error != EWOULDBLOCK && error != ENOBUFS)
        return error;
      const int waited = wait_writable(fd_, deadline);
      if (waited != 0) return waited;
    }
  }

  // "<length> <frame>" whole, or the errno; a frame left in part closes the
  // connection, whose stream would be torn.
  int send_stream(const char* frame, std::size_t size,
                  std::chrono::steady_clock::time_point deadline) noexcept {
    char prefix[24];
    const int n = std::snprintf(prefix, sizeof prefix, "%zu ", size);
    iovec parts[2] = {{prefix, static_cast<std::size_t>(n)},
                      {const_cast<char*>(frame), size}};
    const std::size_t total = static_cast<std::size_t>(n) + size;
    std::size_t sent = 0;
    while (sent < total) {
      // The parts not yet sent.
      iovec left[2];
      int count = 0;
      std::size_t skip = sent;
      for (const iovec& part : parts) {
        if (skip >= part.iov_len) {
          skip -= part.iov_len;
          continue;
        }
        left[count++] = {static_cast<char*>(part.iov_base) + skip,
                         part.iov_len - skip};
        skip = 0;
      }
      msghdr message{};
      message.msg_iov = left;
      message.msg_iovlen = static_cast<decltype(message.msg_iovlen)>(count);
      const ssize_t done = ::sendmsg(fd_, &message, send_flags);
      if (done >= 0) {
        sent += static_cast<std::size_t>(done);
        continue;
      }
      int error = errno;
      if (error == EINTR) continue;
      if (error == EAGAIN || error == EWOULDBLOCK || error == ENOBUFS)
        error = wait_writable(fd_, deadline);
      if (error != 0) {
        if (sent > 0) close();
        return error;
      }
    }
    return 0;
  }
#endif

  syslog::address where_;
  syslog::framer framer_;
  int fd_ = -1;
#ifndef _WIN32
  sockaddr_storage peer_{};
  socklen_t peer_size_ = 0;
#else
  int peer_ = 0;
  int peer_size_ = 0;
  static std::string this_hostname() { return {}; }
#endif
  fmt::memory_buffer frame_;
};

}  // namespace brisklog

#endif  // BRISKLOG_SYSLOG_SINK_H_

// RFC 5424 syslog messages: the frame of one record, and the addresses a
// syslog sink sends to.
//
//   <14>1 2026-12-18T02:37:16.123456Z host R 4242 - [brisklogr@32473 k="v"] msg
//
// PRI is the facility times 8 plus the severity of the record's level:
//
//   trace, debug -> debug (7)     info -> info (6)     warn -> warning (4)
//   error -> err (3)              critical -> crit (2)
//
// TIMESTAMP is the record's time in UTC with microseconds (the most digits
// RFC 5424 allows), HOSTNAME the machine's name, APP-NAME the sink's, PROCID
// the process id at the time of the record (forked children show their
// own), MSGID "-".
//
// The record's pairs are the parameters of one SD-ELEMENT, brisklogr@32473
// (32473 being the private enterprise number set aside for examples). A
// parameter's name is the pair's key made a valid SD-NAME: each character
// that an SD-NAME cannot hold (anything but printable US-ASCII, and '=',
// ' ', ']', '"') becomes '_', and the name is cut to 32 bytes; a pair with
// an empty key is left out. A value is written with '"', '\' and ']'
// escaped by a backslash, and bytes that are not valid UTF-8 as U+FFFD, so
// that it is the UTF-8 string the RFC asks for. A record without pairs has
// "-".
//
// MSG is what the caller gives (the text or the JSON of the record without
// its line end). It starts with the UTF-8 byte order mark when it holds
// UTF-8 text beyond ASCII, as RFC 5424 asks of a MSG in Unicode; ASCII text,
// and bytes that are not valid UTF-8, go without one (the RFC's MSG-ANY).
//
// A frame is at most max_frame_size bytes: parameters that would take it
// past that are left out, from the first that does not fit, and MSG is cut
// at a character boundary to what is left. Every frame is valid whatever
// the record holds.

#ifndef BRISKLOG_SYSLOG_FRAME_H_
#define BRISKLOG_SYSLOG_FRAME_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "formatter.h"
#include "json.h"
#include "level.h"
#include "record.h"

namespace brisklog {

namespace syslog {

// The most bytes of one frame (without TCP's length prefix): what syslog
// daemons take by default (rsyslog's maxMessageSize), and a datagram that
// every local and UDP transport carries.
inline constexpr std::size_t max_frame_size = 8192;

// The SD-ID of the record's pairs.
inline constexpr std::string_view sd_id = "brisklogr@32473";

// The longest SD-NAME, APP-NAME and HOSTNAME.
inline constexpr std::size_t max_name_size = 32;
inline constexpr std::size_t max_app_name_size = 48;
inline constexpr std::size_t max_hostname_size = 255;

// Facility codes run from kern (0) to local7 (23).
inline constexpr int max_facility = 23;

// The severity (0 to 7) of a record level; crit (2) above critical.
constexpr int severity(level lvl) noexcept {
  return level_table[lvl <= level::critical
                         ? static_cast<std::size_t>(lvl)
                         : static_cast<std::size_t>(level::critical)]
      .syslog_severity;
}

// How a sink reaches the daemon.
enum class transport : unsigned char { unix_datagram, udp, tcp };

// Where a sink sends: a Unix datagram socket's path, or a host and a port.
struct address {
  transport kind = transport::unix_datagram;
  std::string path;  // Unix datagram
  std::string host;  // UDP and TCP: a name or a literal address
  std::uint16_t port = 0;
};

// Reads "udp://host:port", "tcp://host:port" (an IPv6 host in brackets,
// "[::1]") or a socket's path (anything else that is not empty). Nothing
// when the form is not one of those.
inline std::optional<address> parse_address(std::string_view text) {
  address a;
  transport kind = transport::unix_datagram;
  if (text.starts_with("udp://")) {
    kind = transport::udp;
  } else if (text.starts_with("tcp://")) {
    kind = transport::tcp;
  } else {
    if (text.empty()) return std::nullopt;
    a.path = std::string(text);
    return a;
  }
  a.kind = kind;
  std::string_view rest = text.substr(6);
  const std::size_t colon = rest.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view host = rest.substr(0, colon);
  const std::string_view port = rest.substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  } else if (host.find_first_of("[]:") != std::string_view::npos) {
    return std::nullopt;
  }
  if (host.empty() || port.empty() || port.size() > 5) return std::nullopt;
  unsigned value = 0;
  for (const char c : port) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value == 0 || value > 65535) return std::nullopt;
  a.host = std::string(host);
  a.port = static_cast<std::uint16_t>(value);
  return a;
}

namespace detail {

constexpr bool printable_ascii(unsigned char c) noexcept {
  return c >= 33 && c <= 126;
}

// The size of the character at `p` (before `end`): a well-formed UTF-8
// sequence's, else 1.
inline std::size_t char_size(const unsigned char* p,
                             const unsigned char* end) noexcept {
  if (*p < 0x80) return 1;
  const brisklog::detail::utf8_sequence s =
      brisklog::detail::utf8_sequence_at(p, end);
  return s.valid ? s.size : 1;
}

// `text` as a header field (APP-NAME, HOSTNAME): each character but
// printable US-ASCII made '_', cut to `max` bytes; "-" when empty.
inline std::string header_field(std::string_view text, std::size_t max) {
  std::string out;
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p != end && out.size() < max) {
    out.push_back(printable_ascii(*p) ? static_cast<char>(*p) : '_');
    p += char_size(p, end);
  }
  if (out.empty()) out = "-";
  return out;
}

// Appends `key` as an SD-NAME (see the top of this file). Returns whether
// it wrote anything.
template <typename Buffer>
bool append_sd_name(Buffer& out, std::string_view key) {
  const auto* p = reinterpret_cast<const unsigned char*>(key.data());
  const auto* end = p + key.size();
  std::size_t n = 0;
  for (; p != end && n < max_name_size; ++n) {
    const unsigned char c = *p;
    const bool ok = printable_ascii(c) && c != '=' && c != ']' && c != '"';
    out.push_back(ok ? static_cast<char>(c) : '_');
    p += char_size(p, end);
  }
  return n > 0;
}

// Appends `value` as a PARAM-VALUE's characters, without the quotes.
template <typename Buffer>
void append_sd_value(Buffer& out, std::string_view value) {
  const auto* p = reinterpret_cast<const unsigned char*>(value.data());
  const auto* end = p + value.size();
  while (p != end) {
    const unsigned char c = *p;
    if (c == '"' || c == '\\' || c == ']') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
      ++p;
    } else if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      ++p;
    } else {
      const brisklog::detail::utf8_sequence s =
          brisklog::detail::utf8_sequence_at(p, end);
      if (s.valid) {
        out.append(reinterpret_cast<const char*>(p),
                   reinterpret_cast<const char*>(p + s.size));
      } else {
        brisklog::detail::append_text(out, brisklog::detail::utf8_replacement);
      }
      p += s.size;
    }
  }
}

// Appends at most `room` bytes of `text`, cut before a character that
// would not fit whole.
template <typename Buffer>
void append_cut(Buffer& out, std::string_view text, std::size_t room) {
  std::size_t size = text.size();
  if (size > room) {
    size = room;
    // Back to the first byte of the character that was cut.
    while (size > 0 && (static_cast<unsigned char>(text[size]) & 0xC0) == 0x80)
      --size;
  }
  out.append(text.data(), text.data() + size);
}

inline bool ascii(std::string_view text) noexcept {
  for (const char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

}  // namespace detail

inline constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";

// Builds the frames of one sink: its facility, APP-NAME and HOSTNAME are
// fixed, the rest comes with each record.
class framer {
 public:
  // `facility` 0 to 23 (others are taken as user, 1); `app_name` and
  // `hostname` are made valid header fields (see detail::header_field).
  framer(int facility, std::string_view app_name, std::string_view hostname)
      : facility_(facility >= 0 && facility <= max_facility ? facility : 1),
        app_name_(detail::header_field(app_name, max_app_name_size)),
        hostname_(detail::header_field(hostname, max_hostname_size)) {}

  int facility() const noexcept { return facility_; }
  const std::string& app_name() const noexcept { return app_name_; }
  const std::string& hostname() const noexcept { return hostname_; }

  // Appends the frame of a record at `lvl` and `time` from process `pid`,
  // with `pairs` and `msg`, to `out` (which should be empty: the size limit
  // counts from its start).
  template <typename Buffer>
  void append(Buffer& out, level lvl, log_time time, long pid,
              std::span<const field_pair> pairs, std::string_view msg) {
    using brisklog::detail::append_text;
    const std::size_t start = out.size();
    out.push_back('<');
    brisklog::detail::append_decimal(
        out, static_cast<std::uint32_t>(facility_ * 8 + severity(lvl)));
    append_text(out, ">1 ");
    clock_.append(out, time);
    out.push_back(' ');
    append_text(out, hostname_);
    out.push_back(' ');
    append_text(out, app_name_);
    out.push_back(' ');
    brisklog::detail::append_decimal(out, static_cast<std::uint32_t>(pid));
    append_text(out, " - ");
    append_structured_data(out, start, pairs);
    if (msg.empty()) return;
    const std::size_t used = out.size() - start;
    // A space and at least one byte of the message, else none of it.
    if (used + 2 > max_frame_size) return;
    out.push_back(' ');
    std::size_t room = max_frame_size - used - 1;
    if (!detail::ascii(msg) && brisklog::detail::valid_utf8(msg)) {
      if (room <= byte_order_mark.size()) {
        out.resize(out.size() - 1);
        return;
      }
      append_text(out, byte_order_mark);
      room -= byte_order_mark.size();
    }
    detail::append_cut(out, msg, room);
  }

 private:
  template <typename Buffer>
  void append_structured_data(Buffer& out, std::size_t start,
                              std::span<const field_pair> pairs) {
    const std::size_t element = out.size();
    out.push_back('[');
    brisklog::detail::append_text(out, sd_id);
    bool any = false;
    for (const field_pair& p : pairs) {
      const std::size_t before = out.size();
      out.push_back(' ');
      if (!detail::append_sd_name(out, p.key)) {
        out.resize(before);
        continue;
      }
      out.push_back('=');
      out.push_back('"');
      detail::append_sd_value(out, p.text);
      out.push_back('"');
      // Room is kept for the closing bracket.
      if (out.size() - start + 1 > max_frame_size) {
        out.resize(before);
        break;
      }
      any = true;
    }
    if (any) {
      out.push_back(']');
    } else {
      out.resize(element);
      out.push_back('-');
    }
  }

  int facility_;
  std::string app_name_;
  std::string hostname_;
  json_clock clock_{true, time_precision::us};
};

}  // namespace syslog
}  // namespace brisklog

#endif  // BRISKLOG_SYSLOG_FRAME_H_

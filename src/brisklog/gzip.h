// Compression of a rotated log file with gzip, through the system's zlib.
//
// A file is compressed from a descriptor of its own into "<name>.gz.tmp",
// which is renamed to "<name>.gz" once whole, so that no reader ever sees
// a part of it under the final name. Bytes that reach the file while it is
// compressed (a writer that has not yet left it) are added to the
// compressed file as further gzip members, which gunzip reads as one
// stream, until the file is removed and found unchanged.

#ifndef BRISKLOG_GZIP_H_
#define BRISKLOG_GZIP_H_

#include <zlib.h>

#include <cerrno>
#include <cstdint>
#include <string>

#include "os.h"

namespace brisklog::detail {

// Appends the bytes of the open file `fd` from `offset` to its end to the
// gzip file `to` (created if missing) as one gzip member; `offset` is moved
// to where reading stopped. 0, or the errno (EIO for a failure of zlib's
// own).
inline int gzip_append(file_handle fd, std::int64_t& offset, const char* to) {
  const gzFile out = ::gzopen(to, "ab");
  if (out == nullptr) return errno != 0 ? errno : EIO;
  char buffer[1 << 16];
  int error = 0;
  for (;;) {
    const std::int64_t got = read_at(fd, buffer, sizeof buffer, offset);
    if (got < 0) {
      error = static_cast<int>(-got);
      break;
    }
    if (got == 0) break;
    if (::gzwrite(out, buffer, static_cast<unsigned>(got)) != got) {
      error = EIO;
      break;
    }
    offset += got;
  }
  if (::gzclose(out) != Z_OK && error == 0) error = EIO;
  return error;
}

// Compresses the file at `path` into path.gz and removes it. 0, or the
// errno of the step that failed, which leaves the file as it was (and no
// path.gz.tmp).
inline int gzip_file(const std::string& path) {
  int error = 0;
  const file_handle fd = open_read(path.c_str(), error);
  if (fd == no_file) return error;
  const std::string gz = path + ".gz";
  const std::string tmp = gz + ".tmp";
  remove_file(tmp.c_str());
  std::int64_t offset = 0;
  error = gzip_append(fd, offset, tmp.c_str());
  if (error == 0) error = rename_file(tmp.c_str(), gz.c_str());
  if (error != 0) {
    remove_file(tmp.c_str());
    close_file(fd);
    return error;
  }
  // Records that came meanwhile, also once the name is gone (the open
  // descriptor still reads the file).
  for (int i = 0; i < 2; ++i) {
    if (i == 1) remove_file(path.c_str());
    int size_error = 0;
    if (file_size(fd, size_error) > offset) gzip_append(fd, offset, gz.c_str());
  }
  close_file(fd);
  return 0;
}

}  // namespace brisklog::detail

#endif  // BRISKLOG_GZIP_H_

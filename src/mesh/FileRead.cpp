/*
 * Loads a whole regular file into a string and reports failure as text. The path is opened first
 * and then judged through its descriptor, so type, size and bytes all belong to the same file even
 * if the path is replaced meanwhile.
 */
#include "FileRead.h"
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Korvo {

namespace {

class Descriptor {
public:
  explicit Descriptor(int fd) : fd(fd) {}
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
  // A copy would close the same descriptor twice.
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  const int fd;
};

const char* kindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "it is a folder";
  if (S_ISFIFO(mode)) return "it is not a regular file but a fifo";
  if (S_ISCHR(mode)) return "it is not a regular file but a character device";
  if (S_ISBLK(mode)) return "it is not a regular file but a block device";
  if (S_ISSOCK(mode)) return "it is not a regular file but a socket";
  return "it is not a regular file";
}

} // namespace

std::string readRegularFile(const std::string& path, std::string& content, std::size_t maxBytes) {
  content.clear();
  // O_NONBLOCK: opening a fifo without a writer would otherwise wait for one.
  Descriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (file.fd < 0) return std::strerror(errno);
  struct stat st;
  if (fstat(file.fd, &st) != 0) return std::strerror(errno);
  if (!S_ISREG(st.st_mode)) return kindOf(st.st_mode);
  const auto size = static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 0);
  if (size > maxBytes) return "it is larger than " + std::to_string(maxBytes) + " bytes";
  content.resize(size);
  std::size_t done = 0;
  while (done < size) {
    // A read may deliver less than asked, so each pass continues at done.
    const ssize_t n = ::read(file.fd, content.data() + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved first, since later calls may overwrite errno.
      const int error = errno;
      content.clear();
      return std::strerror(error);
    }
    if (n == 0) break; // the file shrank meanwhile
    done += static_cast<std::size_t>(n);
  }
  // Drops the zero bytes left beyond what was read: size 100 with 60 read leaves 60.
  content.resize(done);
  return "";
}

} // namespace Korvo

#include "FileWrite.h"
#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <streambuf>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace Korvo {

namespace {

std::string systemReason(int error) { return std::strerror(error); }

FileWriteResult failure(bool opened, int error) {
  FileWriteResult r;
  r.ok = false;
  r.opened = opened;
  r.reason = systemReason(error);
  return r;
}

// The folder part of a path ("." for a bare name) and the name in it.
std::string folderOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string joinPath(const std::string& folder, const std::string& name) {
  std::string path = folder;
  path += '/';
  path += name;
  return path;
}

std::string nameOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Follows symbolic links until path names something that is not one (or
// nothing). 0 with the final path in `real`, else the errno value.
int followLinks(const std::string& path, std::string& real) {
  real = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (lstat(real.c_str(), &st) != 0) return errno == ENOENT ? 0 : errno;
    if (!S_ISLNK(st.st_mode)) return 0;
    std::vector<char> target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
    ssize_t n = readlink(real.c_str(), target.data(), target.size());
    if (n < 0) return errno;
    std::string next(target.data(), static_cast<size_t>(n));
    if (next.empty() || next[0] != '/') next = joinPath(folderOf(real), next);
    real = next;
  }
  return ELOOP;
}

// A stream buffer over a file descriptor that keeps the first error of
// write(2), which a file stream would reduce to a failed state.
class DescriptorBuffer : public std::streambuf {
public:
  explicit DescriptorBuffer(int fd) : fd(fd), buffer(1 << 16) {
    setp(buffer.data(), buffer.data() + buffer.size());
  }
  int error = 0;

  bool flushAll() { return drain(); }

protected:
  int_type overflow(int_type c) override {
    if (!drain()) return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(c);
      pbump(1);
    }
    return traits_type::not_eof(c);
  }
  int sync() override { return drain() ? 0 : -1; }

private:
  bool drain() {
    const char* p = pbase();
    size_t n = static_cast<size_t>(pptr() - pbase());
    while (n > 0 && error == 0) {
      ssize_t written = ::write(fd, p, n);
      if (written < 0) {
        if (errno == EINTR) continue;
        error = errno;
        break;
      }
      p += written;
      n -= static_cast<size_t>(written);
    }
    setp(buffer.data(), buffer.data() + buffer.size());
    return error == 0;
  }

  int fd;
  std::vector<char> buffer;
};

// Writes the content into the open descriptor fd and closes it; 0 or the
// errno value of the first failure.
int produceInto(int fd, const std::function<void(std::ostream&)>& produce) {
  DescriptorBuffer buffer(fd);
  {
    std::ostream out(&buffer);
    produce(out);
    out.flush();
  }
  buffer.flushAll();
  int error = buffer.error;
  if (::close(fd) != 0 && error == 0) error = errno;
  return error;
}

bool processRuns(long pid) { return kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH; }

} // namespace

std::string temporaryPath(const std::string& path, long pid) {
  return path + ".part" + std::to_string(pid);
}

int removeStaleTemporaries(const std::string& path) {
  const std::string folder = folderOf(path);
  const std::string prefix = nameOf(path) + ".part";
  DIR* dir = opendir(folder.c_str());
  if (!dir) return 0;
  std::vector<std::string> stale;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string digits = name.substr(prefix.size());
    if (digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) continue;
    const long pid = std::stol(digits);
    if (pid <= 0 || pid == static_cast<long>(getpid()) || processRuns(pid)) continue;
    stale.push_back(joinPath(folder, name));
  }
  closedir(dir);
  int removed = 0;
  for (const std::string& file : stale) {
    struct stat st;
    // Only files this program can have left: regular files.
    if (lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && unlink(file.c_str()) == 0)
      ++removed;
  }
  return removed;
}

FileWriteResult writeFile(const std::string& path,
                          const std::function<void(std::ostream&)>& produce) {
  std::string real;
  if (int error = followLinks(path, real)) return failure(false, error);

  struct stat st;
  const bool exists = stat(real.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) return failure(false, EISDIR);
  if (exists && !S_ISREG(st.st_mode)) {
    int fd = ::open(real.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return failure(false, errno);
    if (int error = produceInto(fd, produce)) return failure(true, error);
    return FileWriteResult();
  }
  if (exists && access(real.c_str(), W_OK) != 0) return failure(false, errno);

  removeStaleTemporaries(real);
  const std::string temporary = temporaryPath(real, static_cast<long>(getpid()));
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return failure(false, errno);
  if (exists) fchmod(fd, st.st_mode & 07777);
  int error = produceInto(fd, produce);
  if (error == 0 && std::rename(temporary.c_str(), real.c_str()) != 0) error = errno;
  if (error != 0) {
    unlink(temporary.c_str());
    return failure(true, error);
  }
  return FileWriteResult();
}

std::string checkWritable(const std::string& path) {
  std::string real;
  if (int error = followLinks(path, real)) return systemReason(error);
  struct stat st;
  if (stat(real.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return systemReason(EISDIR);
    if (!S_ISREG(st.st_mode)) return access(real.c_str(), W_OK) == 0 ? "" : systemReason(errno);
    if (access(real.c_str(), W_OK) != 0) return systemReason(errno);
  }
  const std::string probe = temporaryPath(real, static_cast<long>(getpid()));
  int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return systemReason(errno);
  ::close(fd);
  unlink(probe.c_str());
  return "";
}

} // namespace Korvo

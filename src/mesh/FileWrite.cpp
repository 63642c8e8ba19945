#include "FileWrite.h"
#include "Diagnostics.h"
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <iostream>
#include <memory>
#include <new>
#include <streambuf>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <utility>

namespace Korvo {

namespace {

constexpr const char* kTag = ".lineweave-";
constexpr const char* kSuffix = ".tmp";
constexpr const char* kMarker = "user.lineweave";
constexpr size_t kRandomLetters = 8;
constexpr size_t kMaxPidDigits = 10;
constexpr size_t kMaxName = 255; // NAME_MAX of the filesystems in use
constexpr int kNameAttempts = 100;
constexpr const char* kNoReader = "it is a fifo that no program is reading";
constexpr const char* kNoMemory = "not enough memory to write the file";

// Taken when the library is loaded, before any file of this process exists,
// from the coarse clock that file times are stamped with (the fine clock
// can be a tick ahead of a file made just after).
const struct timespec processStart = [] {
  struct timespec now = {};
  clock_gettime(CLOCK_REALTIME_COARSE, &now);
  return now;
}();

thread_local FileTransaction* activeTransaction = nullptr;

std::uint64_t systemRandom() {
  std::uint64_t value = 0;
  if (getrandom(&value, sizeof value, 0) == static_cast<ssize_t>(sizeof value)) return value;
  // Without the call (old kernels, seccomp) names stay unpredictable enough
  // to make collisions rare; exclusive creation keeps them harmless.
  struct timespec now = {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  static std::atomic<std::uint64_t> counter{0};
  return (static_cast<std::uint64_t>(now.tv_nsec) << 20) ^ static_cast<std::uint64_t>(now.tv_sec) ^
         (++counter * 0x9E3779B97F4A7C15ull);
}

TemporaryNameSource& nameSource() {
  static TemporaryNameSource source = systemRandom;
  return source;
}

std::string systemReason(int error) { return std::strerror(error); }

FileWriteResult failure(bool opened, const std::string& reason) {
  FileWriteResult r;
  r.ok = false;
  r.opened = opened;
  r.reason = reason;
  return r;
}

FileWriteResult failure(bool opened, int error) { return failure(opened, systemReason(error)); }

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

// "." + NAME + ".lineweave-": every temporary for the target NAME starts
// so, whichever process made it. NAME is cut so that the whole name, with
// the longest pid, the random part and the suffix, stays within one
// name's length; the cut does not depend on the pid.
std::string temporaryStem(const std::string& name) {
  const size_t room =
      kMaxName - 1 - std::strlen(kTag) - kMaxPidDigits - 1 - kRandomLetters - std::strlen(kSuffix);
  return "." + name.substr(0, room) + kTag;
}

// The stem, the process id and a dash: the temporaries of process pid.
std::string temporaryPrefix(const std::string& name, long pid) {
  return temporaryStem(name) + std::to_string(pid) + "-";
}

std::string randomLetters(std::uint64_t value) {
  static const char alphabet[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string letters;
  for (size_t k = 0; k < kRandomLetters; ++k) {
    letters += alphabet[value % 36];
    value /= 36;
  }
  return letters;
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

// An open descriptor, closed when it goes out of scope unless closed
// (with its error checked) before.
class Descriptor {
public:
  explicit Descriptor(int fd = -1) : fd(fd) {}
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd; }
  // 0 or the errno value of close(2).
  int close() {
    const int result = ::close(fd);
    fd = -1;
    return result == 0 ? 0 : errno;
  }

private:
  int fd;
};

// Writes the content into the open descriptor and closes it: empty, or the
// reason of the first failure. A lack of memory is a failure like a full
// disk.
std::string produceInto(Descriptor& fd, const std::function<void(std::ostream&)>& produce) {
  int error = 0;
  bool noMemory = false;
  try {
    DescriptorBuffer buffer(fd.get());
    {
      std::ostream out(&buffer);
      produce(out);
      out.flush();
    }
    buffer.flushAll();
    error = buffer.error;
  } catch (const std::bad_alloc&) {
    noMemory = true;
  }
  const int closed = fd.close();
  if (noMemory) return kNoMemory;
  if (error == 0) error = closed;
  return error == 0 ? "" : systemReason(error);
}

bool processRuns(long pid) { return kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH; }

bool before(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// A temporary file of this process beside a target: created exclusively
// under a fresh name, removed when it goes out of scope unless released.
class TemporaryFile {
public:
  TemporaryFile() = default;
  ~TemporaryFile() {
    if (!name.empty()) unlink(name.c_str());
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  // 0, or the errno value when no name could be created. O_EXCL never
  // opens anything that exists, a link included (O_NOFOLLOW says so once
  // more), so a name planted in the folder is skipped, never written.
  int create(const std::string& target) {
    const std::string folder = folderOf(target);
    const std::string prefix = temporaryPrefix(nameOf(target), static_cast<long>(getpid()));
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
      const std::string candidate =
          joinPath(folder, prefix + randomLetters(nameSource()()) + kSuffix);
      const int opened =
          ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
      if (opened >= 0) {
        name = candidate;
        fd = std::make_unique<Descriptor>(opened);
        // The mark removeStaleTemporaries looks for; a filesystem without
        // extended attributes has the name and owner checks alone.
        const std::string pid = std::to_string(getpid());
        fsetxattr(opened, kMarker, pid.data(), pid.size(), 0);
        return 0;
      }
      if (errno != EEXIST) return errno;
    }
    return EEXIST;
  }
  Descriptor& descriptor() { return *fd; }
  const std::string& path() const { return name; }
  // Hands the file over: it is no longer removed here.
  std::string release() { return std::exchange(name, std::string()); }

private:
  std::string name;
  std::unique_ptr<Descriptor> fd;
};

// An existing target's owner, group and permission bits on the temporary
// that replaces it. The owner only changes as root; the group also for an
// owner who belongs to it. Ownership first: chown clears set-id bits.
void keepOwnerAndMode(int fd, const struct stat& target) {
  if (fchown(fd, target.st_uid, target.st_gid) != 0) {
    // Not root: the new file belongs to whoever writes it, and keeps the
    // group only for an owner who belongs to it.
    const int groupKept = fchown(fd, static_cast<uid_t>(-1), target.st_gid);
    static_cast<void>(groupKept);
  }
  // Set-id bits only for the owner and group they were given for.
  mode_t mode = target.st_mode & 07777;
  struct stat now;
  if (fstat(fd, &now) != 0 || now.st_uid != target.st_uid) mode &= ~static_cast<mode_t>(S_ISUID);
  if (fstat(fd, &now) != 0 || now.st_gid != target.st_gid) mode &= ~static_cast<mode_t>(S_ISGID);
  fchmod(fd, mode);
}

// The temporary's mark is ours, not part of the user's file.
void dropMarker(const std::string& temporary) { lremovexattr(temporary.c_str(), kMarker); }

void warnOfOtherLinks(const std::string& named, nlink_t links) {
  if (links <= 1) return;
  const unsigned long others = static_cast<unsigned long>(links - 1);
  reportWarning("file.other-links", messageText(named, " has ", others,
                                                others == 1 ? " other hard link, which keeps"
                                                            : " other hard links, which keep",
                                                " the old content"));
}

// 0, or the errno value of the rename.
int replace(const std::string& temporary, const std::string& target, const std::string& named,
            nlink_t links) {
  dropMarker(temporary);
  if (std::rename(temporary.c_str(), target.c_str()) != 0) return errno;
  warnOfOtherLinks(named, links);
  return 0;
}

// Devices and fifos: opened without waiting, so that a fifo without a
// reader fails at once, then written like a file. Never replaced.
FileWriteResult writeInPlace(const std::string& real, const struct stat& st,
                             const std::function<void(std::ostream&)>& produce) {
  Descriptor fd(::open(real.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) {
    if (errno == ENXIO && S_ISFIFO(st.st_mode)) return failure(false, kNoReader);
    return failure(false, errno);
  }
  const int flags = fcntl(fd.get(), F_GETFL);
  if (flags < 0 || fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return failure(true, errno);
  const std::string reason = produceInto(fd, produce);
  if (!reason.empty()) return failure(true, reason);
  return FileWriteResult();
}

// Path with "." and ".." resolved and links followed as far as it exists.
std::string normalisedPath(const std::string& path) {
  std::string real;
  if (followLinks(path, real) != 0) real = path;
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(real, error);
  if (error) absolute = real;
  std::filesystem::path canonical = std::filesystem::weakly_canonical(absolute, error);
  if (error) canonical = absolute.lexically_normal();
  return canonical.lexically_normal().string();
}

} // namespace

std::string temporaryPath(const std::string& path, std::uint64_t random) {
  return joinPath(folderOf(path), temporaryPrefix(nameOf(path), static_cast<long>(getpid())) +
                                      randomLetters(random) + kSuffix);
}

TemporaryNameSource setTemporaryNameSource(TemporaryNameSource source) {
  TemporaryNameSource previous = std::move(nameSource());
  nameSource() = source ? std::move(source) : TemporaryNameSource(systemRandom);
  return previous;
}

int removeStaleTemporaries(const std::string& path) {
  const std::string folder = folderOf(path);
  const std::string prefix = temporaryStem(nameOf(path));
  DIR* dir = opendir(folder.c_str());
  if (!dir) return 0;
  struct Candidate {
    std::string name;
    std::string pid;
  };
  std::vector<Candidate> candidates;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    const size_t suffix = std::strlen(kSuffix);
    if (name.size() <= prefix.size() + kRandomLetters + suffix + 1 ||
        name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - suffix, suffix, kSuffix) != 0)
      continue;
    const std::string middle = name.substr(prefix.size(), name.size() - prefix.size() - suffix);
    const size_t dash = middle.size() - kRandomLetters - 1;
    const std::string pid = middle.substr(0, dash);
    const std::string letters = middle.substr(dash + 1);
    if (middle[dash] != '-' || pid.empty() || pid.size() > kMaxPidDigits || pid[0] == '0' ||
        pid.find_first_not_of("0123456789") != std::string::npos ||
        letters.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyz") != std::string::npos)
      continue;
    candidates.push_back({name, pid});
  }
  closedir(dir);

  int removed = 0;
  for (const Candidate& c : candidates) {
    const long pid = std::stol(c.pid);
    if (pid == static_cast<long>(getpid()) || processRuns(pid)) continue;
    const std::string file = joinPath(folder, c.name);
    Descriptor fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) continue;
    struct stat st;
    if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 ||
        st.st_uid != geteuid() || !before(st.st_mtim, processStart))
      continue;
    char mark[32];
    const ssize_t n = fgetxattr(fd.get(), kMarker, mark, sizeof mark);
    const bool marked = n >= 0 && std::string(mark, static_cast<size_t>(n)) == c.pid;
    const bool noAttributes = n < 0 && (errno == ENOTSUP || errno == EOPNOTSUPP);
    if (!marked && !noAttributes) continue;
    // The name must still lead to the file just checked.
    struct stat now;
    if (lstat(file.c_str(), &now) != 0 || now.st_dev != st.st_dev || now.st_ino != st.st_ino)
      continue;
    if (unlink(file.c_str()) == 0) ++removed;
  }
  return removed;
}

FileTransaction::FileTransaction() : previous(activeTransaction) { activeTransaction = this; }

FileTransaction::~FileTransaction() {
  for (const Staged& file : files) unlink(file.temporary.c_str());
  close();
}

void FileTransaction::close() {
  if (!open) return;
  open = false;
  // Transactions end in the reverse order they began; one that ends out of
  // order only takes itself out of the chain.
  if (activeTransaction == this) activeTransaction = previous;
}

void FileTransaction::stage(Staged file) {
  for (Staged& earlier : files) {
    if (earlier.target == file.target) {
      // The later content wins, as with two writes in a row.
      unlink(earlier.temporary.c_str());
      earlier = std::move(file);
      return;
    }
  }
  files.push_back(std::move(file));
}

FileTransaction::CommitResult FileTransaction::commit() {
  close();
  CommitResult result;
  size_t k = 0;
  for (; k < files.size(); ++k) {
    const Staged& file = files[k];
    if (int error = replace(file.temporary, file.target, file.named, file.links)) {
      result.ok = false;
      result.path = file.named;
      result.reason = systemReason(error);
      break;
    }
  }
  // What was renamed has no temporary left; the rest is removed by the destructor.
  files.erase(files.begin(), files.begin() + static_cast<std::ptrdiff_t>(k));
  return result;
}

FileWriteResult writeFile(const std::string& path,
                          const std::function<void(std::ostream&)>& produce) {
  try {
    struct stat st;
    // Devices and fifos are opened by the name given: the system follows
    // links that readlink cannot spell, such as /dev/stdout on a pipe.
    if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
      return writeInPlace(path, st, produce);
    std::string real;
    if (int error = followLinks(path, real)) return failure(false, error);

    const bool exists = stat(real.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) return failure(false, EISDIR);
    if (exists && !S_ISREG(st.st_mode)) return writeInPlace(real, st, produce);
    if (exists && access(real.c_str(), W_OK) != 0) return failure(false, errno);

    removeStaleTemporaries(real);
    TemporaryFile temporary;
    if (int error = temporary.create(real)) return failure(false, error);
    if (exists) keepOwnerAndMode(temporary.descriptor().get(), st);
    const std::string reason = produceInto(temporary.descriptor(), produce);
    if (!reason.empty()) return failure(true, reason);

    const nlink_t links = exists ? st.st_nlink : 1;
    if (activeTransaction) {
      activeTransaction->stage({temporary.path(), real, path, links});
      temporary.release();
      return FileWriteResult();
    }
    if (int error = replace(temporary.path(), real, path, links)) return failure(true, error);
    temporary.release();
    return FileWriteResult();
  } catch (const std::bad_alloc&) {
    return failure(false, kNoMemory);
  }
}

std::string checkWritable(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
    return access(path.c_str(), W_OK) == 0 ? "" : systemReason(errno);
  std::string real;
  if (int error = followLinks(path, real)) return systemReason(error);
  if (stat(real.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return systemReason(EISDIR);
    if (!S_ISREG(st.st_mode)) return access(real.c_str(), W_OK) == 0 ? "" : systemReason(errno);
    if (access(real.c_str(), W_OK) != 0) return systemReason(errno);
  }
  TemporaryFile probe;
  if (int error = probe.create(real)) return systemReason(error);
  return "";
}

bool sameFile(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  const bool aExists = stat(a.c_str(), &sa) == 0, bExists = stat(b.c_str(), &sb) == 0;
  if (aExists && bExists) return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  if (aExists != bExists) return false;
  return normalisedPath(a) == normalisedPath(b);
}

} // namespace Korvo

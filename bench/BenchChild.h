#pragma once
// Shared pieces of the benchmarks that measure every run in a fresh child
// process (this program re-executed with "--child ..."): the record a child
// sends back through a pipe as "key\tvalue" lines, the run itself, file
// hashes that show whether two runs wrote the same bytes, and small helpers
// for the parent's tables.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <sched.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace Korvo {

typedef std::map<std::string, double> Record;

// FNV-1a of the file's bytes, cut to 52 bits so that it travels exactly as a
// double: equal in every run when the results are reproducible. -1 when the
// file cannot be read.
inline double fileHash(const std::string& path) {
  uint64_t h = 1469598103934665603ull;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return -1.;
  char buf[1 << 16];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
    for (size_t k = 0; k < n; k++) h = (h ^ static_cast<unsigned char>(buf[k])) * 1099511628211ull;
  std::fclose(f);
  return static_cast<double>(h & ((1ull << 52) - 1));
}

// Child side: the record to fd, 17 significant digits per value (a hash
// arrives whole). 0, or 1 when the pipe failed.
inline int sendRecord(const Record& r, int fd) {
  std::string text;
  char line[256];
  for (const auto& kv : r) {
    std::snprintf(line, sizeof line, "%s\t%.17g\n", kv.first.c_str(), kv.second);
    text += line;
  }
  const char* p = text.c_str();
  size_t left = text.size();
  while (left > 0) {
    ssize_t n = write(fd, p, left);
    if (n <= 0) return 1;
    p += n;
    left -= n;
  }
  return 0;
}

inline Record parseRecord(const std::string& text) {
  Record r;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    size_t tab = line.rfind('\t');
    if (tab != std::string::npos) r[line.substr(0, tab)] = std::atof(line.c_str() + tab + 1);
    pos = end + 1;
  }
  return r;
}

// Parent side: runs `self --child ARGS... FD` with standard output and error
// discarded, on `cores` when given, and reads the record it sends to FD (the
// write end of a pipe, passed as the last argument). False when the child
// failed or sent nothing. `usage`, when given, receives the child's resource
// use (its peak memory, for one).
inline bool runChild(const std::string& self, const std::vector<std::string>& args, Record& r,
                     const cpu_set_t* cores = nullptr, rusage* usage = nullptr) {
  int fds[2];
  if (pipe(fds) != 0) return false;
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    if (cores) sched_setaffinity(0, sizeof *cores, cores);
    int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, 1);
    dup2(devnull, 2);
    std::vector<std::string> all = {self, "--child"};
    all.insert(all.end(), args.begin(), args.end());
    all.push_back(std::to_string(fds[1]));
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(self.c_str(), argv.data());
    _exit(127);
  }
  close(fds[1]);
  std::string text;
  char buf[4096];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) text.append(buf, n);
  close(fds[0]);
  int status = 0;
  rusage u;
  wait4(pid, &status, 0, &u);
  if (usage) *usage = u;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
  r = parseRecord(text);
  return !r.empty();
}

inline double median(std::vector<double> v) {
  if (v.empty()) return NAN;
  std::sort(v.begin(), v.end());
  size_t m = v.size() / 2;
  return v.size() % 2 ? v[m] : 0.5 * (v[m - 1] + v[m]);
}

// "a,b,,c" -> {"a", "b", "c"}.
inline std::vector<std::string> split(const std::string& s) {
  std::vector<std::string> out;
  size_t pos = 0;
  while (pos <= s.size()) {
    size_t end = s.find(',', pos);
    if (end == std::string::npos) end = s.size();
    if (end > pos) out.push_back(s.substr(pos, end - pos));
    pos = end + 1;
  }
  return out;
}

} // namespace Korvo

// Writing the user's files: the shared writeFile facility and its three users
// (meshes, screenshots, the viewer state). Targets that are regular files are
// replaced atomically; links are written through; devices and fifos are
// written in place and never replaced; failures say why.
#include "FileRead.h"
#include "FileWrite.h"
#include "Generators.h"
#include "Image.h"
#include "Mesh.h"
#include "MeshExport.h"
#include "MeshIO.h"
#include "TestMeshes.h"
#include "ViewerState.h"
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

using namespace Korvo;
using namespace TestMeshes;
namespace fs = std::filesystem;
namespace G = Korvo::Generators;

namespace {

// Names in `folder` other than those listed: what a write left behind.
std::vector<std::string> leftovers(const std::string& folder,
                                   const std::vector<std::string>& expected) {
  std::vector<std::string> extra;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (std::find(expected.begin(), expected.end(), name) == expected.end()) extra.push_back(name);
  }
  return extra;
}

struct stat statOf(const std::string& path, bool followLink = true) {
  struct stat st = {};
  EXPECT_EQ(followLink ? stat(path.c_str(), &st) : lstat(path.c_str(), &st), 0) << path;
  return st;
}

// A character device node of our own with the numbers of /dev/null (1, 3) or
// /dev/full (1, 7), so that a wrong replace could only hit the copy. Needs
// the right to create device nodes (root); false when not given.
bool makeDevice(const std::string& path, unsigned minorNumber) {
  return mknod(path.c_str(), S_IFCHR | 0666, makedev(1, minorNumber)) == 0;
}

// A process id that no process has: a child that has already been reaped.
long deadPid() {
  pid_t child = fork();
  if (child == 0) _exit(0);
  int status = 0;
  waitpid(child, &status, 0);
  return static_cast<long>(child);
}

Mesh triangleMesh() { return meshFromObj(G::singleTriangle()); }

// Everything until the other end closes; closes nothing.
std::string readAll(int fd) {
  std::string text;
  char buffer[4096];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
  return text;
}

// Runs `work` in a child process and returns the text it hands back, or
// nullopt when the child has not answered within a minute (then it is
// killed): a guard against a call that blocks, not a measure of speed.
std::optional<std::string> inChild(const std::function<std::string()>& work) {
  int fds[2];
  if (pipe(fds) != 0) return std::nullopt;
  const pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    const std::string text = work();
    const bool sent = write(fds[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
    _exit(sent ? 0 : 1);
  }
  close(fds[1]);
  struct pollfd ready = {fds[0], POLLIN, 0};
  std::optional<std::string> answer;
  if (poll(&ready, 1, 60000) == 1)
    answer = readAll(fds[0]);
  else
    kill(child, SIGKILL);
  close(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return answer;
}

// Temporary names drawn from 1, 2, 3, ... while in scope, so a test can
// plant files at the names a write will try.
class CountingNames {
public:
  CountingNames() : saved(setTemporaryNameSource([this] { return ++next; })) {}
  ~CountingNames() { setTemporaryNameSource(saved); }
  void restart() { next = 0; }

private:
  std::uint64_t next = 0;
  TemporaryNameSource saved;
};

// The temporaries beside `target` that the folder holds now.
std::vector<std::string> temporariesOf(const std::string& folder, const std::string& target) {
  std::vector<std::string> found;
  const std::string stem = "." + target + ".lineweave-";
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(stem, 0) == 0) found.push_back(name);
  }
  return found;
}

// What `w` writes of a mesh without stripes: the file's own corners (none in these
// meshes), and no warning about coordinates a format cannot hold.
int writeMesh(const Mesh& mesh, const std::string& path) {
  return writeMeshFile(path, mesh, mesh.inputTexcoords, false);
}

std::string objText(const Mesh& mesh) {
  std::ostringstream out;
  MeshIO::write(out, mesh, mesh.inputTexcoords);
  return out.str();
}

TEST(FileWrite, RegularTargetIsReplacedWholeAndKeepsItsPermissions) {
  TempDir dir;
  Mesh mesh = triangleMesh();
  const std::string out = dir.file("output.obj");
  ASSERT_TRUE(writeText(out, "old contents\n"));
  ASSERT_EQ(chmod(out.c_str(), 0640), 0);
  const ino_t before = statOf(out).st_ino;

  EXPECT_EQ(captureStderr([&] { EXPECT_EQ(writeMesh(mesh, out), 0); }), "");
  EXPECT_EQ(readText(out), objText(mesh));
  EXPECT_NE(statOf(out).st_ino, before); // a new file renamed over the old one
  EXPECT_EQ(statOf(out).st_mode & 07777, 0640u);
  EXPECT_EQ(leftovers(dir.path(), {"output.obj"}), std::vector<std::string>());
}

TEST(FileWrite, SymbolicLinksAreWrittenThroughToTheirTarget) {
  TempDir dir;
  Mesh mesh = triangleMesh();
  fs::create_directories(dir.file("real"));
  fs::create_directories(dir.file("links"));
  const std::string target = dir.file("real/model.obj");
  ASSERT_TRUE(writeText(target, "old contents\n"));
  // A relative link, and a link to that link.
  fs::create_symlink("../real/model.obj", dir.file("links/first.obj"));
  fs::create_symlink("first.obj", dir.file("links/second.obj"));

  EXPECT_EQ(captureStderr([&] { EXPECT_EQ(writeMesh(mesh, dir.file("links/second.obj")), 0); }),
            "");
  EXPECT_TRUE(fs::is_symlink(dir.file("links/first.obj")));
  EXPECT_TRUE(fs::is_symlink(dir.file("links/second.obj")));
  EXPECT_EQ(readText(target), objText(mesh));
  EXPECT_EQ(leftovers(dir.file("real"), {"model.obj"}), std::vector<std::string>());
  EXPECT_EQ(leftovers(dir.file("links"), {"first.obj", "second.obj"}), std::vector<std::string>());

  // A dangling link creates the file it names.
  fs::create_symlink("../real/new.obj", dir.file("links/dangling.obj"));
  EXPECT_EQ(writeMesh(mesh, dir.file("links/dangling.obj")), 0);
  EXPECT_TRUE(fs::is_symlink(dir.file("links/dangling.obj")));
  EXPECT_EQ(readText(dir.file("real/new.obj")), objText(mesh));
}

TEST(FileWrite, DevicesAndFifosAreWrittenInPlaceNeverReplaced) {
  TempDir dir;
  Mesh mesh = triangleMesh();

  // A fifo: the reader receives the whole file, the fifo stays a fifo. The
  // reader has it open before the write starts (a writer does not wait for one),
  // and reads once the write is done: the small file fits the fifo's buffer, and
  // a read before the writer has opened its end would end at once.
  const std::string fifo = dir.file("pipe.obj");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int readEnd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(readEnd, 0);
  EXPECT_EQ(writeMesh(mesh, fifo), 0);
  ASSERT_EQ(fcntl(readEnd, F_SETFL, 0), 0);
  const std::string received = readAll(readEnd);
  close(readEnd);
  EXPECT_EQ(received, objText(mesh));
  EXPECT_TRUE(S_ISFIFO(statOf(fifo).st_mode));

  // A pipe named through /proc, as /dev/stdout names the standard output of
  // `lineweave-batch in.obj /dev/stdout | gzip`: a link that readlink spells
  // "pipe:[...]", which only the system can follow.
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  EXPECT_EQ(captureStderr(
                [&] { EXPECT_EQ(writeMesh(mesh, "/proc/self/fd/" + std::to_string(ends[1])), 0); }),
            "");
  close(ends[1]);
  EXPECT_EQ(readAll(ends[0]), objText(mesh));
  close(ends[0]);

  // A null device, directly and through a link, as `lineweave-batch in.obj
  // /dev/null` names it.
  const std::string null = dir.file("null");
  if (!makeDevice(null, 3)) GTEST_SKIP() << "cannot create device nodes here";
  fs::create_symlink(null, dir.file("null-link.obj"));
  for (const std::string& path : {null, dir.file("null-link.obj")}) {
    EXPECT_EQ(captureStderr([&] { EXPECT_EQ(writeMesh(mesh, path), 0); }), "") << path;
    const struct stat st = statOf(null);
    EXPECT_TRUE(S_ISCHR(st.st_mode)) << path;
    EXPECT_EQ(st.st_rdev, makedev(1, 3)) << path;
  }
  EXPECT_TRUE(fs::is_symlink(dir.file("null-link.obj")));
  EXPECT_EQ(leftovers(dir.path(), {"pipe.obj", "null", "null-link.obj"}),
            std::vector<std::string>());
}

// Every writer reports a full device with the system's reason, and a folder
// in the way is refused, not replaced.
TEST(FileWrite, FailuresNameTheReason) {
  TempDir dir;
  const std::string full = dir.file("full");
  if (!makeDevice(full, 7)) GTEST_SKIP() << "cannot create device nodes here";
  fs::create_symlink(full, dir.file("full-link.obj"));
  fs::create_directories(dir.file("folder.obj/inside"));
  Mesh mesh = triangleMesh();
  const Image image(4, 4);

  struct Case {
    std::string path;
    std::string meshMessage, imageMessage, stateMessage;
  };
  const std::string fullReason = ": No space left on device\n";
  const std::vector<Case> cases = {
      {dir.file("full-link.obj"),
       "Error writing to mesh file " + dir.file("full-link.obj") + fullReason,
       "Error: could not write file " + dir.file("full-link.obj") + fullReason,
       "Error: could not write the viewer state file " + dir.file("full-link.obj") + fullReason},
      {dir.file("folder.obj"),
       "Error writing to mesh file " + dir.file("folder.obj") + ": Is a directory\n",
       "Error: could not open file " + dir.file("folder.obj") + " for output: Is a directory\n",
       "Error: could not write the viewer state file " + dir.file("folder.obj") +
           ": Is a directory\n"},
      {dir.file("missing/x.obj"),
       "Error writing to mesh file " + dir.file("missing/x.obj") + ": No such file or directory\n",
       "Error: could not open file " + dir.file("missing/x.obj") +
           " for output: No such file or directory\n",
       "Error: could not write the viewer state file " + dir.file("missing/x.obj") +
           ": No such file or directory\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(captureStderr([&] { EXPECT_EQ(writeMesh(mesh, c.path), 1); }), c.meshMessage);
    EXPECT_EQ(captureStderr([&] { EXPECT_EQ(image.write(c.path.c_str()), 1); }), c.imageMessage);
    EXPECT_EQ(captureStderr([&] { EXPECT_EQ(writeViewerState(c.path, ViewerState()), 1); }),
              c.stateMessage);
  }
  EXPECT_TRUE(fs::is_directory(dir.file("folder.obj/inside")));
  EXPECT_TRUE(S_ISCHR(statOf(full).st_mode));
  EXPECT_EQ(leftovers(dir.path(), {"full", "full-link.obj", "folder.obj"}),
            std::vector<std::string>());
}

// A disk that fills up during the write (here: the file size limit) leaves
// the earlier file as it was and no partial file.
TEST(FileWrite, FullDiskLeavesTheOldFileAndNoTruncatedOne) {
  TempDir dir;
  const std::string shot = dir.file("viewer00000000.tga");
  ASSERT_TRUE(writeText(shot, "earlier screenshot"));
  const std::string fresh = dir.file("viewer00000001.tga");
  const Image image(64, 64); // 18 + 12288 bytes

  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  small.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  int replaced = 0, created = 0;
  const std::string messages = captureStderr([&] {
    replaced = image.write(shot.c_str());
    created = image.write(fresh.c_str());
  });
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previousHandler);

  EXPECT_EQ(replaced, 1);
  EXPECT_EQ(created, 1);
  EXPECT_EQ(messages, "Error: could not write file " + shot + ": File too large\n" +
                          "Error: could not write file " + fresh + ": File too large\n");
  EXPECT_EQ(readText(shot), "earlier screenshot");
  EXPECT_EQ(leftovers(dir.path(), {"viewer00000000.tga"}), std::vector<std::string>());
}

// What an earlier run that ended in the middle of a write leaves: its
// temporary beside `target`, written by a child process that stops in the
// middle of producing. Returns the name, or "" when none was left.
std::string leftoverOfAnEndedRun(const std::string& folder, const std::string& target) {
  const std::vector<std::string> before = temporariesOf(folder, target);
  const pid_t child = fork();
  if (child == 0) {
    writeFile(folder + "/" + target, [](std::ostream& out) {
      out << "half a mesh" << std::flush;
      _exit(0);
    });
    _exit(1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  for (const std::string& name : temporariesOf(folder, target))
    if (std::find(before.begin(), before.end(), name) == before.end()) return name;
  return "";
}

// Sets a file's times an hour back: left before this process started.
void ageByAnHour(const std::string& path) {
  struct timespec times[2];
  clock_gettime(CLOCK_REALTIME, &times[0]);
  times[0].tv_sec -= 3600;
  times[1] = times[0];
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

bool attributesSupported(const std::string& path) {
  return setxattr(path.c_str(), "user.lineweave-probe", "1", 1, 0) == 0;
}

// Only a temporary this program made, in a run that has ended, is removed:
// never a user's file that looks like one.
TEST(FileWrite, OnlyTemporariesOfEndedRunsOfThisProgramAreRemoved) {
  TempDir dir;
  Mesh mesh = triangleMesh();
  const std::string out = dir.file("output.obj");
  ASSERT_TRUE(writeText(out, "earlier result\n"));
  const std::string dead = std::to_string(deadPid());
  const std::string running = std::to_string(static_cast<long>(getppid()));
  auto patterned = [&](const std::string& pid) {
    return dir.file(".output.obj.lineweave-" + pid + "-abcdefgh.tmp");
  };
  auto marked = [&](const std::string& path, const std::string& pid) {
    ASSERT_TRUE(writeText(path, "someone's"));
    ASSERT_EQ(setxattr(path.c_str(), "user.lineweave", pid.data(), pid.size(), 0), 0) << path;
  };

  const std::string stale = leftoverOfAnEndedRun(dir.path(), "output.obj");
  ASSERT_NE(stale, "");
  // Ended a moment ago: as far as this process can tell, it may belong to a
  // writer in another process namespace that is still at work.
  const std::string recent = leftoverOfAnEndedRun(dir.path(), "output.obj");
  ASSERT_NE(recent, "");
  ageByAnHour(dir.file(stale));

  struct Kept {
    std::string path, why;
  };
  std::vector<Kept> kept = {
      {out + ".part" + dead, "the user's own name"},
      {dir.file(".other.obj.lineweave-" + dead + "-abcdefgh.tmp"), "another target's"}};
  ASSERT_TRUE(writeText(kept[0].path, "user's file"));
  const bool attributes = attributesSupported(out);
  if (attributes) {
    marked(kept[1].path, dead);
  } else {
    ASSERT_TRUE(writeText(kept[1].path, "another target's temporary"));
  }
  if (attributes) {
    kept.push_back({patterned(dead), "not marked"});
    ASSERT_TRUE(writeText(kept.back().path, "a file named like a temporary"));
    kept.push_back({patterned(running), "its process runs"});
    marked(kept.back().path, running);
    kept.push_back({dir.file(".output.obj.lineweave-" + dead + "-ijklmnop.tmp"),
                    "marked for another process"});
    marked(kept.back().path, running);
    kept.push_back({dir.file(".output.obj.lineweave-" + dead + "-qrstuvwx.tmp"), "two names"});
    marked(kept.back().path, dead);
    ASSERT_EQ(link(kept.back().path.c_str(), dir.file("second-name").c_str()), 0);
    if (geteuid() == 0) {
      kept.push_back(
          {dir.file(".output.obj.lineweave-" + dead + "-yz012345.tmp"), "another user's"});
      marked(kept.back().path, dead);
      ASSERT_EQ(chown(kept.back().path.c_str(), 12345, 12345), 0);
    }
  }
  kept.push_back({dir.file(".output.obj.lineweave-" + dead + "-6789abcd.tmp"), "a link"});
  fs::create_symlink(out, kept.back().path);
  for (const Kept& k : kept)
    if (!fs::is_symlink(k.path)) ageByAnHour(k.path);
  kept.push_back({dir.file(recent), "changed after this process started"});

  EXPECT_EQ(writeMesh(mesh, out), 0);
  EXPECT_FALSE(fs::exists(dir.file(stale)));
  for (const Kept& k : kept) EXPECT_TRUE(fs::is_symlink(k.path) || fs::exists(k.path)) << k.why;
  EXPECT_EQ(readText(kept[0].path), "user's file");
  EXPECT_EQ(readText(out), objText(mesh));
}

// A name planted at the temporary's place (a link to another file, or a
// file) is never opened: the write moves on to a fresh name, so no other
// file is written and the link is not renamed over the target.
TEST(FileWrite, TemporariesAreCreatedExclusivelySoNothingPlantedIsWritten) {
  TempDir dir;
  CountingNames names;
  Mesh mesh = triangleMesh();
  const std::string out = dir.file("output.obj"), victim = dir.file("victim.txt");
  ASSERT_TRUE(writeText(out, "earlier result\n"));
  ASSERT_TRUE(writeText(victim, "not to be touched\n"));
  // The first two names tried, and the name a writer once used.
  const std::vector<std::string> planted = {temporaryPath(out, 1), temporaryPath(out, 2),
                                            out + ".part" + std::to_string(getpid())};
  fs::create_symlink(victim, planted[0]);
  ASSERT_TRUE(writeText(planted[1], "someone else's file\n"));
  fs::create_symlink(victim, planted[2]);
  std::vector<std::string> names0 = {"output.obj", "victim.txt"};
  for (const std::string& p : planted) names0.push_back(fs::path(p).filename().string());

  EXPECT_EQ(captureStderr([&] { EXPECT_EQ(writeMesh(mesh, out), 0); }), "");
  EXPECT_FALSE(fs::is_symlink(out));
  EXPECT_EQ(readText(out), objText(mesh));
  EXPECT_EQ(readText(victim), "not to be touched\n");
  EXPECT_TRUE(fs::is_symlink(planted[0]));
  EXPECT_EQ(readText(planted[1]), "someone else's file\n");
  EXPECT_EQ(leftovers(dir.path(), names0), std::vector<std::string>());

  // The probe before a computation goes the same way and leaves nothing.
  names.restart();
  fs::create_symlink(victim, temporaryPath(dir.file("new.obj"), 1));
  names0.push_back(fs::path(temporaryPath(dir.file("new.obj"), 1)).filename().string());
  EXPECT_EQ(checkWritable(dir.file("new.obj")), "");
  EXPECT_EQ(readText(victim), "not to be touched\n");
  EXPECT_EQ(leftovers(dir.path(), names0), std::vector<std::string>());
}

// A long name still gets a temporary within the length of one name.
TEST(FileWrite, ALongNameGetsATemporaryOfItsOwn) {
  TempDir dir;
  Mesh mesh = triangleMesh();
  const std::string out = dir.file(std::string(250, 'm') + ".obj");
  EXPECT_EQ(writeMesh(mesh, out), 0);
  EXPECT_EQ(readText(out), objText(mesh));
  EXPECT_EQ(leftovers(dir.path(), {fs::path(out).filename().string()}), std::vector<std::string>());
}

// A fifo that nobody reads would hold the write (and the viewer) forever:
// it is refused at once with a plain reason, and left a fifo.
TEST(FileWrite, AFifoWithoutAReaderIsRefusedAtOnce) {
  TempDir dir;
  const std::string fifo = dir.file("pipe.obj");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::optional<std::string> message = inChild([&] {
    Mesh mesh = triangleMesh();
    return captureStderr([&] { writeMesh(mesh, fifo); });
  });
  ASSERT_TRUE(message.has_value()) << "the write waited for a reader";
  EXPECT_EQ(*message,
            "Error writing to mesh file " + fifo + ": it is a fifo that no program is reading\n");
  EXPECT_TRUE(S_ISFIFO(statOf(fifo).st_mode));
  EXPECT_EQ(checkWritable(fifo), ""); // the probe does not open it: a reader may come
}

// Replacing a file keeps who owns it (as root, who may give files away) and
// its group and permission bits.
TEST(FileWrite, ReplacingAFileKeepsItsOwnerGroupAndMode) {
  if (geteuid() != 0) GTEST_SKIP() << "only root may give a file to another user";
  TempDir dir;
  Mesh mesh = triangleMesh();
  const std::string out = dir.file("output.obj");
  ASSERT_TRUE(writeText(out, "earlier result\n"));
  ASSERT_EQ(chown(out.c_str(), 12345, 23456), 0);
  ASSERT_EQ(chmod(out.c_str(), 02640), 0); // chown would clear the set-group-id bit

  EXPECT_EQ(writeMesh(mesh, out), 0);
  const struct stat st = statOf(out);
  EXPECT_EQ(readText(out), objText(mesh));
  EXPECT_EQ(st.st_uid, 12345u);
  EXPECT_EQ(st.st_gid, 23456u);
  EXPECT_EQ(st.st_mode & 07777, 02640u);
}

// A user who may write another user's file but not give files away: the new
// file is the writer's, and keeps the mode without the set-user-id bit that
// was given to the old owner.
TEST(FileWrite, AnotherUsersFileBecomesTheWritersWithoutItsSetIdBit) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  TempDir dir;
  const std::string out = dir.file("output.obj");
  ASSERT_TRUE(writeText(out, "earlier result\n"));
  ASSERT_EQ(chmod(out.c_str(), 04777), 0);
  ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
  const std::optional<std::string> answer = inChild([&] {
    if (setgid(65534) != 0 || setuid(65534) != 0) return std::string("cannot become nobody");
    const FileWriteResult r = writeFile(out, [](std::ostream& o) { o << "new result\n"; });
    return r.ok ? std::string("written") : r.reason;
  });
  ASSERT_TRUE(answer.has_value());
  ASSERT_EQ(*answer, "written");
  const struct stat st = statOf(out);
  EXPECT_EQ(readText(out), "new result\n");
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_gid, 65534u); // nobody is not in root's group
  EXPECT_EQ(st.st_mode & 07777, 0777u);
  EXPECT_EQ(leftovers(dir.path(), {"output.obj"}), std::vector<std::string>());
}

// A file with other hard links is replaced whole under the name written to;
// the other names keep the complete old file, and one line says so.
TEST(FileWrite, AFileWithOtherHardLinksIsReplacedAndTheOthersNamed) {
  struct Case {
    int otherLinks;
    std::string warning;
  };
  const Case cases[] = {{1, " has 1 other hard link, which keeps the old content\n"},
                        {2, " has 2 other hard links, which keep the old content\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.otherLinks);
    TempDir dir;
    Mesh mesh = triangleMesh();
    const std::string out = dir.file("output.obj");
    ASSERT_TRUE(writeText(out, "earlier result\n"));
    std::vector<std::string> others;
    for (int k = 0; k < c.otherLinks; k++) {
      others.push_back(dir.file("link" + std::to_string(k) + ".obj"));
      ASSERT_EQ(link(out.c_str(), others.back().c_str()), 0);
    }
    EXPECT_EQ(captureStderr([&] { EXPECT_EQ(writeMesh(mesh, out), 0); }),
              "Warning: " + out + c.warning);
    EXPECT_EQ(readText(out), objText(mesh));
    for (const std::string& other : others) EXPECT_EQ(readText(other), "earlier result\n");
    // A second write finds a file with one name: no warning.
    EXPECT_EQ(captureStderr([&] { EXPECT_EQ(writeMesh(mesh, out), 0); }), "");
  }
}

// Running out of memory while producing is a failed write, not an
// exception through the caller, and leaves the old file and no temporary.
TEST(FileWrite, LackOfMemoryIsAFailureNotAnException) {
  TempDir dir;
  const std::string out = dir.file("output.obj");
  ASSERT_TRUE(writeText(out, "earlier result\n"));
  FileWriteResult result;
  EXPECT_NO_THROW(result = writeFile(out, [](std::ostream& o) {
                    o << std::string(100000, 'x');
                    throw std::bad_alloc();
                  }));
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.reason, "not enough memory to write the file");
  EXPECT_EQ(readText(out), "earlier result\n");
  EXPECT_EQ(leftovers(dir.path(), {"output.obj"}), std::vector<std::string>());
}

// Staged writes: every file is complete before the first old one is
// replaced, and a failure before the commit leaves all old files and no
// temporary. The second file fails for a full disk (the file size limit) or
// because producing it failed.
TEST(FileTransaction, NothingIsReplacedUntilEveryFileIsWritten) {
  struct Case {
    const char* name;
    bool fullDisk;
  };
  for (const Case c : {Case{"full disk", true}, Case{"failed producer", false}}) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string first = dir.file("first.svg"), second = dir.file("second.obj");
    ASSERT_TRUE(writeText(first, "old first\n"));
    ASSERT_TRUE(writeText(second, "old second\n"));
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    {
      FileTransaction transaction;
      EXPECT_TRUE(writeFile(first, [](std::ostream& o) { o << "new first\n"; }).ok);
      EXPECT_EQ(readText(first), "old first\n"); // staged, not yet in place
      struct rlimit small = saved;
      small.rlim_cur = 4096;
      if (c.fullDisk) {
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
      }
      const FileWriteResult result = writeFile(second, [&](std::ostream& o) {
        o << std::string(c.fullDisk ? 10000 : 10, 'x');
        if (!c.fullDisk) throw std::bad_alloc();
      });
      setrlimit(RLIMIT_FSIZE, &saved);
      EXPECT_FALSE(result.ok);
      EXPECT_EQ(transaction.staged(), 1u);
    } // given up without a commit
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_EQ(readText(first), "old first\n");
    EXPECT_EQ(readText(second), "old second\n");
    EXPECT_EQ(leftovers(dir.path(), {"first.svg", "second.obj"}), std::vector<std::string>());
  }

  // All written: nothing changes until the commit, then everything does.
  TempDir dir;
  const std::string first = dir.file("first.svg"), second = dir.file("second.obj");
  ASSERT_TRUE(writeText(first, "old first\n"));
  FileTransaction transaction;
  EXPECT_TRUE(writeFile(first, [](std::ostream& o) { o << "new first\n"; }).ok);
  EXPECT_TRUE(writeFile(second, [](std::ostream& o) { o << "new second\n"; }).ok);
  EXPECT_EQ(readText(first), "old first\n");
  EXPECT_FALSE(fs::exists(second));
  const FileTransaction::CommitResult committed = transaction.commit();
  EXPECT_TRUE(committed.ok) << committed.path << ": " << committed.reason;
  EXPECT_EQ(readText(first), "new first\n");
  EXPECT_EQ(readText(second), "new second\n");
  EXPECT_EQ(leftovers(dir.path(), {"first.svg", "second.obj"}), std::vector<std::string>());
  // Closed by the commit: a later write goes straight to its file.
  EXPECT_TRUE(writeFile(first, [](std::ostream& o) { o << "newest\n"; }).ok);
  EXPECT_EQ(readText(first), "newest\n");
}

// Outputs are told apart by the file they lead to, not by how they are spelt.
TEST(FileWrite, SameFileComparesWhereThePathsLead) {
  TempDir dir;
  fs::create_directories(dir.file("sub"));
  ASSERT_TRUE(writeText(dir.file("mesh.obj"), "v 0 0 0\n"));
  ASSERT_EQ(link(dir.file("mesh.obj").c_str(), dir.file("hard.obj").c_str()), 0);
  ASSERT_TRUE(writeText(dir.file("copy.obj"), "v 0 0 0\n"));
  fs::create_symlink(dir.path(), dir.file("folder-link"));
  fs::create_symlink("missing.obj", dir.file("dangling.obj"));
  struct Case {
    std::string a, b;
    bool same;
  };
  const Case cases[] = {
      {dir.file("mesh.obj"), dir.file("sub/../mesh.obj"), true},
      {dir.file("mesh.obj"), dir.file("./mesh.obj"), true},
      {dir.file("mesh.obj"), dir.file("folder-link/mesh.obj"), true},
      {dir.file("mesh.obj"), dir.file("hard.obj"), true},
      {dir.file("mesh.obj"), dir.file("copy.obj"), false},
      {dir.file("new.obj"), dir.file("sub/../new.obj"), true},
      {dir.file("new.obj"), dir.file("folder-link//new.obj"), true},
      {dir.file("missing.obj"), dir.file("dangling.obj"), true},
      {dir.file("new.obj"), dir.file("sub/new.obj"), false},
      {dir.file("new.obj"), dir.file("mesh.obj"), false},
  };
  for (const Case& c : cases) EXPECT_EQ(sameFile(c.a, c.b), c.same) << c.a << " and " << c.b;
}

TEST(FileWrite, AMeshWithoutFacesIsNotWritten) {
  TempDir dir;
  const std::string out = dir.file("output.obj");
  ASSERT_TRUE(writeText(out, "earlier result\n"));
  Mesh empty; // what a failed first load leaves
  EXPECT_EQ(captureStderr([&] { EXPECT_EQ(writeMesh(empty, out), 1); }),
            "Error writing to mesh file " + out +
                ": the mesh has no faces, so nothing was written\n");
  EXPECT_EQ(readText(out), "earlier result\n");
  EXPECT_EQ(leftovers(dir.path(), {"output.obj"}), std::vector<std::string>());
}

TEST(FileWrite, CheckWritableProbesWithoutWriting) {
  TempDir dir;
  const std::string existing = dir.file("existing.obj");
  ASSERT_TRUE(writeText(existing, "keep"));
  fs::create_directories(dir.file("folder"));
  struct Case {
    std::string path;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {dir.file("new.obj"), ""},
      {existing, ""},
      {dir.file("missing/new.obj"), "No such file or directory"},
      {dir.file("folder"), "Is a directory"},
      {existing + "/below.obj", "Not a directory"},
  };
  for (const Case& c : cases) EXPECT_EQ(checkWritable(c.path), c.reason) << c.path;
  EXPECT_EQ(readText(existing), "keep");
  EXPECT_EQ(leftovers(dir.path(), {"existing.obj", "folder"}), std::vector<std::string>());
}

} // namespace

namespace {

// Only regular files are read; anything else is refused at once with its kind, so a fifo
// without a writer or /dev/zero never blocks or fills memory.
TEST(FileRead, OnlyRegularFilesAreReadAndNothingBlocks) {
  TempDir dir;
  ASSERT_TRUE(writeText(dir.file("mesh.obj"), "v 0 0 0\n"));
  ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
  fs::create_directory(dir.file("folder"));
  struct Case {
    std::string path;
    size_t maxBytes;
    std::string reason; // empty: read
  };
  const Case cases[] = {
      {dir.file("mesh.obj"), SIZE_MAX, ""},
      {dir.file("mesh.obj"), 8, ""},
      {dir.file("mesh.obj"), 7, "it is larger than 7 bytes"},
      {dir.file("missing.obj"), SIZE_MAX, "No such file or directory"},
      {dir.file("folder"), SIZE_MAX, "it is a folder"},
      {dir.file("fifo"), SIZE_MAX, "it is not a regular file but a fifo"},
      {"/dev/zero", SIZE_MAX, "it is not a regular file but a character device"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::string content = "old";
    EXPECT_EQ(readRegularFile(c.path, content, c.maxBytes), c.reason);
    EXPECT_EQ(content, c.reason.empty() ? "v 0 0 0\n" : "");
  }
}

} // namespace

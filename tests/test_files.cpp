// Writing the user's files: the shared writeFile facility and its three users
// (meshes, screenshots, the viewer state). Targets that are regular files are
// replaced atomically; links are written through; devices and fifos are
// written in place and never replaced; failures say why.
#include "FileRead.h"
#include "FileWrite.h"
#include "Generators.h"
#include "Image.h"
#include "Mesh.h"
#include "TestMeshes.h"
#include "ViewerState.h"
#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <thread>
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

std::string objText(Mesh& mesh) {
  std::ostringstream out;
  mesh.write(out);
  return out.str();
}

TEST(FileWrite, RegularTargetIsReplacedWholeAndKeepsItsPermissions) {
  TempDir dir;
  Mesh mesh = triangleMesh();
  const std::string out = dir.file("output.obj");
  ASSERT_TRUE(writeText(out, "old contents\n"));
  ASSERT_EQ(chmod(out.c_str(), 0640), 0);
  const ino_t before = statOf(out).st_ino;

  EXPECT_EQ(captureStderr([&] { EXPECT_EQ(mesh.write(out), 0); }), "");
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

  EXPECT_EQ(captureStderr([&] { EXPECT_EQ(mesh.write(dir.file("links/second.obj")), 0); }), "");
  EXPECT_TRUE(fs::is_symlink(dir.file("links/first.obj")));
  EXPECT_TRUE(fs::is_symlink(dir.file("links/second.obj")));
  EXPECT_EQ(readText(target), objText(mesh));
  EXPECT_EQ(leftovers(dir.file("real"), {"model.obj"}), std::vector<std::string>());
  EXPECT_EQ(leftovers(dir.file("links"), {"first.obj", "second.obj"}), std::vector<std::string>());

  // A dangling link creates the file it names.
  fs::create_symlink("../real/new.obj", dir.file("links/dangling.obj"));
  EXPECT_EQ(mesh.write(dir.file("links/dangling.obj")), 0);
  EXPECT_TRUE(fs::is_symlink(dir.file("links/dangling.obj")));
  EXPECT_EQ(readText(dir.file("real/new.obj")), objText(mesh));
}

TEST(FileWrite, DevicesAndFifosAreWrittenInPlaceNeverReplaced) {
  TempDir dir;
  Mesh mesh = triangleMesh();

  // A fifo: the reader receives the whole file, the fifo stays a fifo.
  const std::string fifo = dir.file("pipe.obj");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string received;
  std::thread reader([&] { received = readText(fifo); });
  EXPECT_EQ(mesh.write(fifo), 0);
  reader.join();
  EXPECT_EQ(received, objText(mesh));
  EXPECT_TRUE(S_ISFIFO(statOf(fifo).st_mode));

  // A null device, directly and through a link, as `lineweave-batch in.obj
  // /dev/null` names it.
  const std::string null = dir.file("null");
  if (!makeDevice(null, 3)) GTEST_SKIP() << "cannot create device nodes here";
  fs::create_symlink(null, dir.file("null-link.obj"));
  for (const std::string& path : {null, dir.file("null-link.obj")}) {
    EXPECT_EQ(captureStderr([&] { EXPECT_EQ(mesh.write(path), 0); }), "") << path;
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
    EXPECT_EQ(captureStderr([&] { EXPECT_EQ(mesh.write(c.path), 1); }), c.meshMessage);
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

TEST(FileWrite, LeftoverTemporariesOfEndedRunsAreRemovedAtTheNextWrite) {
  TempDir dir;
  Mesh mesh = triangleMesh();
  const std::string out = dir.file("output.obj");
  const std::string stale = temporaryPath(out, deadPid());
  const std::string running = temporaryPath(out, static_cast<long>(getppid()));
  const std::string otherName = temporaryPath(dir.file("other.obj"), deadPid());
  const std::string notOurs = out + ".partial";
  for (const std::string& f : {stale, running, otherName, notOurs})
    ASSERT_TRUE(writeText(f, "partial"));

  EXPECT_EQ(mesh.write(out), 0);
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::exists(running)); // its writer may still be at work
  EXPECT_TRUE(fs::exists(otherName));
  EXPECT_TRUE(fs::exists(notOurs));
  EXPECT_EQ(readText(out), objText(mesh));
}

TEST(FileWrite, AMeshWithoutFacesIsNotWritten) {
  TempDir dir;
  const std::string out = dir.file("output.obj");
  ASSERT_TRUE(writeText(out, "earlier result\n"));
  Mesh empty; // what a failed first load leaves
  EXPECT_EQ(captureStderr([&] { EXPECT_EQ(empty.write(out), 1); }),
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

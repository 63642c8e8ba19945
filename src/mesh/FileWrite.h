#pragma once
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <sys/types.h>
#include <vector>

namespace Korvo {

// How a file write ended. On failure `opened` tells whether the target (or
// its temporary file) could be created at all, and `reason` is the system's
// text for the error ("No space left on device", "Permission denied", ...)
// or one of this program's own ("it is a fifo that no program is reading",
// "not enough memory to write the file").
struct FileWriteResult {
  bool ok = true;
  bool opened = true;
  std::string reason;
};

// The one way this program writes the files a user asks for: meshes,
// curves, drawings, pictures and the viewer state. `produce` writes the
// whole content to the stream it is given (bytes pass through unchanged).
// No exception leaves writeFile for a lack of memory (std::bad_alloc from
// `produce` or the buffer): it is a failure with the reason
// "not enough memory to write the file". Other exceptions pass through,
// after the temporary file has been removed.
//
// Where the content goes depends on what `path` names:
// - a symbolic link is followed to the file it finally names, and that file
//   is written as below (the link stays a link);
// - a missing or regular file is written to a new temporary file
//   ".NAME.lineweave-<pid>-<8 random letters or digits>.tmp" in the same
//   folder (NAME cut short when the whole would be too long for a name),
//   created exclusively and never through a link, so no other file is ever
//   opened; it is renamed over NAME only once complete and removed on
//   failure, so the target is either the old file or the whole new one,
//   never a truncated mix. An existing target keeps its permission bits,
//   its group and, where the system allows it (as root), its owner; a
//   set-id bit stays only with the owner or group it was given for. A
//   target with other hard links is replaced like any other and one line
//   "Warning: NAME has K other hard link(s), which keep(s) the old content"
//   goes to standard error: writing in place would keep the names in step
//   but lose the all-or-nothing replacement (a full disk, a crash or a kill
//   during the copy would leave every name with a mix).
//   Temporaries that an earlier, ended run of this program left beside
//   NAME are removed first (removeStaleTemporaries);
// - anything else that exists (a device such as /dev/null, a fifo) is
//   opened and written directly, never replaced; a folder is refused. A
//   fifo that no program has open for reading is refused at once with
//   "it is a fifo that no program is reading" rather than waiting for one.
//
// While a FileTransaction is open on this thread, a regular target is only
// staged: its temporary is written completely but not renamed until the
// transaction commits (devices and fifos are written at once: nothing
// there is replaced, and nothing written to them can be taken back).
FileWriteResult writeFile(const std::string& path,
                          const std::function<void(std::ostream&)>& produce);

// Checks, without writing anything, that writeFile(path) could create its
// output: empty on success, otherwise the reason. Probes the folder with a
// temporary file created as writeFile creates its own, and removes it at
// once; does not open devices or fifos (opening a fifo would hand its
// reader an end of file).
std::string checkWritable(const std::string& path);

// Removes the temporaries of this program beside `path` (the file the
// links in it lead to) that an ended run left behind, and nothing else. A
// file is removed only when all of these hold: its name is exactly one that
// writeFile makes for this target; the process id in the name belongs to no
// running process and is not this one; it is a regular file with a single
// name, owned by this process's user, last changed before this process
// started (so a writer in another process namespace, whose ids this one
// cannot see, is left alone while it works); and, on a filesystem with
// extended attributes, it carries the attribute "user.lineweave" that
// writeFile sets on its temporaries, naming that same process id. A user's
// "mesh.obj.part123" or a file merely named like a temporary survives.
// Returns how many files were removed.
int removeStaleTemporaries(const std::string& path);

// Staged writes of several files: while one is open on the calling thread,
// writeFile (and so every writer built on it) leaves each regular target
// untouched and keeps its complete temporary. commit() then renames them
// all, in the order they were staged; destroying the transaction without a
// commit removes every staged temporary and leaves every old file as it
// was. So a caller that writes several outputs and stops at the first
// failure replaces nothing unless every output could be written in full.
// The renames themselves are not one atomic step: should one fail (the
// target was replaced by a folder meanwhile, say), the earlier ones stay
// done and the rest are dropped. Transactions nest; the innermost one
// collects. Not copyable or movable: it registers its own address.
class FileTransaction {
public:
  FileTransaction();
  ~FileTransaction();
  FileTransaction(const FileTransaction&) = delete;
  FileTransaction& operator=(const FileTransaction&) = delete;

  struct CommitResult {
    bool ok = true;
    std::string path;   // on failure: the target (as the caller named it) not replaced
    std::string reason; // the system's text for the error
  };
  // Renames every staged temporary over its target. Afterwards the
  // transaction is closed: later writes on this thread are no longer staged
  // by it.
  CommitResult commit();
  // How many targets wait for commit().
  size_t staged() const { return files.size(); }

private:
  friend FileWriteResult writeFile(const std::string&, const std::function<void(std::ostream&)>&);
  struct Staged {
    std::string temporary; // complete new content
    std::string target;    // where it goes (links followed)
    std::string named;     // the target as the caller named it, for messages
    nlink_t links = 1;     // hard links the target had when staged
  };
  void stage(Staged file);
  void close();

  std::vector<Staged> files;
  FileTransaction* previous = nullptr;
  bool open = true;
};

// Whether two paths lead writeFile to the same file: by identity (device
// and inode, after following links) where both exist, otherwise by the path
// with links followed and ".", ".." and repeated slashes resolved
// (a/../b, ./x and a folder reached through a link all count as the file
// they lead to).
bool sameFile(const std::string& a, const std::string& b);

// For tests: replaces the source of the random part of temporary names and
// returns the one in use (the default draws from the system's random bytes).
// An empty function restores the default.
using TemporaryNameSource = std::function<std::uint64_t()>;
TemporaryNameSource setTemporaryNameSource(TemporaryNameSource source);

// The temporary name writeFile tries for target `path` (links not
// followed) with random value `random`: in the same folder, see writeFile.
std::string temporaryPath(const std::string& path, std::uint64_t random);

} // namespace Korvo

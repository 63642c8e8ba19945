#pragma once
#include <functional>
#include <ostream>
#include <string>

namespace Korvo {

// How a file write ended. On failure `opened` tells whether the target (or
// its temporary file) could be created at all, and `reason` is the system's
// text for the error ("No space left on device", "Permission denied", ...).
struct FileWriteResult {
  bool ok = true;
  bool opened = true;
  std::string reason;
};

// The one way this program writes the files a user asks for: meshes,
// screenshots and the viewer state. `produce` writes the whole content to
// the stream it is given (bytes pass through unchanged).
//
// Where the content goes depends on what `path` names:
// - a symbolic link is followed to the file it finally names, and that file
//   is written as below (the link stays a link);
// - a missing or regular file is written to a temporary file
//   "NAME.part<pid>" in the same folder, which is renamed over NAME only
//   once complete and removed on failure, so the target is either the old
//   file or the whole new one, never a truncated mix; an existing target
//   keeps its permission bits. Temporary files "NAME.part<pid>" of this
//   program that an earlier run left behind (its process no longer runs)
//   are removed first;
// - anything else that exists (a device such as /dev/null, a fifo) is
//   opened and written directly, never replaced; a folder is refused.
// A fifo without a reader blocks the write until one opens it.
FileWriteResult writeFile(const std::string& path,
                          const std::function<void(std::ostream&)>& produce);

// Checks, without writing anything, that writeFile(path) could create its
// output: empty on success, otherwise the reason. Probes the folder with a
// temporary file that it removes at once; does not open devices or fifos.
std::string checkWritable(const std::string& path);

// Removes "NAME.part<pid>" files beside `path` whose process has ended
// (never those of running processes). Returns how many were removed.
int removeStaleTemporaries(const std::string& path);

// The temporary file writeFile uses for a regular target, for process pid.
std::string temporaryPath(const std::string& path, long pid);

} // namespace Korvo

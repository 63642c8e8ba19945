#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace Korvo {

// The one way this program reads the files a user names (meshes, view and state files):
// only regular files, never blocking, never reading more than the file held when opened.
//
// Reads the whole of the regular file at `path` into `content` (replaced). Returns an
// empty string on success, otherwise the reason in plain words, for a message that
// names the file:
// - the system's text when the file cannot be opened ("No such file or directory",
//   "Permission denied");
// - "it is a folder", or "it is not a regular file but a fifo" (a character device,
//   a block device, a socket): such a file is opened without blocking and refused
//   before a byte is read, so a fifo without a writer or /dev/zero never hangs or
//   fills memory;
// - "it is larger than N bytes" when its size exceeds maxBytes;
// - the system's text for a failed read.
// At most the size that the file had when it was opened is read: a file that grows
// meanwhile is read up to that size.
std::string readRegularFile(const std::string& path, std::string& content,
                            std::size_t maxBytes = SIZE_MAX);

} // namespace Korvo

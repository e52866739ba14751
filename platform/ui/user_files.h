// A user's files as the window layer reads and writes them (images,
// pictures of windows): through the platform's opener, so that no open
// waits on a named pipe and nothing is written into a device. Private to
// the window layer.
#pragma once

#include <QByteArray>

#include <string>

namespace qx::ui {

// The whole of a regular file; false for anything else, or when it cannot
// be read.
bool ReadUserFile(const std::string& path, QByteArray* bytes);

// `bytes` as the new content of the regular file at `path` (made when
// missing). False otherwise, with `why` naming the path: "<path> is a named
// pipe, not a file", "<path> cannot be written: Permission denied".
bool WriteUserFile(const std::string& path, const QByteArray& bytes, std::string* why);

}  // namespace qx::ui

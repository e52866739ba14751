#include "user_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <QFile>

#include <cerrno>
#include <cstring>

#include "kernel/user_file.h"

namespace qx::ui {

bool ReadUserFile(const std::string& path, QByteArray* bytes) {
  const qx::UserFile opened = qx::OpenUserFile(path, O_RDONLY);
  if (opened.fd < 0) return false;
  QFile file;
  if (!file.open(opened.fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
    close(opened.fd);
    return false;
  }
  *bytes = file.readAll();
  return file.error() == QFileDevice::NoError;
}

bool WriteUserFile(const std::string& path, const QByteArray& bytes, std::string* why) {
  const qx::UserFile file = qx::CreateUserFile(path);
  if (file.fd < 0) {
    // A pipe, socket or device is named by its kind; other refusals by errno.
    *why = path + (file.error ? " cannot be written: " : " ") + file.why;
    return false;
  }
  int error = qx::WriteWhole(file.fd, bytes.constData(), static_cast<size_t>(bytes.size()));
  // A close that is interrupted has closed the file all the same (Linux).
  if (close(file.fd) != 0 && errno != EINTR && !error) error = errno;
  if (error) *why = path + " cannot be written: " + std::strerror(error);
  return !error;
}

}  // namespace qx::ui

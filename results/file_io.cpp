#include "results/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace magmarin {

TFileReadFault ReadWholeFile(const std::string& fileName, std::size_t maxBytes, std::string& text,
                             std::string& systemReason) {
  text.clear();
  systemReason.clear();
  struct stat st {};
  if (::stat(fileName.c_str(), &st) != 0) {
    systemReason = std::strerror(errno);
    return errno == ENOENT ? TFileReadFault::Missing : TFileReadFault::CannotOpen;
  }
  if (S_ISDIR(st.st_mode)) return TFileReadFault::Folder;
  // The size a regular file claims is checked before reading; a device or a pipe is read up to
  // the bound.
  if (S_ISREG(st.st_mode) && static_cast<std::size_t>(st.st_size) > maxBytes) return TFileReadFault::TooLarge;
  const int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    systemReason = std::strerror(errno);
    return TFileReadFault::CannotOpen;
  }
  if (S_ISREG(st.st_mode)) text.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[1 << 16];
  TFileReadFault fault = TFileReadFault::None;
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      systemReason = std::strerror(errno);
      fault = TFileReadFault::CannotRead;
      break;
    }
    if (n == 0) break;
    if (text.size() + static_cast<std::size_t>(n) > maxBytes) {
      fault = TFileReadFault::TooLarge;
      break;
    }
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  if (fault != TFileReadFault::None) {
    text.clear();
    text.shrink_to_fit();
  }
  return fault;
}

std::string SystemReason(int error, const std::string& fileName) {
  if (error == EISDIR) return "it is a folder";
  if (error == ENOENT) {
    const std::string folder = std::filesystem::path(fileName).parent_path().string();
    std::error_code ec;
    if (!std::filesystem::is_directory(folder.empty() ? std::string(".") : folder, ec))
      return "the folder " + (folder.empty() ? std::string(".") : folder) + " does not exist";
  }
  return std::strerror(error);
}

bool WriteWholeFile(const std::string& fileName, const std::string& text, std::string& systemReason) {
  systemReason.clear();
  struct stat st {};
  if (::stat(fileName.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    systemReason = SystemReason(EISDIR, fileName);
    return false;
  }
  const std::string temp = fileName + ".part";
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    systemReason = SystemReason(errno, fileName);
    return false;
  }
  int error = 0;
  for (size_t done = 0; done < text.size() && error == 0;) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) error = n < 0 ? errno : ENOSPC;
    else done += static_cast<size_t>(n);
  }
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(temp.c_str(), fileName.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temp.c_str());
    systemReason = SystemReason(error, fileName);
    return false;
  }
  return true;
}

std::string ByteSizeText(std::size_t bytes) {
  if (bytes >= (std::size_t{1} << 30) && bytes % (std::size_t{1} << 30) == 0)
    return std::to_string(bytes >> 30) + " GiB";
  if (bytes >= (std::size_t{1} << 20) && bytes % (std::size_t{1} << 20) == 0)
    return std::to_string(bytes >> 20) + " MiB";
  return std::to_string(bytes) + " bytes";
}

std::string FileReadFaultText(TFileReadFault fault, std::size_t maxBytes, const std::string& systemReason) {
  switch (fault) {
    case TFileReadFault::None: return {};
    case TFileReadFault::Missing: return "does not exist";
    case TFileReadFault::Folder: return "is a folder";
    case TFileReadFault::CannotOpen: return "cannot be opened" + (systemReason.empty() ? "" : ": " + systemReason);
    case TFileReadFault::CannotRead: return "cannot be read" + (systemReason.empty() ? "" : ": " + systemReason);
    case TFileReadFault::TooLarge:
      return "is larger than " + ByteSizeText(maxBytes) + ", more than a file of its kind ever holds";
  }
  return {};
}

}  // namespace magmarin

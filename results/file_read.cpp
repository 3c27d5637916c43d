#include "results/file_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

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

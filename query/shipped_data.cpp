#include "query/shipped_data.h"

#include <cstdlib>
#include <filesystem>

namespace magmarin::query {

namespace fs = std::filesystem;

std::string ShippedDataFolder(const std::string& kind, const std::vector<std::string>& installed,
                              const std::vector<std::string>& sourceTree) {
  std::vector<fs::path> candidates;
  if (const char* env = std::getenv("MAGMARIN_DATA"); env != nullptr && *env != '\0')
    candidates.push_back(fs::path(env) / kind);
  for (const std::string& d : installed) candidates.push_back(fs::path(d) / kind);
  for (const std::string& d : sourceTree) candidates.push_back(fs::path(d) / kind);
  std::error_code ec;
  for (const fs::path& c : candidates)
    if (fs::is_directory(c, ec)) return c.lexically_normal().string();
  return {};
}

std::vector<std::string> ProgramDataInstalled(const std::string& programDir) {
  return {(fs::path(programDir) / ".." / "share" / "magmarin").string()};
}

std::vector<std::string> ProgramDataSourceTree(const std::string& programDir) {
  const fs::path p(programDir);
  return {(p / ".." / ".." / "data").string(), (p / ".." / "data").string()};
}

std::vector<std::string> PackageDataInstalled(const std::string& packageDir) {
  return {(fs::path(packageDir) / "data").string()};
}

std::vector<std::string> PackageDataSourceTree(const std::string& packageDir) {
  const fs::path p(packageDir);
  return {(p / ".." / ".." / ".." / "data").string(), (p / ".." / ".." / "data").string()};
}

}  // namespace magmarin::query

// The candidate paths, from /proc/self/exe and the paths compiled in:
// ZQT_PLUGIN_DIR_FROM_BIN and ZQT_DOC_DIR_FROM_BIN (relative to the
// installed bin folder, or absolute), ZQT_BUILD_DIR and ZQT_SOURCE_DIR.
#include "tools/zqt/install_layout.h"

#include <unistd.h>

#include <climits>
#include <filesystem>
#include <system_error>

namespace zqt {
namespace {

constexpr const char* kPluginFileName = "zqt_string_plugin.so";
constexpr const char* kReferenceFileName = "methods.md";

// `folder` (relative to zqt's folder, or absolute) joined with `file`.
std::string FromExecutable(const std::string& exeFolder, const std::string& folder, const char* file) {
  std::string base = !folder.empty() && folder.front() == '/' ? folder : exeFolder + folder;
  if (!base.empty() && base.back() != '/') base += '/';
  return base + file;
}

bool IsBuildFolder(const std::string& exeFolder) {
  std::error_code ignored;
  return !exeFolder.empty() && std::filesystem::equivalent(exeFolder, ZQT_BUILD_DIR, ignored);
}

}  // namespace

std::string ExecutableFolder() {
  char buffer[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
  if (n <= 0) return "";
  std::string exe(buffer, static_cast<size_t>(n));
  size_t slash = exe.rfind('/');
  return slash == std::string::npos ? std::string() : exe.substr(0, slash + 1);
}

std::vector<std::string> PluginCandidates() {
  const std::string folder = ExecutableFolder();
  return {folder + kPluginFileName, FromExecutable(folder, ZQT_PLUGIN_DIR_FROM_BIN, kPluginFileName)};
}

std::vector<std::string> MethodReferenceCandidates() {
  const std::string folder = ExecutableFolder();
  std::vector<std::string> candidates = {
      folder + kReferenceFileName,
      FromExecutable(folder, std::string(ZQT_DOC_DIR_FROM_BIN) + "/docs", kReferenceFileName)};
  if (IsBuildFolder(folder)) candidates.push_back(std::string(ZQT_SOURCE_DIR) + "/docs/" + kReferenceFileName);
  return candidates;
}

}  // namespace zqt

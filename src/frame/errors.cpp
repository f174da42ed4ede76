#include "frame/errors.h"

#include <string_view>

namespace kob::frame {

std::uint32_t ErrorAddress(const std::source_location& where) {
  std::string_view file = where.file_name();
  if (const auto slash = file.rfind('/'); slash != std::string_view::npos) file.remove_prefix(slash + 1);
  std::uint32_t hash = 2166136261u;  // FNV-1a
  for (const char c : file) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  const std::uint32_t mark = (hash ^ (hash >> 16)) & 0xFFFF;
  return (mark << 16) | (where.line() & 0xFFFF);
}

void RaiseRuntimeError(int number, std::source_location where) {
  throw RuntimeError{number, ErrorAddress(where)};
}

void CheckIo(int result, std::source_location where) {
  if (IoFailed(result)) RaiseRuntimeError(result, where);
}

}  // namespace kob::frame

/*
 * Rebuilds a list from the bytes of a diff held in memory. ApplyModelDiff reads the header first,
 * cuts the body off behind header_size bytes, and then either takes that body as the list or has
 * ApplyModelBody replay its records against the old list. No state is kept between calls, and a
 * body that cannot be followed to its end gives nullopt instead of a partial list.
 */
#include "diff_model.h"

#include <algorithm>

namespace kob::testing {
namespace {

constexpr std::size_t kHeader = 41;
constexpr std::size_t kRecord = 12;

std::uint32_t U32(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  // Starting at the highest byte leaves bytes[at] lowest: 01 02 00 00 gives 0x0201 = 513. The cast
  // stops bytes from 0x80 up from being sign-extended into the higher bits.
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

std::uint16_t U16(const std::string& bytes, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                    (static_cast<unsigned char>(bytes[at + 1]) << 8));
}

std::int64_t S32(const std::string& bytes, std::size_t at) {
  return static_cast<std::int32_t>(U32(bytes, at));
}

}  // namespace

ModelHeader ReadModelHeader(const std::string& diff) {
  ModelHeader header;
  if (diff.size() < kHeader) return header;
  header.is_diff = diff.compare(0, 4, "\3KOB") == 0 && U16(diff, 4) == 1 && U16(diff, 6) == 60;
  header.header_size = U16(diff, 8);
  // The length byte is capped at 12, so the name ends before offset 23, where o_time starts.
  header.name = diff.substr(11, std::min<std::size_t>(static_cast<unsigned char>(diff[10]), 12));
  header.o_time = U32(diff, 23);
  header.n_time = U32(diff, 27);
  header.n_size = static_cast<std::int32_t>(U32(diff, 31));
  return header;
}

std::optional<std::string> ApplyModelBody(const std::string& old_list, const std::string& body) {
  std::string out;
  std::size_t old_at = 0;
  std::size_t at = 0;
  while (true) {
    // `at` never passes body.size(), because the insert check below bounds each step; the unsigned
    // difference therefore cannot wrap.
    if (body.size() - at < kRecord) return std::nullopt;  // no end record
    const std::int64_t copy = S32(body, at);
    const std::int64_t skip = S32(body, at + 4);
    const std::int64_t insert = S32(body, at + 8);
    at += kRecord;
    const std::int64_t sum = copy + skip + insert;
    if (sum == 0) {
      if (at != body.size()) return std::nullopt;
      return out + old_list.substr(old_at);
    }
    if (sum == -1) {
      if (body.size() - at < kRecord ||
          body.compare(body.size() - kRecord, kRecord, std::string(kRecord, '\0')) != 0)
        return std::nullopt;
      return out + body.substr(at, body.size() - kRecord - at);
    }
    if (sum < 0) return at == body.size() ? std::optional(out) : std::nullopt;
    // A positive sum can hide a negative count: 5, -2, 1 adds up to 4. The casts to size_t below
    // rely on this check.
    if (copy < 0 || skip < 0 || insert < 0) return std::nullopt;
    if (static_cast<std::size_t>(copy + skip) > old_list.size() - old_at) return std::nullopt;
    if (static_cast<std::size_t>(insert) > body.size() - at) return std::nullopt;
    out += old_list.substr(old_at, static_cast<std::size_t>(copy));
    old_at += static_cast<std::size_t>(copy + skip);
    out += body.substr(at, static_cast<std::size_t>(insert));
    at += static_cast<std::size_t>(insert);
  }
}

std::optional<std::string> ApplyModelDiff(const std::string& old_list, const std::string& diff) {
  const ModelHeader header = ReadModelHeader(diff);
  if (!header.is_diff || header.header_size > diff.size()) return std::nullopt;
  const std::string body = diff.substr(header.header_size);
  std::optional<std::string> list = header.o_time == 0 ? std::optional(body) : ApplyModelBody(old_list, body);
  if (list && static_cast<std::uint32_t>(list->size()) != static_cast<std::uint32_t>(header.n_size))
    return std::nullopt;
  return list;
}

}  // namespace kob::testing

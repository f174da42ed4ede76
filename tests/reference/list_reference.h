// Plain, slow models of what a change diff means and of the line comparison
// that writes it, written from their definitions and independent of the
// program's code. Tests and fuzz targets hold the program's results against
// them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kob::reference {

// How strictly a change body is read. kReceiver: as a receiver applies it
// (only a record's sum tells its kind, a count below 0 moves nothing, what
// follows the record that ends the body is not looked at). kAsWritten: what
// a sender writes whole, so that also a count below 0 in a change block and
// bytes behind the record that ends the body are refused.
enum class BodyReading { kReceiver, kAsWritten };

// The new list that a change diff body (the bytes behind HeaderSize) makes
// of `old_list`, applied byte by byte from the record layout: 12-byte
// records (Copy, Skip, Insert, little-endian signed 32 bit); a sum above 0
// is a change block followed by Insert bytes of text, 0 the end record (the
// rest of the old list follows), -1 the tail record (the rest of the body
// but its last 12 bytes, which must be the end record), any other sum ends
// the body with nothing more. Nothing when the body is damaged: a record cut
// off, a record asking for more of the old list than is left, insert text
// shorter than its count, a body that stops before the record that ends it,
// or a tail not closed by an end record.
std::optional<std::string> ApplyChangeBody(std::string_view old_list, std::string_view body,
                                           BodyReading reading = BodyReading::kReceiver);

// The header fields a receiver goes by, read from their offsets; all but
// `whole` are 0 or empty in fewer than 41 bytes.
struct ModelHeader {
  bool whole = false;            // 41 bytes or more
  bool is_diff = false;          // and ID "KOB", version 1.60
  std::uint8_t name_length = 0;  // the length byte as it stands
  std::string name;              // at most 12 characters, however long the length byte says it is
  std::uint32_t o_time = 0;      // 0: a complete diff
  std::uint32_t n_time = 0;
  std::int32_t n_size = 0;
  std::uint16_t header_size = 0;
};
ModelHeader ReadModelHeader(std::string_view diff);

// The list that the diff file `diff` makes of `old_list`, read as a sender
// writes it: its body for a complete diff, ApplyChangeBody(kAsWritten) for a
// change diff. Nothing when `diff` is no diff, its body is not whole, or the
// result does not have NSize bytes.
std::optional<std::string> ApplyModelDiff(std::string_view old_list, std::string_view diff);

// The list a receiver keeps of `result`, rebuilt from a change diff of
// `old_list`, against the header's `n_size`: the result itself when its size
// is n_size (modulo 2^32); the result with its trailing Ctrl-Z padding made
// n_size bytes when that is all that differs (fewer than 128 bytes behind
// the last CR LF, and padding is added only where the result or the old
// list ends in Ctrl-Z); nothing otherwise.
std::optional<std::string> FitToNSize(const std::string& result, std::string_view old_list,
                                      std::uint32_t n_size);

// A list as the line comparison reads it: its lines up to the first Ctrl-Z,
// each with its own line end (CR LF, LF, a lone CR, or none for the last),
// and the bytes from that Ctrl-Z on.
struct ListText {
  std::vector<std::string> lines;
  std::string rest;
};
ListText SplitList(std::string_view bytes);

// The change diff body of the greedy look-ahead, step by step as it is
// defined (windows searched from their start, test A before test B; lines
// counted and written with their own line ends), or nothing when a window
// reaches 32768 lines without a match.
std::optional<std::string> GreedyChangeBody(const ListText& current, const ListText& kept);

// `value` as the four bytes of a little-endian field.
std::string Le32(std::int32_t value);

// The 12 bytes of a record (Copy, Skip, Insert): what tests and fuzz targets
// write diff bodies with, so that what the program reads and writes is held
// to an encoding of its own.
std::string Record(std::int32_t copy, std::int32_t skip, std::int32_t insert);

}  // namespace kob::reference

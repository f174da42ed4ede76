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

// The new list that a change diff body (the bytes behind HeaderSize) makes
// of `old_list`, applied byte by byte from the record layout, or nothing
// when the body is damaged: a record cut off, a record asking for more of
// the old list than is left, insert text shorter than its count, a body
// that stops before the record that ends it, or a tail not closed by an end
// record.
std::optional<std::string> ApplyChangeBody(std::string_view old_list, std::string_view body);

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
// reaches 3000 lines without a match.
std::optional<std::string> GreedyChangeBody(const ListText& current, const ListText& kept);

// The 12 bytes of a record.
std::string Record(std::int32_t copy, std::int32_t skip, std::int32_t insert);

}  // namespace kob::reference

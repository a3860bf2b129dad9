/*
 * Measures UTF-8 text in terminal columns and cuts it to a column limit from either end. Text is
 * split into cells, each a byte offset with a width of 0, 1 or 2, which the measuring and both
 * cuts walk, so that a cut falls between characters and not inside a multi-byte one. Widths come
 * from a binary search of two range tables.
 */
#include "host/display_width.h"

#include "core/unicode.h"

#include <cstdint>
#include <vector>

namespace {

// Both ends are inclusive. A table of these must be sorted and free of overlaps within itself,
// since InRanges searches it by halves.
struct Range {
  char32_t first;
  char32_t last;
};

// East Asian Width W and F: CJK, Hangul, kana, fullwidth forms and the common emoji blocks.
constexpr Range kWideRanges[] = {
    {0x1100, 0x115F},   {0x231A, 0x231B},   {0x2329, 0x232A},   {0x23E9, 0x23EC},
    {0x23F0, 0x23F0},   {0x23F3, 0x23F3},   {0x25FD, 0x25FE},   {0x2614, 0x2615},
    {0x2648, 0x2653},   {0x267F, 0x267F},   {0x2693, 0x2693},   {0x26A1, 0x26A1},
    {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},   {0x26CE, 0x26CE},
    {0x26D4, 0x26D4},   {0x26EA, 0x26EA},   {0x26F2, 0x26F3},   {0x26F5, 0x26F5},
    {0x26FA, 0x26FA},   {0x26FD, 0x26FD},   {0x2705, 0x2705},   {0x270A, 0x270B},
    {0x2728, 0x2728},   {0x274C, 0x274C},   {0x274E, 0x274E},   {0x2753, 0x2755},
    {0x2757, 0x2757},   {0x2795, 0x2797},   {0x27B0, 0x27B0},   {0x27BF, 0x27BF},
    {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},   {0x2B55, 0x2B55},   {0x2E80, 0x303E},
    {0x3041, 0x33FF},   {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},
    {0xA960, 0xA97F},   {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE10, 0xFE19},
    {0xFE30, 0xFE6F},   {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},   {0x16FE0, 0x16FE4},
    {0x17000, 0x18CFF}, {0x1B000, 0x1B2FF}, {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF},
    {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A}, {0x1F200, 0x1F251}, {0x1F300, 0x1F64F},
    {0x1F680, 0x1F6FF}, {0x1F7E0, 0x1F7EB}, {0x1F90C, 0x1F9FF}, {0x1FA70, 0x1FAFF},
    {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD},
};

// Combining marks, joiners and variation selectors: drawn over the character before.
constexpr Range kZeroWidthRanges[] = {
    {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x0610, 0x061A}, {0x064B, 0x065F},
    {0x0E31, 0x0E31}, {0x0E34, 0x0E3A}, {0x0E47, 0x0E4E}, {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF},
    {0x200B, 0x200F}, {0x202A, 0x202E}, {0x2060, 0x2064}, {0x20D0, 0x20FF}, {0x302A, 0x302D},
    {0x3099, 0x309A}, {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F}, {0xFEFF, 0xFEFF}, {0xE0100, 0xE01EF},
};

template <size_t N>
bool InRanges(const Range (&ranges)[N], char32_t codePoint) {
  size_t low = 0, high = N;
  while (low < high) {
    const size_t middle = (low + high) / 2;
    if (codePoint < ranges[middle].first) {
      high = middle;
    } else if (codePoint > ranges[middle].last) {
      low = middle + 1;
    } else {
      return true;
    }
  }
  return false;
}

// Each character's byte offset and columns, in order.
struct Cell {
  size_t offset;
  int width;
};

std::vector<Cell> Cells(const std::string& text) {
  std::vector<Cell> cells;
  for (size_t at = 0; at < text.size();) {
    const Utf8Character c = Utf8CharacterAt(text, at);
    cells.push_back({at, CodePointWidth(c.codePoint)});
    at += c.length;
  }
  return cells;
}

}  // namespace

int CodePointWidth(char32_t codePoint) {
  if (codePoint == 0) return 0;
  // Zero width is tested first because the two tables overlap: U+3099 lies in 3099-309A here and
  // in the wide 3041-33FF, and must count 0, not 2.
  if (InRanges(kZeroWidthRanges, codePoint)) return 0;
  return InRanges(kWideRanges, codePoint) ? 2 : 1;
}

size_t DisplayWidth(const std::string& text) {
  size_t width = 0;
  for (const Cell& cell : Cells(text)) width += static_cast<size_t>(cell.width);
  return width;
}

// Walks back from the end, keeping whole characters while they fit beside the three dots. For
// "abcdefghij" in 8 columns the room is 5, which gives "...fghij".
std::string TailInColumns(const std::string& text, size_t columns) {
  if (DisplayWidth(text) <= columns) return text;
  // Dots alone fill a space this narrow; zero columns give an empty string.
  if (columns <= 3) return std::string(columns, '.');
  const std::vector<Cell> cells = Cells(text);
  size_t room = columns - 3, start = text.size();
  // The index runs one ahead of the cell, because an unsigned counter cannot go below zero to end
  // the loop.
  for (size_t i = cells.size(); i > 0; --i) {
    const size_t width = static_cast<size_t>(cells[i - 1].width);
    if (width > room) break;
    // Marks of width 0 cost no room, so they are taken even when the character they belong to then
    // fails to fit; the loop below drops those.
    room -= width;
    start = cells[i - 1].offset;
  }
  // Marks that belong to a character that was cut go with it.
  while (start < text.size() && CodePointWidth(Utf8CharacterAt(text, start).codePoint) == 0) {
    start += Utf8CharacterAt(text, start).length;
  }
  return "..." + text.substr(start);
}

std::string HeadInColumns(const std::string& text, size_t columns) {
  size_t used = 0;
  for (const Cell& cell : Cells(text)) {
    // With 4 of 5 columns used, a wide character is cut and the result is 4 columns. A zero-width
    // mark after a full line still passes, so it stays with its character.
    if (used + static_cast<size_t>(cell.width) > columns) return text.substr(0, cell.offset);
    used += static_cast<size_t>(cell.width);
  }
  return text;
}

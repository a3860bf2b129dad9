// How many terminal columns text takes: East Asian wide and fullwidth characters take two,
// combining marks and zero-width characters none, everything else one. A small built-in
// table covers the common ranges; the progress bar uses it so that its line never wraps.
#pragma once

#include <cstddef>
#include <string>

// The columns of one code point.
int CodePointWidth(char32_t codePoint);

// The columns of UTF-8 text; each ill-formed byte counts as one (a terminal shows it as one
// replacement character).
size_t DisplayWidth(const std::string& text);

// The end of `text` in at most `columns` columns, with "..." in front where its start was
// cut; a wide character that does not fit whole is left out.
std::string TailInColumns(const std::string& text, size_t columns);

// The start of `text` in at most `columns` columns.
std::string HeadInColumns(const std::string& text, size_t columns);

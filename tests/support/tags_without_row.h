// Identifiers and field names the tag table has no row for, found in the table itself so that
// a test of "no such tag" keeps testing that when a tag is added.
#pragma once

#include <string>

#include "tessary_values.h"

// The first identifier from `from` on that has no row.
TagId IdWithoutRow(TagId from = 0);

// An identifier past every row, the aliases' included.
TagId IdPastEveryRow();

// A field name no row has, in any case.
std::string FieldWithoutRow();

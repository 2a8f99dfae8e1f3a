// Color names from an X color database, through the showrgb program or in a
// file given with -r.
#pragma once

#include "core/color.hpp"

#include <optional>
#include <string>

// Name of the first entry with the color's channel values in the output of
// showrgb, run through the shell on every call.
std::optional<std::string> get_def_colname(const Color& color);

// Name of the first valid entry with the color's channel values in db_file,
// reporting unreadable files and bad lines on standard error.
std::optional<std::string> get_db_colname(const Color& color, const char* db_file);

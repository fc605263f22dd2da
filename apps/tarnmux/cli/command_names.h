// A first argument that looks like a misspelt subcommand rather than an input file.
#pragma once

#include <optional>
#include <span>
#include <string_view>

// Edits (insert, delete, replace, swap of neighbours) that turn one word into the other.
size_t EditDistance(std::string_view a, std::string_view b);

// The command name word is a slip of: within two edits of it, with neither a dot nor a slash
// as file names have, and no file of that name. Empty when word reads as an input.
std::optional<std::string_view> MisspeltCommand(std::string_view word,
                                                std::span<const std::string_view> names);

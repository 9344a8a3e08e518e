// The reg operations and what they share. Each takes the arguments after its own name.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "command.h"
#include "reg_args.h"

namespace nx::tools {

int regQuery(std::span<const std::string> args, CommandIo& io);
int regAdd(std::span<const std::string> args, CommandIo& io);
int regDelete(std::span<const std::string> args, CommandIo& io);
int regExport(std::span<const std::string> args, CommandIo& io);
int regImport(std::span<const std::string> args, CommandIo& io);

// Asks a Yes/No question on `io.out` and reads the answer from `io.in`, as reg.exe does.
// Only "y" or "yes" (any case) agree; end of input or any other answer is no.
bool confirm(CommandIo& io, std::string_view question);

// Prints `message` and a line end to `os`; returns 1, the exit code of every reg error.
int fail(std::ostream& os, std::string_view message);

// The display name of a value in reg.exe's output and questions.
std::u16string displayValueName(std::u16string_view name);

std::string utf8(std::u16string_view text);

}  // namespace nx::tools

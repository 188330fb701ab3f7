// The banner and the usage texts.
#pragma once

#include <string>
#include <string_view>

namespace unzub {

// The empty line, the title line, the credits line and the empty line that
// open every run.
void WriteBanner();

// The general usage block, with `program` as argument 0.
void WriteUsage(std::string_view program);

// The syntax line of one command: "Syntax = " + program + tail.
void WriteSyntax(std::string_view program, std::string_view tail);

}  // namespace unzub

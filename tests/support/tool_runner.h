// Runs a desk tool the way a person does, through the shell, and gives back
// its exit status and what it printed; small file helpers for its outputs.
#ifndef TESTS_SUPPORT_TOOL_RUNNER_H
#define TESTS_SUPPORT_TOOL_RUNNER_H

#include <string>
#include <vector>

namespace tools_test {

struct Outcome {
  int status;  // the exit status, -1 when the tool did not exit normally
  std::string out, err;
};

// Runs "program arguments" with stdout and stderr caught in files of dir.
Outcome Run(const std::string& program, const std::string& arguments, const std::string& dir);

std::vector<unsigned char> ReadBytes(const std::string& path);
std::string ReadText(const std::string& path);
bool Exists(const std::string& path);
// 'text' quoted for the shell.
std::string Quote(const std::string& text);
// The lines of a text, without their line ends.
std::vector<std::string> Lines(const std::string& text);
// Width of a UTF-8 line in characters.
int Columns(const std::string& line);

}  // namespace tools_test

#endif

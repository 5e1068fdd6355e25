// Runs careless_host (careless_host.cpp) as a child process and reports how
// it ended, with what it printed.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace OvrinTest {

struct ChildEnd {
  bool clean = false;  // exited with status 0, no signal
  std::string how;     // "exit N" or "signal N"
  std::string output;  // standard output and error
};

inline ChildEnd run_careless_host(const std::string& arguments) {
  ChildEnd end;
  const std::string command = "exec " OVRIN_CARELESS_HOST " " + arguments + " 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return end;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) end.output += buffer;
  const int status = ::pclose(pipe);
  if (WIFSIGNALED(status)) {
    end.how = "signal " + std::to_string(WTERMSIG(status));
  } else {
    end.how = "exit " + std::to_string(WEXITSTATUS(status));
    end.clean = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  return end;
}

}  // namespace OvrinTest

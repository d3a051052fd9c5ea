// Stands in for a staged launcher's package check in the staging tests. It reads
// "double.txt" in its working folder: the first line is the exit code, or "sleep" to
// wait far longer than any test allows; the rest is written to standard output.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

int main() {
  std::ifstream in("double.txt", std::ios::binary);
  std::string first;
  std::getline(in, first);
  std::ostringstream rest;
  rest << in.rdbuf();
  std::fputs(rest.str().c_str(), stdout);
  std::fflush(stdout);
  if (first == "sleep") std::this_thread::sleep_for(std::chrono::minutes(10));
  return first.empty() ? 3 : std::stoi(first);
}

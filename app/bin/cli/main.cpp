#include <string>
#include <vector>

#include "orvisk_cli/cli.hpp"

int main(int argc, char** argv) {
  std::vector<std::string> words(argv, argv + argc);
  return orvisk_cli::run(words);
}

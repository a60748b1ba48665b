// Program entry. The desktop shell is not built yet: the entry sets up the
// runtime and returns.
#include <cstdio>

#include "runtime/log.hpp"

int main(int argc, char** argv) {
  std::printf("ondo: the desktop shell is not built yet\n");
  return 0;
}

// Entry of qelrun. Until the script language lands there is nothing to run.
#include <cstdio>

int main() {
  std::fputs("usage: qelrun script.qel|script.sx [-I dir] [--frames n] [--call Name] [--quiet]\n", stderr);
  return 2;
}

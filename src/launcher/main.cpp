// Entry of qmr. The launcher settles the data directory (or ends the
// process); the start-up sequence that loads and runs the game from it has
// not landed yet, so for now the run ends as a missing game does.
#include <cstdio>
#include <string>

#include "launcher/launcher.h"

int main(int argc, char** argv) {
  const std::string data_dir = launcher::Launcher_ResolveDataDir(argc, argv);
  (void)data_dir;
  std::fputs("usage: qmr [directory with the disc's files | disc image | archive]\n", stderr);
  return 1;
}

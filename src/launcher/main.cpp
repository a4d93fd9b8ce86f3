// Entry of qmr: the launcher settles the data directory (or ends the
// process), then the start-up sequence brings every layer up and runs one
// mode.
#include <string>

#include "launcher/launcher.h"
#include "launcher/startup.h"

int main(int argc, char** argv) {
  const std::string data_dir = launcher::Launcher_ResolveDataDir(argc, argv);
  return Startup_Run(data_dir);
}

// Entry of qmr. Until the start-up sequence lands this only answers the
// command line: without the game's files there is nothing to run.
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs("usage: qmr [directory with the disc's files | disc image (.iso) | archive (.zip, .7z, .rar, \xe2\x80\xa6)]\n"
               "       Without an argument the files are looked for in ./extracted (or $QMR_DATA);\n"
               "       given an image or an archive, they are unpacked there first.\n",
               stdout);
    return 0;
  }
  std::fputs("usage: qmr [directory with the disc's files | disc image | archive]\n", stderr);
  return 1;
}

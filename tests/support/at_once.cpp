/*
 * Forks n children that each block reading a shared pipe. The parent then closes both ends, so
 * every child sees end-of-file at the same moment. The parent waits for each child and gathers the
 * exit statuses in fork order.
 */
#include "support/at_once.h"

#include <sys/wait.h>
#include <unistd.h>

namespace qmr::test {

std::vector<int> RunInProcessesAtOnce(int n, const std::function<int(int)>& body) {
  std::vector<int> statuses(static_cast<std::size_t>(n), -1);
  int start[2];
  if (pipe(start) != 0) return statuses;
  std::vector<pid_t> children;
  for (int i = 0; i < n; ++i) {
    const pid_t child = fork();
    if (child == 0) {
      // The child must drop its own write end, otherwise its read would never see end-of-file.
      close(start[1]);
      char c;
      if (read(start[0], &c, 1) != 0) _exit(125);
      _exit(body(i));
    }
    children.push_back(child);
  }
  close(start[0]);
  close(start[1]);
  for (std::size_t i = 0; i < children.size(); ++i) {
    int status = 0;
    // A failed fork or a killed child leaves its status at -1.
    if (children[i] > 0 && waitpid(children[i], &status, 0) == children[i] && WIFEXITED(status))
      statuses[i] = WEXITSTATUS(status);
  }
  return statuses;
}

}  // namespace qmr::test

#pragma once
// Processes that start together: for cases of several writers at once.
#include <functional>
#include <vector>

namespace qmr::test {

// Runs `body(i)` for i = 0 .. n-1, each in a forked process of its own, all
// started at once (each waits until one pipe closes); the body's return value
// is its process's exit status, and nothing else of the child runs. The exit
// statuses in order, -1 for a process that did not exit by itself.
std::vector<int> RunInProcessesAtOnce(int n, const std::function<int(int)>& body);

}  // namespace qmr::test

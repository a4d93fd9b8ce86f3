#pragma once
// The script-run harness (QMR_RUN_SCRIPT): runs one script of the game
// archive for a number of frames and returns the process's exit status.
int hle_run_script(const char* name);

#pragma once
// The sword techniques' shared state.

// Creates the technique state on first use and reads its file list.
void Tech_Init();

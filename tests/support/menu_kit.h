#pragma once
// The options screen's widget classes for tests: their guest vtables written
// into the synthetic image, and the font's digit codes the numbers use.
namespace qmr::test {

void WriteMenuVtables();

}  // namespace qmr::test

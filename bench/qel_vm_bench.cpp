// Script throughput: a counting loop run through the control objects and
// the operator methods, the way compiled scripts run every frame.
#include <benchmark/benchmark.h>

#include "qel/opcodes.h"
#include "qel/vm.h"
#include "support/qel_asm.h"

namespace {

using qmr::test::QelAsm;

// Writes op_def and the body's byte length as a 32-bit int, then copies the body's bytes inline
// into a's stream.
void Def(QelAsm& a, const QelAsm& body) {
  a.Op(qel::op_def).I32(static_cast<std::int32_t>(body.code.size()));
  a.code.insert(a.code.end(), body.code.begin(), body.code.end());
}

// locals.i = 0; while (locals.i < n) { locals.i += 1 }
std::vector<std::uint8_t> CountingLoop(int n) {
  QelAsm cond, body, top;
  cond.Op(qel::op_local).GetAttr("i").Op(qel::op_object).Int(n).List(1).SendMsg("lt");
  cond.Op(qel::op_pushresult).Op(qel::op_popresult).End();
  body.Op(qel::op_local).GetAttr("i").Op(qel::op_object).Int(1).List(1).SendMsg("Add");
  body.Op(qel::op_pushresult).Op(qel::op_popstack).End();
  top.Op(qel::op_local).Int(0).SetAttr("i").Op(qel::op_popstack);
  // The loop is no opcode of its own: __while is fetched from root and operated on, with the
  // condition and body blocks defined next.
  top.Op(qel::op_local).Op(qel::op_this).Op(qel::op_root).GetAttr("__while").Op(qel::op_getargs);
  Def(top, cond);
  Def(top, body);
  top.List(3).Op(qel::op_operate).Op(qel::op_pushresult).Op(qel::op_popstack).End();
  return qel::CodeBuffer::Serialize(top.code);
}

void BM_QelCountingLoop(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  qel::VM vm;
  // The VM is built and the code loaded once; every iteration only starts a new thread, and top
  // sets i back to 0 itself.
  auto code = vm.LoadCompiled(CountingLoop(n), "bench");
  for (auto _ : state) {
    vm.StartThread(vm.root, code, vm.NewList(), vm.NewObject());
    while (!vm.RunThreads(100000)) {
    }
  }
  // One item is one loop turn, for example 500 iterations at Arg(1000) give 500,000 items.
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_QelCountingLoop)->Arg(1000);

void BM_QelNewInt(benchmark::State& state) {
  qel::VM vm;
  for (auto _ : state) benchmark::DoNotOptimize(vm.NewInt(1));
}
BENCHMARK(BM_QelNewInt);

}  // namespace

// Characters drawn into the recording renderer: 40 of them, each a 30-bone
// skeleton with a 3,000-vertex body and a head (target: at most 3 ms a frame
// on one core).
#include <benchmark/benchmark.h>

#include <memory>
#include <utility>
#include <vector>

#include "guest/heap.h"
#include "guest/memory.h"
#include "hal/gs/recording.h"
#include "native/chara_model.h"
#include "native/matrix.h"

namespace {

// `bones` bones in a chain, one lit strip of vertices per bone.
NativeModel Posed(int bones, int vertices) {
  NativeModel m;
  for (int b = 0; b < bones; ++b) {
    NativeBone nb{};
    Mat4_Identity(nb.first);
    Mat4_Identity(nb.second);
    // Each bone's parent is the previous bone, so the model is a single chain rooted at bone 0.
    nb.parent = b - 1;
    m.bones.push_back(nb);
  }
  for (int b = 0; b < bones; ++b) {
    NativeStrip s;
    // Each strip gets vertices / bones vertices, rounded down: 3000 / 30 = 100 for the body and
    // 600 / 30 = 20 for the head.
    for (int i = 0; i < vertices / bones; ++i) {
      NativeVertex v{};
      v.position[0] = static_cast<float>(i % 5) * 0.1f;
      v.position[1] = static_cast<float>(i % 3) * 0.1f;
      // A w of 1 makes each vertex a point, so the translation part of a bone matrix applies to
      // it.
      v.position[3] = 1.0f;
      v.bone_a = static_cast<std::int16_t>(b);
      // bone_b is -1 on every vertex, so only bone_a names a bone.
      v.bone_b = -1;
      v.colour = 0x80808080u;
      v.normal[2] = 1.0f;
      s.vertices.push_back(v);
    }
    m.strips.push_back(std::move(s));
  }
  return m;
}

void BM_CharaDraw40(benchmark::State& state) {
  static const bool mapped = Guest_MapMemory();
  // The mapping result is kept from the first call. A failure skips this benchmark instead of
  // aborting the whole run.
  if (!mapped) {
    state.SkipWithError("guest memory cannot be mapped");
    return;
  }
  Guest_StartHeap();
  // The model tables are cleared here and again at the end, so entries from other runs do not leak
  // into this one.
  CharaModels_ResetForTest();
  hal::gs::Renderer_StartHeadless();
  auto model = std::make_unique<NativeCharaModel>();
  model->body = Posed(30, 3000);
  model->head = Posed(30, 600);
  model->body_loaded = model->head_loaded = 1;
  // The use count matches the 40 characters below, which all share this one model.
  model->use_count = 40;
  // The raw pointer is taken before the unique_ptr moves into the cache. The cache then owns the
  // model, and each character's table entry points at it.
  NativeCharaModel* m = model.get();
  CharaModelCache()[1] = std::move(model);
  std::vector<GuestAddr> charas;
  for (int c = 0; c < 40; ++c) {
    const GuestAddr chara = Guest_Addr(Guest_Alloc(0x1f0)), status = Guest_Addr(Guest_Alloc(0xe0));
    const GuestAddr set = Guest_Addr(Guest_Alloc(8)), bones = Guest_Addr(Guest_Alloc(30 * bones::kBoneSize));
    // This writes 30 identity matrices, one for each bone in the model's skeleton.
    for (GuestAddr b = 0; b < 30; ++b) Mat4_Identity(static_cast<float*>(Guest_Ptr(bones + bones::kBoneSize * b)));
    Mat4_Identity(static_cast<float*>(Guest_Ptr(CharaStatus{status}.matrix().addr())));
    for (GuestAddr k = 0; k < 3; ++k) Guest_WriteF32(chara + chara::kGroundNow + 4 * k, 127.0f);
    // The bone set is a count followed by the guest address of the bone block.
    Guest_WriteI32(set, 30);
    Guest_WriteU32(set + 4, bones);
    CharaStatus{status}.bone_set() = GuestPtr<BoneSet>(set);
    Guest_WriteU32(chara + chara::kStatus, status);
    NativeCharaTable()[chara] = NativeCharaEntry{m, 1};
    charas.push_back(chara);
  }
  for (auto _ : state) {
    // A frame is begun before every pass, so each iteration is one frame of 40 character draws.
    hal::gs::Renderer_BeginFrame();
    for (const GuestAddr c : charas) Chara_DrawModel(c, 0);
  }
  CharaModels_ResetForTest();
}
BENCHMARK(BM_CharaDraw40)->Unit(benchmark::kMillisecond);

}  // namespace

// The viewers' files from the input: its first byte picks the character
// list, a motion pack (each motion then posed on a small skeleton at a few
// times) or the map list. Nothing is read outside the file.
#include <cstdint>
#include <cstring>
#include <span>

#include "tools/viewer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::span<const std::uint8_t> file(data + 1, size - 1);
  switch (data[0] % 3) {
    case 0: {
      std::vector<ViewerCharaEntry> list;
      if (Viewer_ParseCharaList(file, list)) Viewer_ChooseChara(list, "-7");
      break;
    }
    case 1: {
      static const NativeModel skeleton = [] {
        NativeModel m;
        for (std::int32_t parent : {-1, 0, 5}) {
          NativeBone b{};
          b.first[0] = b.first[5] = b.first[10] = b.first[15] = 1.0f;
          std::memcpy(b.second, b.first, sizeof b.second);
          b.parent = parent;
          m.bones.push_back(b);
        }
        return m;
      }();
      std::vector<MotionPackEntry> motions;
      Viewer_ParseMotionPack(motions, file);
      std::vector<ViewerMatrix> pose;
      for (std::size_t i = 0; i < motions.size() && i < 8; ++i) {
        for (float time : {-1.0f, 0.0f, 2.5f, 1e6f}) Viewer_PoseBones(motions, skeleton, static_cast<std::int32_t>(i), time, pose);
      }
      break;
    }
    default: {
      const std::vector<std::string> names = Viewer_ScanMapList(file);
      if (!names.empty()) Viewer_ChooseMap(names, "map");
      break;
    }
  }
  return 0;
}

#pragma once
// The model and map viewers, started by the entry when QMR_MODEL_VIEW or
// QMR_MAP_VIEW is set; each runs its own window loop and returns the
// process's exit status. The model viewer shows one character of the
// character list on a turntable and plays a motion pack on it; the map viewer
// flies a camera through the map models the map list names.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "hal/gs/texture_set.h"
#include "native/native_model.h"

int Viewer_RunModelView(const char* value);
int Viewer_RunMapView(const char* value);

// ---- Model viewer ------------------------------------------------------------------

// What the viewer keeps of one entry of "Common/chara/list".
struct ViewerCharaEntry {
  std::uint32_t id = 0;
  std::string name;
  std::string body;     // body model file
  std::string head;     // separate head model file; empty for none
  std::string texture;  // texture file; empty below version 2
};

// One kept motion of a motion pack: its id, the body's bone-track and frame
// counts, and the body (the entry's bytes after its first 8).
struct MotionPackEntry {
  std::uint32_t id = 0;
  std::int32_t tracks = 0;
  std::int32_t frames = 0;
  std::vector<std::uint8_t> body;
};

using ViewerMatrix = std::array<float, 16>;

// The entries of a character list file; an entry whose strings run past the
// end of the file ends the list before it. True when one was read.
bool Viewer_ParseCharaList(std::span<const std::uint8_t> file, std::vector<ViewerCharaEntry>& out);
// Viewer_ParseCharaList of "Common/chara/list".
bool Viewer_ReadCharaList(std::vector<ViewerCharaEntry>& out);
// The entry shown for QMR_MODEL_VIEW's value: the last whose name equals it,
// else the value as a number, modulo the count (negative numbers wrap too).
// `list` is not empty.
std::size_t Viewer_ChooseChara(const std::vector<ViewerCharaEntry>& list, const char* value);

// The motions of a motion pack file; `out` is emptied first. True when at
// least one was kept.
bool Viewer_ParseMotionPack(std::vector<MotionPackEntry>& out, std::span<const std::uint8_t> file);
// Reads the pack QMR_MOTION names ("ka08" when unset) and says how it went.
void Viewer_LoadMotionPack(std::vector<MotionPackEntry>& out);

// The models of the character shown.
struct ViewerChara {
  NativeModel body, head;
  std::vector<ViewerMatrix> body_pose, head_pose;
  hal::gs::TextureSet textures;
  bool separate_head = false;
  bool textures_loaded = false;
};
// Loads `entry` into `chara` (giving back what it held) and prints its
// statistics.
void Viewer_LoadChara(ViewerChara& chara, const ViewerCharaEntry& entry);
// Gives back the models' host textures and caches and the texture set.
void Viewer_FreeChara(ViewerChara& chara);

// One matrix per bone of `model` for motion `motion` at `time` (frames):
// each bone's local matrix with the motion's rotation (and, for the root,
// translation) put in, times its parent's matrix. All zero for a motion
// index out of range. A track whose keys do not lie inside the body is not
// evaluated.
void Viewer_PoseBones(const std::vector<MotionPackEntry>& motions, const NativeModel& model,
                      std::int32_t motion, float time, std::vector<ViewerMatrix>& pose);

// Draws `model` into the open view: posed when `pose` is given (one matrix a
// bone), else in its bind pose from its own draw cache; `textures` serves
// when the model has none of its own. The native model draw without light.
void Viewer_DrawModel(NativeModel& model, const std::vector<ViewerMatrix>* pose,
                      hal::gs::TextureSet* textures);

// The model viewer's view: the turn by `angle`, the camera `height` up and
// `distance` back, then its perspective.
void Viewer_ModelViewMatrix(float angle, float height, float distance, float out[16]);

// ---- Map viewer --------------------------------------------------------------------

// The map model names found in a map list file, each once, in file order.
std::vector<std::string> Viewer_ScanMapList(std::span<const std::uint8_t> file);
// Viewer_ScanMapList of "Common/map/list"; true when a name was found.
bool Viewer_ReadMapList(std::vector<std::string>& out);
// The first name holding `value`, else the value as a number modulo the
// count (negative numbers wrap too). `names` is not empty.
std::size_t Viewer_ChooseMap(const std::vector<std::string>& names, const char* value);

struct ViewerCamera {
  float x = 0, y = 0, z = 0, yaw = 0, pitch = 0;
};
// Loads map `index` of `names` into `map`, prints its statistics and puts the
// camera over it.
void Viewer_LoadMap(NativeModel& map, const std::vector<std::string>& names, std::size_t index,
                    ViewerCamera& camera);
// One frame of flying with the pad's held buttons (host bits, active high).
void Viewer_FlyCamera(ViewerCamera& camera, std::uint16_t held);
void Viewer_MapViewMatrix(const ViewerCamera& camera, float out[16]);

// Forgets the camera height and distance read from QMR_VIEW_AT (tests).
void Viewer_ResetSettings();

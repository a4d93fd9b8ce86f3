#pragma once
// What the tools learn of the loaded map and the last world view.
#include <cstdint>
#include <string>

struct MapGrid;  // the map's attribute grid, in guest memory

struct ToolsMapInfo {
  std::int32_t map_id = 0;
  std::string model_file;
  std::string attribute_file;
  MapGrid* grid = nullptr;                // may be null
  std::uint8_t* attributes = nullptr;     // the live attribute data, may be null
  std::uint32_t attributes_size = 0;      // bytes
  float view_projection[16] = {};         // of the last world view, four columns of four
  float eye[3] = {};
  float forward[3] = {};
};

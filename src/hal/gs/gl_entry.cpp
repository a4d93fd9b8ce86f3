/*
 * Holds one function pointer per entry of QMR_GL_ENTRY_POINTS, each starting as nullptr, and fills
 * them through SDL_GL_GetProcAddress in list order. None of them may be called until GlLoader_Load
 * has returned true.
 */
#include "hal/gs/gl_entry.h"

#include <SDL2/SDL.h>

namespace hal::gs::gl {

#define QMR_GL_DEFINE(name, type) type name = nullptr;
QMR_GL_ENTRY_POINTS(QMR_GL_DEFINE)
#undef QMR_GL_DEFINE

}  // namespace hal::gs::gl

namespace hal::gs {
namespace {

struct Entry {
  const char* name;
  void** slot;
};

#define QMR_GL_ENTRY(name, type) {"gl" #name, reinterpret_cast<void**>(&gl::name)},
const Entry kEntries[] = {QMR_GL_ENTRY_POINTS(QMR_GL_ENTRY)};
#undef QMR_GL_ENTRY

#define QMR_GL_NAME(name, type) "gl" #name,
const char* const kNames[] = {QMR_GL_ENTRY_POINTS(QMR_GL_NAME)};
#undef QMR_GL_NAME

}  // namespace

bool GlLoader_Load() {
  for (const Entry& e : kEntries) {
    *e.slot = SDL_GL_GetProcAddress(e.name);
    // Stops at the first name SDL cannot find. Pointers earlier in the list keep their new values;
    // later ones keep whatever they held before, which is nullptr on a first load.
    if (!*e.slot) {
      SDL_Log("OpenGL: no %s", e.name);
      return false;
    }
  }
  return true;
}

const char* const* GlLoader_Names(int* count) {
  *count = static_cast<int>(sizeof(kNames) / sizeof(kNames[0]));
  return kNames;
}

}  // namespace hal::gs

/*
 * Thin wrappers over dlopen and dlsym, where a null library gives a null symbol without calling
 * dlsym.
 */
#include "platform/library.h"

#include <dlfcn.h>

namespace platform {

void* LoadLibrary(const std::string& path) { return ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL); }

void* LibrarySymbol(void* library, const char* name) {
  return library != nullptr ? ::dlsym(library, name) : nullptr;
}

}  // namespace platform

/*
 * Turns an event script name into code in the shared EventVm. Sources go through the qel compiler
 * with Event_ReadInclude as include loader, then are serialized and handed to LoadCompiled, the
 * same call that takes a .sx file's bytes.
 */
#include "game/event/script_load.h"

#include <cstdio>

#include "files/archive.h"
#include "game/event/event_host.h"
#include "game/event/script_include.h"
#include "qel/compile.h"
#include "qel/vm.h"

std::shared_ptr<qel::Code> CompileScript(const std::string& name, const std::vector<unsigned char>& source) {
  if (!EventVm) return nullptr;
  // Static, so the pointer handed to Compile stays valid on every call.
  static const qel::IncludeLoader loader = Event_ReadInclude;
  qel::CompileResult r = qel::Compile(source, name, &loader);
  if (!r.ok) {
    std::printf("[event] script/%s.qel does not compile: %s\n", name.c_str(), r.error.c_str());
    std::fflush(stdout);
    return nullptr;
  }
  std::printf("[event] compiled script/%s.qel\n", name.c_str());
  std::fflush(stdout);
  return EventVm->LoadCompiled(qel::CodeBuffer::Serialize(r.code), name);
}

std::shared_ptr<qel::Code> Event_LoadScript(const std::string& name) {
  if (!EventVm) return nullptr;
  const std::string source = "script/" + name + ".qel";
  std::vector<std::uint8_t> bytes;
  // A loose .qel override beats any .sx; a .qel found only in the archive is compiled only when no
  // .sx exists.
  if (Archive_ReadOverrideOnly(source, bytes)) return CompileScript(name, bytes);
  if (Archive_Read("script/" + name + ".sx", bytes)) return EventVm->LoadCompiled(bytes, name);
  if (Archive_Read(source, bytes)) return CompileScript(name, bytes);
  return nullptr;
}

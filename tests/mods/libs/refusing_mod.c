/* A mod that registers a frame callback and a hook, then refuses. */
#include <stdint.h>
#include <stdlib.h>

#include "qmr_mod_api.h"

/* Kept so Frame can log through the table if a refused mod's callback is ever called. */
static ModApi* g_api;

static int32_t Hooked(int32_t a, float b, int32_t c) {
  (void)a;
  (void)b;
  (void)c;
  return -1;
}

static void Frame(void* user) {
  (void)user;
  g_api->log(g_api, "a refused mod's callback ran");
}

/* Registers a frame callback and asks twice for a hook at the same address under two names before
   refusing, so the loader must undo all of it. */
QMR_MOD_EXPORT int qmr_mod_init(ModApi* api) {
  const char* address = api->get_setting(api, "hook_address", NULL);
  g_api = api;
  api->on_frame(Frame, NULL);
  if (address != NULL) {
    uint32_t at = (uint32_t)strtoul(address, NULL, 0);
    api->hook(at, (QmrHostFn)Hooked, "refused hook");
    api->hook(at, (QmrHostFn)Hooked, "refused hook again");
  }
  /* The nonzero result is the refusal. */
  return 1;
}

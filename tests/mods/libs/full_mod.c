/* A mod that uses the table as a real one would: it logs, reads settings,
   hooks a game function (setting hook_address) and counts frames. */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "qmr_mod_api.h"

typedef int32_t (*Replaced)(int32_t a, float b, int32_t c);

static ModApi* g_api;
static QmrHostFn g_previous;
static int g_frames;

static int32_t Hooked(int32_t a, float b, int32_t c) {
  g_api->log(g_api, "hooked %d %.2f %d", (int)a, (double)b, (int)c);
  return ((Replaced)g_previous)(a, b, c) + 1000;
}

static void Frame(void* user) {
  ++g_frames;
  g_api->log(g_api, "frame %d %s", g_frames, (const char*)user);
}

QMR_MOD_EXPORT int qmr_mod_init(ModApi* api) {
  static char big[2001];
  const char* address;
  g_api = api;
  memset(big, 'x', 2000);
  api->log(api, "%s", big);
  api->log(api, "version %d folder %s", (int)api->version, api->folder);
  api->log(api, "colour=%s missing=%s", api->get_setting(api, "Colour", "none"),
           api->get_setting(api, "missing", "none"));
  address = api->get_setting(api, "hook_address", NULL);
  if (address != NULL) {
    g_previous = api->hook((uint32_t)strtoul(address, NULL, 0), (QmrHostFn)Hooked, NULL);
  }
  api->on_frame(Frame, (void*)"tick");
  return 0;
}

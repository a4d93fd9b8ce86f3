/* A library without qmr_mod_init. */
#include "qmr_mod_api.h"

QMR_MOD_EXPORT int qmr_mod_start(ModApi* api) {
  (void)api;
  return 0;
}

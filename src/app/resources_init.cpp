/*
 * Registers the compiled-in resources on the first call; later calls return at once.
 */
#include "app/resources_init.h"

#include <QtGlobal>

// Q_INIT_RESOURCE must not be used inside a namespace, hence this function outside jx.
static void initJxResources() { Q_INIT_RESOURCE(resources); }

namespace jx {

void initResources() {
  static bool done = false;
  if (done) return;
  done = true;
  initJxResources();
}

}  // namespace jx

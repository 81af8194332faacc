// libsodium, started once for the whole process.
#include "core/sodium.h"

#include <sodium.h>

namespace tavrel {

bool ensure_sodium() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

}  // namespace tavrel

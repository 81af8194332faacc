// The process's write gate (see write_gate.h).
#include "core/write_gate.h"

namespace tavrel {

WriteGate& write_gate() {
  static WriteGate* g = new WriteGate;  // never destroyed: detached workers may still run at exit
  return *g;
}

}  // namespace tavrel

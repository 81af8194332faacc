// libsodium, started once for the whole process before any of its use
// (password hashing, signature checks, random tokens).
#pragma once

namespace tavrel {

// Initialises libsodium on the first call (safe from any thread); false when
// it cannot be started, in which case none of its functions may be used.
[[nodiscard]] bool ensure_sodium();

}  // namespace tavrel

// The test app with its application handle, start-up timings, calling window
// and command services complete, for the suites that set or pass them
// directly. Includes the command table.
#pragma once

#include "commands/registry.h"
#include "support/test_app.h"

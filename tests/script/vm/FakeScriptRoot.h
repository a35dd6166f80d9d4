#pragma once

// The script fakes live in the test kit now; this path stays for code written against it.
#include "tests/support/FakeScriptRoot.h"

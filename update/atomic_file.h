// Atomic file replacement lives with the foundations in core/; this name stays for the update code.
#pragma once

#include "core/atomic_file.h"

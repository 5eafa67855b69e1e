#pragma once

// The small wrappers of desktop services the rest of the program uses outside its windows.
#include "shell/AutoRun.h"
#include "shell/MessagePump.h"
#include "shell/RandomHelpers.h"
#include "shell/RegistryHelpers.h"
#include "shell/WebPage.h"

#pragma once

// The small wrappers of desktop services the rest of the program uses outside its windows.
#include "app/AutoRun.h"
#include "app/MessagePump.h"
#include "app/RandomHelpers.h"
#include "app/RegistryHelpers.h"
#include "app/WebPage.h"

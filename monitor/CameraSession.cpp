#include "monitor/CameraSession.h"

std::vector<CameraSession> g_sessions;

#pragma once

#include "framework/assets.h"

// The pages the backend tests load from vara://localhost/. Every page reports through the bridge
// command "report".
fw::Assets test_assets();

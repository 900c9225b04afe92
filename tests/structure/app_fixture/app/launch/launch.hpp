#pragma once
#include "app/launch/gate.hpp"
#include "app/state.hpp"

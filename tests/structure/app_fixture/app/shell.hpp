#pragma once
#include "app/state.hpp"

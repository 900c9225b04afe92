#pragma once
#include "app/launch/launch.hpp"
#include "app/shell.hpp"
#include "core/base/base.hpp"

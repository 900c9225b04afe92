#include "app/launch/launch.hpp"

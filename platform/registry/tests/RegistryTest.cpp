#include "platform/registry/Registry.h"

#include <gtest/gtest.h>

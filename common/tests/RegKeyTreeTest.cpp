#include "common/RegKeyTree.h"

#include "processor/ParameterLayout.h"

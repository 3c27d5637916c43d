#include "chemistry/models_buffers.h"

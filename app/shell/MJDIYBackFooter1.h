#pragma once

#include "app/shell/MJDIYBackFooter.h"

// The same footer as MJDIYBackFooter, under a name of its own.
class MJDIYBackFooter1 : public MJDIYBackFooter {};

#pragma once

#include "servicecore/source/serphone_log.h"

// A core log line stamped with the calling file and line. Never pass a secret or message content.
#define SERPHONE_LOG(...) serphone_log_print(__FILE__, __LINE__, __VA_ARGS__)

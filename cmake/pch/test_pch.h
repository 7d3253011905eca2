// Precompiled for every test source (see cmake/PalvorHelpers.cmake): the libraries' set and
// GoogleTest.
#pragma once

#include "cmake/pch/library_pch.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

// The test programs' precompiled header: the shared one, and GoogleTest and GoogleMock, which every test unit parses.
#pragma once
#include "pch.h"
#include <gmock/gmock.h>
#include <gtest/gtest.h>

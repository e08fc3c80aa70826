#pragma once
// The array library the in-house speech model is written on: arrays, operations, threads, mapped files.
#include "packages/ArrayKit/Array.h"
#include "packages/ArrayKit/Dtype.h"
#include "packages/ArrayKit/Error.h"
#include "packages/ArrayKit/Half.h"
#include "packages/ArrayKit/MappedFile.h"
#include "packages/ArrayKit/Ops.h"
#include "packages/ArrayKit/Threads.h"

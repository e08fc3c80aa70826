#include "window/notetools/AttachmentDrops.h"
#include "window/notetools/BacklinkRows.h"
#include "window/notetools/NoteToolActions.h"
#include "window/notetools/ProjectMapModel.h"
#include "window/notetools/ReaderToolbarModel.h"
#include "window/notetools/TagPills.h"

#include <gtest/gtest.h>

using namespace tollvane;

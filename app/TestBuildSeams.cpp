#include "app/TestBuildSeams.h"

namespace tollvane {

TestBuildSeams& TestBuildSeams::shared()
{
    static TestBuildSeams seams;
    return seams;
}

} // namespace tollvane

#include "cleanup/CleanupPostProcess.h"

#include "cleanup/CleanupOutputSanitizer.h"
#include "speech/AppNameCorrection.h"
#include "speech/TrailingFragmentFilter.h"
#include "speech/TranscriptArtifactFilter.h"

namespace tollvane {

QString CleanupPostProcess::apply(const QString& text)
{
    QString out = CleanupOutputSanitizer::enforceEmDashBan(text);
    out = TranscriptArtifactFilter::stripArtifacts(out);
    out = TrailingFragmentFilter::strippingTrailingFragments(out);
    return AppNameCorrection::correct(out);
}

} // namespace tollvane

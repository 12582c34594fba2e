// ovra-dupbench: benchmarks of the duplicate finder, one subcommand each, every
// figure printed as one JSON object per line.

#include "ExactBench.h"
#include "SimilarBench.h"

#include <QGuiApplication>

#include <vector>

namespace {

using namespace ovra::bench;

// Each entry pairs a subcommand name with the function that runs it and a one-line description
// that names its options.
const std::vector<Subcommand> kSubcommands = {
    {"exact", runExact,
     "a generated tree of copies, decoys and hard links vs jdupes and rmlint [--files N]; or an "
     "existing folder [--dir D], its groups printed as jdupes prints them with [--print]"},
    {"similar", runSimilar,
     "generated 12-megapixel photos of look-alike pairs through the photo scanner [--photos N]"},
    {"cancel", runCancel,
     "two equal sparse files of N GB hashed whole and stopped at several moments [--size-gb N]"},
};

} // namespace

int main(int argc, char** argv)
{
    // Set only when the caller has not set it, so an explicit choice still wins; the offscreen
    // platform lets the GUI application start without a display.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Likewise filled in only when absent, with the program path fixed at build time.
    if (!qEnvironmentVariableIsSet("OVRA_EXTRACT")) qputenv("OVRA_EXTRACT", OVRA_EXTRACT_PROGRAM);
    QGuiApplication app(argc, argv);
    // The program name is dropped, so runSubcommand sees the subcommand first.
    return runSubcommand("ovra-dupbench", kSubcommands, app.arguments().mid(1));
}

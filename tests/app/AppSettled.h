#pragma once

#include "app/ContentView.h"
#include "cleanup/CleanupStore.h"
#include "cleanup/SourceStore.h"
#include "duplicates/DuplicateFinder.h"
#include "library/LibraryStore.h"
#include "ui/AppContext.h"

#include <QObject>
#include <QWidget>

namespace ovra::test {

// Whether the whole app over a test home has done its first work: the
// window's pages loaded, the download sources read, the cleanup kinds found
// and the duplicate scan over. A test drives the app by what it shows only then.
inline bool appSettled(const AppContext& context, const QWidget* window)
{
    auto* content = window->findChild<ContentView*>();
    auto* cleanup = qobject_cast<CleanupStore*>(context.cleanup);
    auto* sources = qobject_cast<SourceStore*>(context.sources);
    auto* finder = qobject_cast<DuplicateFinder*>(context.duplicates);
    return content && content->pipeline() && sources->hasLoaded() && cleanup->loadedToken() >= 0 &&
           !cleanup->loading() && finder->phase().kind == DuplicateFinder::Phase::Kind::finished &&
           context.library->loading().isEmpty();
}

} // namespace ovra::test

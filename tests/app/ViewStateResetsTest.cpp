/*
 * Checks that each change of place, folder path or search text clears exactly the view state tied
 * to it, through a ViewStateResets built over the fixture's AppState. Each case fills the state
 * with populate, confirms that no field counts as cleared, applies one change and compares the set
 * of fields back at their empty values with the expected set. A second test spies on the state's
 * signals to show that assigning a value equal to the current one emits nothing.
 */
#include "app/ViewStateResets.h"
#include "library/AppState.h"

#include "support/TestHome.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <set>
#include <string>

using namespace ovra;

namespace {

// Only path and name are set, and the name is the last slash-separated part of the path:
// /home/u/Downloads/a/x gives x.
FileItem file(const QString& path)
{
    FileItem item;
    item.path = path;
    item.name = path.section(u'/', -1);
    return item;
}

Location downloads()
{
    return {QStringLiteral("/home/u/Downloads"), QStringLiteral("Downloads"),
            QStringLiteral("arrow.down.circle")};
}

// A state in the middle of things: a folder opened inside Downloads, two files
// selected, one focused, every filter set and a search typed.
void populate(AppState& state)
{
    // The place goes in first because a change of place clears every other field set here, as the
    // first case shows; setting it last would empty them all.
    state.setSelection(SidebarItem::location(downloads()));
    state.setFolderPath({QStringLiteral("/home/u/Downloads/a")});
    // The search text goes in before the kind filter, which any change of search text clears.
    state.setSearchText(QStringLiteral("pdf"));
    state.setSelectedFiles(
        {QStringLiteral("/home/u/Downloads/a/x"), QStringLiteral("/home/u/Downloads/a/y")});
    state.setFocusedItem(file(QStringLiteral("/home/u/Downloads/a/x")));
    state.setKindFilter(FileCategory::documents);
    state.setDateFilter(DateFilter::week);
    state.setSizeFilter(SizeFilter::mb10);
    state.setSourceFilter(QStringLiteral("Safari"));
}

// Which of the reset fields are back at their empty values.
std::set<std::string> clearedFields(const AppState& state)
{
    // Each field counts as cleared by its own empty value: an empty list, an unset optional, or
    // any for the date and size filters.
    std::set<std::string> cleared;
    if (state.folderPath().isEmpty()) cleared.insert("folderPath");
    if (state.selectedFiles().isEmpty()) cleared.insert("selectedFiles");
    if (!state.focusedItem()) cleared.insert("focusedItem");
    if (!state.kindFilter()) cleared.insert("kindFilter");
    if (state.dateFilter() == DateFilter::any) cleared.insert("dateFilter");
    if (state.sizeFilter() == SizeFilter::any) cleared.insert("sizeFilter");
    if (!state.sourceFilter()) cleared.insert("sourceFilter");
    return cleared;
}

// One row of the table: a label for SCOPED_TRACE, the change to apply to a populated state, and
// the names of the fields it must clear; an empty set means nothing may be cleared.
struct ResetCase {
    const char* name;
    std::function<void(AppState&)> change;
    std::set<std::string> cleared;
};

class ViewStateResetsTest : public ::testing::Test {
protected:
    test::TestHome home;
    AppState state;
    // Declared after state, and members are built in declaration order, so state already exists
    // when resets is built over it.
    ViewStateResets resets{state};
};

} // namespace

TEST_F(ViewStateResetsTest, EachChangeClearsExactlyItsFields)
{
    const std::set<std::string> all{"folderPath", "selectedFiles", "focusedItem", "kindFilter",
                                    "dateFilter", "sizeFilter",    "sourceFilter"};
    // A new place or no place clears all seven fields; a deeper folder path clears only the
    // selection and focus; going out to the location also empties the path itself; any edit of the
    // search clears only the kind filter; and the same value again clears nothing.
    const ResetCase cases[] = {
        {"another place",
         [](AppState& s) { s.setSelection(SidebarItem::category(FileCategory::images)); }, all},
        {"no place", [](AppState& s) { s.setSelection(std::nullopt); }, all},
        {"into a subfolder",
         [](AppState& s) {
             s.setFolderPath(
                 {QStringLiteral("/home/u/Downloads/a"), QStringLiteral("/home/u/Downloads/a/b")});
         },
         {"selectedFiles", "focusedItem"}},
        {"out to the location",
         [](AppState& s) { s.setFolderPath({}); },
         {"folderPath", "selectedFiles", "focusedItem"}},
        {"typing", [](AppState& s) { s.setSearchText(QStringLiteral("pdfs")); }, {"kindFilter"}},
        {"clearing the search", [](AppState& s) { s.setSearchText(QString()); }, {"kindFilter"}},
        {"the same place again",
         [](AppState& s) { s.setSelection(SidebarItem::location(downloads())); },
         {}},
        {"the same folder path again",
         [](AppState& s) { s.setFolderPath({QStringLiteral("/home/u/Downloads/a")}); },
         {}},
        {"the same search text again",
         [](AppState& s) { s.setSearchText(QStringLiteral("pdf")); },
         {}},
    };
    for (const ResetCase& c : cases) {
        SCOPED_TRACE(c.name);
        // populate runs on every pass so each case starts from the same full state, and the ASSERT
        // stops the loop if that state already has an empty field, so the expectation measures
        // only the change.
        populate(state);
        ASSERT_TRUE(clearedFields(state).empty());
        c.change(state);
        EXPECT_EQ(clearedFields(state), c.cleared);
    }
}

TEST_F(ViewStateResetsTest, AnEqualAssignmentNotifiesNobody)
{
    populate(state);
    // The spies are made after populate so its own notifications are not counted; any signal
    // counted here comes from the three equal assignments below.
    QSignalSpy selection(&state, &AppState::selectionChanged);
    QSignalSpy folder(&state, &AppState::folderPathChanged);
    QSignalSpy files(&state, &AppState::selectedFilesChanged);
    QSignalSpy kind(&state, &AppState::kindFilterChanged);
    QSignalSpy date(&state, &AppState::dateFilterChanged);

    state.setSelection(SidebarItem::location(downloads()));
    state.setFolderPath({QStringLiteral("/home/u/Downloads/a")});
    state.setSearchText(QStringLiteral("pdf"));

    EXPECT_EQ(selection.count() + folder.count() + files.count() + kind.count() + date.count(), 0);
}

/*
 * Maps the sidebar selection and whether a search is running to the screen the detail area shows
 * and the item, if any, that screen is built for.
 */
#include "DetailRoute.h"

#include <optional>

namespace ovra {

DetailRoute detailRoute(const std::optional<SidebarItem>& selection, bool isSearching)
{
    // A running search wins over any selection.
    if (isSearching) return {DetailScreen::search, std::nullopt};
    if (!selection) return {DetailScreen::home, std::nullopt};
    switch (selection->kind()) {
    case SidebarItem::Kind::smart:
    // Only screens that show one particular item keep it; hubs and home carry none, so their
    // routes compare equal whatever item chose them.
    case SidebarItem::Kind::category: return {DetailScreen::collection, selection};
    case SidebarItem::Kind::location: return {DetailScreen::folder, selection};
    case SidebarItem::Kind::cleanup: return {DetailScreen::cleanupReview, selection};
    case SidebarItem::Kind::source: return {DetailScreen::source, selection};
    case SidebarItem::Kind::home: return {DetailScreen::home, std::nullopt};
    case SidebarItem::Kind::duplicates: return {DetailScreen::duplicates, std::nullopt};
    case SidebarItem::Kind::cleanupHub: return {DetailScreen::cleanupHub, std::nullopt};
    case SidebarItem::Kind::sources: return {DetailScreen::sourcesHub, std::nullopt};
    }
    // Reached only for a kind value outside the listed cases.
    return {DetailScreen::home, std::nullopt};
}

} // namespace ovra

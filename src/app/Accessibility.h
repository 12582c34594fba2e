#pragma once

namespace ovra {

// What assistive tools (a screen reader over the accessibility bus) read of
// the widgets that paint themselves: a file list is a list whose cards and
// rows are its items, with their names, plain descriptions, selection,
// focus and actions; the sidebar is a list of places; a duplicate's copies
// are choices; a toast is an alert. Installed once, for the whole app.
namespace Accessibility {

void install();

} // namespace Accessibility

} // namespace ovra

/*
 * Checks the size and the minimum a window gets for the room it has, as a table of plain numbers
 * that needs no display.
 */
#include "gtk/window/work_area.h"

#include <gtest/gtest.h>

namespace {

using fw::gtk::Extent;
using fw::gtk::FittedSize;

TEST(GtkWorkArea, WindowsTakeTheLargestSizeThatFitsAndKeepTheirMinimumWhereItFits) {
    // Width and height are fitted apart. With 1440x900 asked for, a minimum of 1000x640 and room
    // for 900x1000, the width drops to 900 and takes the minimum width down with it, while height
    // 900 and minimum height 640 stay. A request under the minimum is raised to it, so 800x500
    // becomes 1000x640. Room of 0 or less still gives 1x1.
    const struct {
        const char* name;
        Extent requested, minimum, available;
        FittedSize expected;
    } cases[] = {
        {"fits as it is", {1440, 900}, {1000, 640}, {1920, 1163}, {{1440, 900}, {1000, 640}}},
        {"exactly the room", {1440, 900}, {1000, 640}, {1440, 900}, {{1440, 900}, {1000, 640}}},
        {"1280x720 less a title bar",
         {1440, 900},
         {1000, 640},
         {1280, 683},
         {{1280, 683}, {1000, 640}}},
        {"1366x768 less a frame",
         {1440, 900},
         {1000, 640},
         {1366, 745},
         {{1366, 745}, {1000, 640}}},
        {"narrow but tall enough", {1440, 900}, {1000, 640}, {900, 1000}, {{900, 900}, {900, 640}}},
        {"1920x1080 at scale 2: below the minimum",
         {1440, 900},
         {1000, 640},
         {960, 517},
         {{960, 517}, {960, 517}}},
        {"no minimum", {520, 680}, {0, 0}, {1280, 643}, {{520, 643}, {0, 0}}},
        {"smaller than the minimum asked for",
         {800, 500},
         {1000, 640},
         {1920, 1163},
         {{1000, 640}, {1000, 640}}},
        {"no room at all", {1440, 900}, {1000, 640}, {0, -20}, {{1, 1}, {1, 1}}},
    };
    for (const auto& c : cases) {
        const FittedSize fitted = fw::gtk::fit_into_work_area(c.requested, c.minimum, c.available);
        EXPECT_EQ(fitted, c.expected)
            << c.name << ": got " << fitted.size.width << "x" << fitted.size.height << " minimum "
            << fitted.minimum.width << "x" << fitted.minimum.height;
    }
}

}  // namespace

#include "ui/tree_icons.h"

#include <gtest/gtest.h>
#include <QImage>
#include <QPixmap>

namespace {

// The four tree icons are distinct 16 x 16 pictures; the application icon renders from its SVG.
TEST(TreeIconsTest, EveryIconHasItsOwnPicture) {
    std::vector<QImage> images;
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const QPixmap pixmap = TreeIcon(i).pixmap(16, 16);
        ASSERT_FALSE(pixmap.isNull());
        EXPECT_EQ(pixmap.size(), QSize(16, 16));
        images.push_back(pixmap.toImage());
    }
    for (size_t a = 0; a < images.size(); ++a) {
        for (size_t b = a + 1; b < images.size(); ++b) {
            EXPECT_NE(images[a], images[b]) << a << " and " << b;
        }
    }
    EXPECT_TRUE(TreeIcon(4).isNull());
    EXPECT_TRUE(TreeIcon(-1).isNull());
    EXPECT_FALSE(QIcon(":/tallowmere/tallowmere.svg").pixmap(32, 32).isNull());
    EXPECT_FALSE(ApplicationIcon().pixmap(16, 16).isNull());
}

}  // namespace
